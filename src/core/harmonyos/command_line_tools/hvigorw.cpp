/*
 * Finds hvigorw in command-line-tools/bin under COMMANDLINE_TOOL_DIR, trying hvigorw before
 * hvigorw.bat, and builds an Hvigorw only once CheckVersion passes. getVersion takes the first
 * non-blank line of `hvigorw -v`. CheckVersion parses that line and compares it with
 * kMinHvigorwVersion, letting through a tool that reports nothing but rejecting one whose line
 * does not parse.
 */
#include "core/harmonyos/command_line_tools/hvigorw.hpp"

#include "base/file.hpp"
#include "base/process.hpp"
#include "base/text.hpp"
#include "base/version.hpp"
#include "core/harmonyos/command_line_tools/command_line_tools.hpp"
#include "core/settings.hpp"

namespace velto::harmonyos::command_line_tools {

base::Result<std::string> LookupHvigorw() {
  auto root = commandLineToolDir();
  if (!root) {
    return base::fail(
        "COMMANDLINE_TOOL_DIR environment variable is not set. Please refer to the official guide to configure it: " +
        settings::HarmonyOSCommandLineGuideUrl());
  }
  std::string bin = base::joinPath(*root, "command-line-tools/bin");
  if (!base::pathExists(bin))
    return base::fail("unable to find hvigorw at COMMANDLINE_TOOL_DIR/command-line-tools/bin/, please check the path");
  // hvigorw is tried before hvigorw.bat.
  std::string found = firstFileIn(bin, {"hvigorw", "hvigorw.bat"});
  if (found.empty()) return base::fail(base::errorf("'hvigorw' not found in %s", bin));
  return found;
}

base::Result<Hvigorw> NewHvigorw() {
  auto path = LookupHvigorw();
  if (!path) return base::fail(path.error());
  Hvigorw hvigorw(*path);
  VELTO_TRY(hvigorw.CheckVersion());
  return hvigorw;
}

base::Result<std::string> Hvigorw::getVersion() const {
  auto out = base::captureOutput({binary_, "-v"});
  if (!out) return base::fail(out.error());
  // Outer whitespace is trimmed first, so output "\n 5.18.5\nextra" gives 5.18.5.
  std::string_view output = base::trimAsciiSpace(*out);
  // For one-line output find returns npos, and substr then keeps the whole text.
  std::string_view firstLine = base::trimAsciiSpace(output.substr(0, output.find('\n')));
  if (firstLine.empty()) return base::fail("no version info found in output");
  return std::string(firstLine);
}

base::Status Hvigorw::CheckVersion() const {
  auto version = getVersion();
  // A hvigorw that cannot tell its version is given the benefit of the doubt; running it will tell.
  if (!version) return {};
  auto parsed = base::parseVersion(*version);
  // Output that runs but does not parse as a version rejects the tool, unlike output that is
  // missing.
  if (!parsed) return base::fail(base::errorf("invalid version: %w", parsed.error()));
  auto minimum = base::parseVersion(kMinHvigorwVersion);
  // Equal versions pass: 5.18.5 against 5.18.5 compares as 0.
  if (base::compareVersions(*parsed, *minimum) < 0) {
    return base::fail(
        base::errorf("your hvigorw version is %s, must be greater than or equal to %s", *version, kMinHvigorwVersion));
  }
  return {};
}

base::Status Hvigorw::Run(const std::vector<std::string>& args) const { return runTool({binary_}, args); }

}  // namespace velto::harmonyos::command_line_tools
