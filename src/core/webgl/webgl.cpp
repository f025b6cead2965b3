/*
 * Implements the WebGL commands on the shared processor. Init passes a WebGL data provider to
 * core::InitBuildData. Setup obtains the build data for one distro and reads the SDK version it
 * names. It then downloads that version, copies the distro's scripts out of the cache and runs the
 * packer, all for that single distro.
 */
#include "core/webgl/webgl.hpp"

#include <cstdio>

#include "core/sdk_download/cache_lock.hpp"
#include "core/webgl/downloader/copy_sdk.hpp"
#include "core/webgl/downloader/sdk.hpp"
#include "core/webgl/packer/packer.hpp"
#include "core/webgl/provider/data_provider.hpp"

namespace velto::webgl {

base::Status WebGLProcesser::Init(const std::string& dataDir, const std::vector<std::string>& distros) const {
  return core::InitBuildData(provider::NewDataProvider(dataDir, cfg_, client_), distros);
}

base::Status WebGLProcesser::Setup(const std::string& distro, const std::string& dataDir) const {
  std::printf("start setup %s\n", distro.c_str());
  // Declared here so that a temporary folder that setupData may create outlives the iteration
  // below.
  std::optional<utils::TempDir> temporary;
  auto dataProvider = ::velto::provider::setupData(dataDir, {distro}, temporary, [&](const std::string& dir) {
    return provider::NewDataProvider(dir, cfg_, client_);
  });
  if (!dataProvider) return base::fail(dataProvider.error());
  return dataProvider->IterateDistro({distro}, [&](const provider::Distro& d) -> base::Status {
    // A missing or empty sdk_webgl_version fails the distro before anything is downloaded.
    auto version = d.Parameters.find("sdk_webgl_version");
    if (version == d.Parameters.end() || version->second.empty())
      return base::fail(base::errorf("sdk_webgl_version parameter is missing for distro %s", d.Name));
    auto sdk = downloader::NewSdkDownloader(version->second);
    if (!sdk) return base::fail(base::errorf("download WebGL SDK failed: %w", sdk.error()));
    {
      // The cache stays locked from the download until the scripts are copied out of it.
      auto lock = sdk_download::CacheLock::Acquire(sdk->DestDir);
      if (!lock) return base::fail(base::errorf("download WebGL SDK failed: %w", lock.error()));
      if (auto s = sdk->Run(); !s) return base::fail(base::errorf("download WebGL SDK failed: %w", s.error()));
      if (auto s = downloader::CopyDomainFiles(version->second, d.Name, d.Domains); !s)
        return base::fail(base::errorf("copy domain files failed: %w", s.error()));
    }
    // The packer gets the distro's domains and parameters unfiltered and applies its own
    // filtering.
    return packer::Pack({d.Name, d.Domains, d.Parameters});
  });
}

}  // namespace velto::webgl
