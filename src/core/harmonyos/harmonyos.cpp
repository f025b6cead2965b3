#include "core/harmonyos/harmonyos.hpp"

#include <cstdio>

#include "core/harmonyos/provider/data_provider.hpp"

namespace velto::harmonyos {

base::Result<HarmonyOSProcesser> New(const config::Config& cfg) {
  auto client = http::NewClientForProfile(cfg);
  if (!client) return base::fail(client.error());
  return HarmonyOSProcesser(cfg, std::move(*client));
}

base::Status HarmonyOSProcesser::Init(const std::string& dataDir, const std::vector<std::string>& distros) const {
  auto provider = provider::NewDataProvider(dataDir, cfg_);
  if (!provider) return base::fail(provider.error());
  if (auto s = provider->Setup(distros); !s) return s;
  std::printf("finished to init build data, filepath=%s\n", provider->GetDataDir().c_str());
  return {};
}

}  // namespace velto::harmonyos
