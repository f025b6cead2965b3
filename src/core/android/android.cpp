#include "core/android/android.hpp"

#include <cstdio>

#include "core/android/provider/data_provider.hpp"

namespace velto::android {

base::Result<AndroidProcesser> New(const config::Config& cfg) {
  auto client = http::NewClientForProfile(cfg);
  if (!client) return base::fail(client.error());
  return AndroidProcesser(cfg, std::move(*client));
}

base::Status AndroidProcesser::Init(const std::string& dataDir, const std::vector<std::string>& distros) const {
  auto provider = provider::NewDataProvider(dataDir, cfg_);
  if (!provider) return base::fail(provider.error());
  if (auto s = provider->Setup(distros); !s) return s;
  std::printf("finished to init build data, filepath=%s\n", provider->GetDataDir().c_str());
  return {};
}

base::Status AndroidProcesser::ListDistros() const {
  auto distros = client_.ListDistros("android");
  if (!distros) return base::fail(distros.error());
  // The map is keyed by name, so it is walked in ascending byte order.
  for (const auto& [name, distro] : distros->Distros) {
    if (distro.Description.empty())
      std::printf("%s\n", name.c_str());
    else
      std::printf("%s (%s)\n", name.c_str(), distro.Description.c_str());
  }
  return {};
}

}  // namespace velto::android
