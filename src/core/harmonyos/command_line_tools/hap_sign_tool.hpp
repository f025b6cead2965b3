// The HAP signing tool, hap-sign-tool.jar of the HarmonyOS SDK, run with java.
#pragma once

#include <string>
#include <vector>

#include "base/error.hpp"

namespace velto::harmonyos::command_line_tools {

// The signing tool's jar.
class HapSignTool {
 public:
  explicit HapSignTool(std::string jar) : jar_(std::move(jar)) {}

  // Runs `java -jar <jar> args...` on the tool's own streams, printing the command line first with the values of
  // -keyPwd and -keystorePwd masked.
  base::Status Run(const std::vector<std::string>& args) const;
  const std::string& jar() const { return jar_; }

 private:
  std::string jar_;
};

// The path of <COMMANDLINE_TOOL_DIR>/command-line-tools/sdk/default/openharmony/toolchains/lib/hap-sign-tool.jar.
base::Result<std::string> LookupHapSignTool();
// A HapSignTool over LookupHapSignTool's path.
base::Result<HapSignTool> NewHapSignTool();

}  // namespace velto::harmonyos::command_line_tools
