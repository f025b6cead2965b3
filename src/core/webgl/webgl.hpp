// The WebGL processor: the operations behind the `velto webgl` commands.
#pragma once

#include <string>
#include <vector>

#include "base/error.hpp"
#include "core/processer.hpp"

namespace velto::webgl {

// Runs the WebGL operations with one build server client made from the profile.
class WebGLProcesser : public core::PlatformProcesser {
 public:
  using PlatformProcesser::PlatformProcesser;

  // Fills <dataDir>/webgl from the build server for the named distros (all when none are named).
  base::Status Init(const std::string& dataDir, const std::vector<std::string>& distros) const;
  // Sets up the mini-game project in the working folder for the distro: downloads the distro's WebGL SDK into the
  // cache, copies its scripts into veltosdk/ and writes the packer's files. The build data comes from `dataDir`, or,
  // when it is empty, from the build server into a temporary folder.
  base::Status Setup(const std::string& distro, const std::string& dataDir) const;
};

// Makes a processor with its client made from the profile.
inline base::Result<WebGLProcesser> New(const config::Config& cfg) { return core::NewProcesser<WebGLProcesser>(cfg); }

}  // namespace velto::webgl
