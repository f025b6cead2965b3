// ohpm, the HarmonyOS package manager: its lookup below COMMANDLINE_TOOL_DIR and runs.
#pragma once

#include <string>
#include <vector>

#include "base/error.hpp"

namespace velto::harmonyos::command_line_tools {

// The ohpm program to run.
class Ohpm {
 public:
  explicit Ohpm(std::string binary) : binary_(std::move(binary)) {}

  // Runs ohpm with `args` in the working directory on the tool's own streams, printing the command line first.
  base::Status Run(const std::vector<std::string>& args) const;
  const std::string& binary() const { return binary_; }

 private:
  std::string binary_;
};

// The path of <COMMANDLINE_TOOL_DIR>/command-line-tools/bin/ohpm (or ohpm.bat).
base::Result<std::string> LookupOhpm();
// An Ohpm over LookupOhpm's path.
base::Result<Ohpm> NewOhpm();

}  // namespace velto::harmonyos::command_line_tools
