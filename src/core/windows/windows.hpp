// The Windows processor: the operations behind the `velto windows` commands.
#pragma once

#include <string>
#include <vector>

#include "base/error.hpp"
#include "core/config/config.hpp"
#include "core/http/client.hpp"

namespace velto::windows {

// Runs the Windows operations with one build server client made from the profile.
class WindowsProcesser {
 public:
  WindowsProcesser(config::Config cfg, http::HttpClient client) : cfg_(std::move(cfg)), client_(std::move(client)) {}

  // Fills <dataDir>/windows from the build server for the named distros.
  base::Status Init(const std::string& dataDir, const std::vector<std::string>& distros) const;

 private:
  config::Config cfg_;
  http::HttpClient client_;
};

// Makes a processor with its own client made from the profile.
base::Result<WindowsProcesser> New(const config::Config& cfg);

}  // namespace velto::windows
