// The HarmonyOS processor: the operations behind the `velto harmonyos` commands.
#pragma once

#include <string>
#include <vector>

#include "base/error.hpp"
#include "core/config/config.hpp"
#include "core/http/client.hpp"

namespace velto::harmonyos {

// Runs the HarmonyOS operations with one build server client made from the profile.
class HarmonyOSProcesser {
 public:
  HarmonyOSProcesser(config::Config cfg, http::HttpClient client) : cfg_(std::move(cfg)), client_(std::move(client)) {}

  // Fills <dataDir>/harmonyos from the build server for the named distros.
  base::Status Init(const std::string& dataDir, const std::vector<std::string>& distros) const;

 private:
  config::Config cfg_;
  http::HttpClient client_;
};

// Makes a processor with its own client made from the profile.
base::Result<HarmonyOSProcesser> New(const config::Config& cfg);

}  // namespace velto::harmonyos
