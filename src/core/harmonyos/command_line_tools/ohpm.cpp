/*
 * Finds ohpm in command-line-tools/bin under COMMANDLINE_TOOL_DIR, trying ohpm before ohpm.bat,
 * and runs it; unlike hvigorw, no version is checked.
 */
#include "core/harmonyos/command_line_tools/ohpm.hpp"

#include "base/file.hpp"
#include "core/harmonyos/command_line_tools/command_line_tools.hpp"

namespace velto::harmonyos::command_line_tools {

base::Result<std::string> LookupOhpm() {
  auto root = commandLineToolDir();
  if (!root) return base::fail("COMMANDLINE_TOOL_DIR environment variable is not set");
  std::string bin = base::joinPath(*root, "command-line-tools/bin");
  if (!base::pathExists(bin))
    return base::fail("unable to find ohpm at COMMANDLINE_TOOL_DIR/command-line-tools/bin/, please check the path");
  // ohpm is tried before ohpm.bat; a directory of either name is skipped.
  std::string found = firstFileIn(bin, {"ohpm", "ohpm.bat"});
  if (found.empty()) return base::fail(base::errorf("'ohpm' not found in %s", bin));
  return found;
}

base::Result<Ohpm> NewOhpm() {
  auto path = LookupOhpm();
  if (!path) return base::fail(path.error());
  return Ohpm(*path);
}

base::Status Ohpm::Run(const std::vector<std::string>& args) const { return runTool({binary_}, args); }

}  // namespace velto::harmonyos::command_line_tools
