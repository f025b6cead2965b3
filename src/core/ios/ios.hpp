// The iOS processor: the operations behind the `velto ios` commands.
#pragma once

#include <string>
#include <vector>

#include "base/error.hpp"
#include "core/processer.hpp"

namespace velto::ios {

// Runs the iOS operations with one build server client made from the profile.
class IOSProcesser : public core::PlatformProcesser {
 public:
  using PlatformProcesser::PlatformProcesser;

  // Fills <dataDir>/ios from the build server for the named distros.
  base::Status Init(const std::string& dataDir, const std::vector<std::string>& distros) const;
};

// Makes a processor with its client made from the profile.
inline base::Result<IOSProcesser> New(const config::Config& cfg) { return core::NewProcesser<IOSProcesser>(cfg); }

}  // namespace velto::ios
