/*
 * Shared helpers for the tool wrappers: reading COMMANDLINE_TOOL_DIR, finding the first existing
 * file among candidate names, and running a tool with extra arguments. NewCommandLineTools builds
 * hvigorw, ohpm and the signing tool in that order and stops at the first failure.
 */
#include "core/harmonyos/command_line_tools/command_line_tools.hpp"

#include <sys/stat.h>

#include <cstdlib>

#include "base/file.hpp"
#include "base/process.hpp"

namespace velto::harmonyos::command_line_tools {

std::optional<std::string> commandLineToolDir() {
  const char* dir = std::getenv("COMMANDLINE_TOOL_DIR");
  // A variable set to empty comes back as an empty directory, not as unset.
  if (!dir) return std::nullopt;
  return std::string(dir);
}

std::string firstFileIn(const std::string& dir, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    std::string path = base::joinPath(dir, name);
    struct stat st {};
    // A name that stats as a directory is skipped; with only hvigorw.bat present, that path is
    // returned.
    if (::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) return path;
  }
  return "";
}

base::Status runTool(std::vector<std::string> command, const std::vector<std::string>& args) {
  // command is taken by value, so the arguments are appended to the caller's copy.
  command.insert(command.end(), args.begin(), args.end());
  return base::runEchoed(command);
}

base::Result<CommandLineTools> NewCommandLineTools() {
  auto hvigorw = NewHvigorw();
  if (!hvigorw) return base::fail(hvigorw.error());
  auto ohpm = NewOhpm();
  if (!ohpm) return base::fail(ohpm.error());
  auto hapSignTool = NewHapSignTool();
  if (!hapSignTool) return base::fail(hapSignTool.error());
  return CommandLineTools{std::move(*hvigorw), std::move(*ohpm), std::move(*hapSignTool)};
}

}  // namespace velto::harmonyos::command_line_tools
