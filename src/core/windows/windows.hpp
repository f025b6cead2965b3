// The Windows processor: the operations behind the `velto windows` commands.
#pragma once

#include <string>
#include <vector>

#include "base/error.hpp"
#include "core/processer.hpp"

namespace velto::windows {

// Runs the Windows operations with one build server client made from the profile.
class WindowsProcesser : public core::PlatformProcesser {
 public:
  using PlatformProcesser::PlatformProcesser;

  // Fills <dataDir>/windows from the build server for the named distros (all when none are named).
  base::Status Init(const std::string& dataDir, const std::vector<std::string>& distros) const;
  // Writes the distro's VeltoSDK.json into the working folder. The build data comes from `dataDir`, or, when it is
  // empty, from the build server into a temporary folder.
  base::Status Setup(const std::string& distro, const std::string& dataDir) const;
};

// Makes a processor with its client made from the profile.
inline base::Result<WindowsProcesser> New(const config::Config& cfg) {
  return core::NewProcesser<WindowsProcesser>(cfg);
}

}  // namespace velto::windows
