/*
 * Locates hap-sign-tool.jar under COMMANDLINE_TOOL_DIR and runs it through java. The lib directory
 * and the jar are checked separately, so the error says which of the two is absent.
 */
#include "core/harmonyos/command_line_tools/hap_sign_tool.hpp"

#include "base/file.hpp"
#include "core/harmonyos/command_line_tools/command_line_tools.hpp"

namespace velto::harmonyos::command_line_tools {

base::Result<std::string> LookupHapSignTool() {
  auto root = commandLineToolDir();
  // Unlike LookupHvigorw, this message carries no guide link.
  if (!root) return base::fail("COMMANDLINE_TOOL_DIR environment variable is not set");
  std::string lib = base::joinPath(*root, "command-line-tools/sdk/default/openharmony/toolchains/lib");
  if (!base::pathExists(lib)) {
    return base::fail(
        "unable to find hapSignTool at COMMANDLINE_TOOL_DIR/command-line-tools/sdk/default/openharmony/toolchains/lib, "
        "please check the path");
  }
  std::string jar = base::joinPath(lib, "hap-sign-tool.jar");
  if (!base::pathExists(jar)) {
    return base::fail(
        "'hap-sign-tool.jar' not found in COMMANDLINE_TOOL_DIR/command-line-tools/sdk/default/openharmony/toolchains/"
        "lib");
  }
  // Only the jar is checked; java itself is not looked for until Run starts it.
  return jar;
}

base::Result<HapSignTool> NewHapSignTool() {
  auto jar = LookupHapSignTool();
  if (!jar) return base::fail(jar.error());
  return HapSignTool(*jar);
}

// The jar path goes after java -jar and before the sign-app arguments.
base::Status HapSignTool::Run(const std::vector<std::string>& args) const {
  // The printed command line masks the values after -keyPwd and -keystorePwd.
  return runTool({"java", "-jar", jar_}, args);
}

}  // namespace velto::harmonyos::command_line_tools
