// hvigorw, the HarmonyOS project build tool: its lookup below COMMANDLINE_TOOL_DIR, version check and runs.
#pragma once

#include <string>
#include <vector>

#include "base/error.hpp"

namespace velto::harmonyos::command_line_tools {

// The lowest hvigorw version the project files written by setup build with.
inline constexpr const char* kMinHvigorwVersion = "5.18.5";

// The hvigorw program to run.
class Hvigorw {
 public:
  explicit Hvigorw(std::string binary) : binary_(std::move(binary)) {}

  // Fails when the installed version is below 5.18.5; a program that cannot tell its version passes.
  base::Status CheckVersion() const;
  // Runs hvigorw with `args` in the working directory on the tool's own streams, printing the command line first.
  base::Status Run(const std::vector<std::string>& args) const;
  const std::string& binary() const { return binary_; }

 private:
  // The first line of what `hvigorw -v` prints; fails when it cannot run or prints nothing.
  base::Result<std::string> getVersion() const;

  std::string binary_;
};

// The path of <COMMANDLINE_TOOL_DIR>/command-line-tools/bin/hvigorw (or hvigorw.bat).
base::Result<std::string> LookupHvigorw();
// LookupHvigorw, then CheckVersion.
base::Result<Hvigorw> NewHvigorw();

}  // namespace velto::harmonyos::command_line_tools
