/*
 * Writes one distro's configuration as VeltoSDK.json directly in the working folder, with no
 * script copying and no change to project files. The configuration is the distro name, its domains
 * after sdk_config::WithoutSdkAndGame, and its parameters unfiltered.
 */
#include "core/windows/packer/packer.hpp"

#include <cstdio>

#include "base/file.hpp"
#include "core/sdk_config.hpp"
#include "core/utils/file_util.hpp"

namespace velto::windows::packer {

VeltoSDKConfig NewVeltoSDKConfig(const PackRequest& request) {
  return {request.DistroName, sdk_config::WithoutSdkAndGame(request.Domains), request.Parameters};
}

DistroPacker NewDistroPacker(const PackRequest& request) {
  return DistroPacker(request.DistroName, NewVeltoSDKConfig(request));
}

base::Status Pack(const PackRequest& request) { return NewDistroPacker(request).Run(); }

base::Status DistroPacker::Run() const {
  auto path = packConfig();
  if (!path) return base::fail(path.error());
  std::printf("finished setup for %s, filepath=%s\n", Distro.c_str(), path->c_str());
  return {};
}

base::Result<std::string> DistroPacker::packConfig() const {
  std::string text = sdk_config::EncodeVeltoSDKJson(Config);
  // A relative path, so the file lands in the working directory. Reading that directory for the
  // returned absolute path comes afterwards, so a failure there leaves the file written.
  VELTO_TRY(base::rewriteFile("VeltoSDK.json", text, utils::kFileMode, base::ExistingMode::Replace));
  auto cwd = base::workingDirectory();
  if (!cwd) return base::fail(cwd.error());
  return base::joinPath(*cwd, "VeltoSDK.json");
}

}  // namespace velto::windows::packer
