// The Android processor: the operations behind the `velto android` commands.
#pragma once

#include <string>
#include <vector>

#include "base/error.hpp"
#include "core/config/config.hpp"
#include "core/http/client.hpp"

namespace velto::android {

// Runs the Android operations with one build server client made from the profile.
class AndroidProcesser {
 public:
  AndroidProcesser(config::Config cfg, http::HttpClient client) : cfg_(std::move(cfg)), client_(std::move(client)) {}

  // Fills <dataDir>/android from the build server for the named distros (all when none are named).
  base::Status Init(const std::string& dataDir, const std::vector<std::string>& distros) const;

  // Prints the game's Android distros sorted by name, with the description in parentheses when there is one.
  base::Status ListDistros() const;

 private:
  config::Config cfg_;
  http::HttpClient client_;
};

// Makes a processor with its own client made from the profile.
base::Result<AndroidProcesser> New(const config::Config& cfg);

}  // namespace velto::android
