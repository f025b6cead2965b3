// What the platform processors share: the loaded profile, the one build server client made from it, and `init`.
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "base/file_lock.hpp"
#include "core/config/config.hpp"
#include "core/http/client.hpp"
#include "core/provider/common.hpp"

namespace velto::core {

// The state of every platform processor: the loaded profile and the one client made from it, which the platform's
// data provider and server requests use for the whole command.
class PlatformProcesser {
 public:
  PlatformProcesser(config::Config cfg, http::HttpClient client) : cfg_(std::move(cfg)), client_(std::move(client)) {}

 protected:
  config::Config cfg_;
  http::HttpClient client_;
};

// Makes a platform processor with its client made from the profile (the `New(cfg)` of each platform).
template <class Processer>
base::Result<Processer> NewProcesser(const config::Config& cfg) {
  auto client = http::NewClientForProfile(cfg);
  if (!client) return base::fail(client.error());
  return Processer(cfg, std::move(*client));
}

// The name of the lock file that `setup` and `build` hold in the project's folder.
inline constexpr const char* kProjectLockFile = ".velto.lock";

// Takes the lock of the project in `projectDir` that every platform's `setup` and `build` hold for their whole run, so
// that two runs on one project (two distros, say) cannot interleave their edits. When another run holds it, this one
// waits after one line on standard error ("waiting for another velto run in <dir> to finish"), or, with
// VELTO_NO_WAIT set, fails at once.
base::Result<base::FileLock> LockProject(const std::string& projectDir);

// The `init` of every platform: fetches the named distros through the provider (all when none are named) into a
// staging folder that replaces the old data only when everything arrived, and prints "finished to init build data,
// filepath=%s\n" with the platform data directory.
template <class Provider>
base::Status InitBuildData(base::Result<Provider> provider, const std::vector<std::string>& distros) {
  if (!provider) return base::fail(provider.error());
  VELTO_TRY(::velto::provider::replacePlatformData(provider->GetDataDir(), distros, [&](const std::string& staging) {
    return provider->over(staging).Setup(distros);
  }));
  base::printf("finished to init build data, filepath=%s\n", provider->GetDataDir());
  return {};
}

}  // namespace velto::core
