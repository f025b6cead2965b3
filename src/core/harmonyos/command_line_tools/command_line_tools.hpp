// The HarmonyOS command-line tools below the installation named by COMMANDLINE_TOOL_DIR: hvigorw, ohpm and the
// HAP signing tool, looked up once per command.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "core/harmonyos/command_line_tools/hap_sign_tool.hpp"
#include "core/harmonyos/command_line_tools/hvigorw.hpp"
#include "core/harmonyos/command_line_tools/ohpm.hpp"

namespace velto::harmonyos::command_line_tools {

// The three tools.
struct CommandLineTools {
  Hvigorw hvigorw;
  Ohpm ohpm;
  HapSignTool hapSignTool;
};

// Finds hvigorw (and checks its version), then ohpm, then the signing tool; the first failure is returned.
base::Result<CommandLineTools> NewCommandLineTools();

// The installation directory from COMMANDLINE_TOOL_DIR, or nothing when the variable is not set.
std::optional<std::string> commandLineToolDir();
// The first of `names` in `dir` that exists and is not a directory, or empty.
std::string firstFileIn(const std::string& dir, std::initializer_list<const char*> names);
// Runs `command` followed by `args` in the working directory on the tool's own streams, printing the command line
// first with passwords masked; failing to start and an exit other than 0 are errors.
base::Status runTool(std::vector<std::string> command, const std::vector<std::string>& args);

}  // namespace velto::harmonyos::command_line_tools
