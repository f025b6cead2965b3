/*
 * Prints build information as label/value lines aligned in one column. The values are the version
 * constants and the compiler's `__VERSION__` macro.
 */
#include <cstdio>

#include "cmd/root.hpp"
#include "core/version/version.hpp"

namespace velto::cmd {
namespace {

// Labels take 15 columns so that every value starts in the sixteenth.
void printLine(const std::string& label, const std::string& value) {
  std::string left = "  " + label;
  // "  Version:" is 10 characters and gets 5 spaces; a label of 13 or more characters gets a
  // single space instead.
  left += left.size() < 15 ? std::string(15 - left.size(), ' ') : std::string(" ");
  base::printf("%s%s\n", left, value);
}

std::string toolchainLabel() {
  std::string name = version::Compiler;
  // "  GCC version:" is 14 characters, so it still pads to 15.
  if (name == "gcc") return "GCC version:";
  if (name == "clang") return "Clang:";
  return name + ":";
}

}  // namespace

std::unique_ptr<Command> NewVersionCommand(RunContext&) {
  auto c = std::make_unique<Command>("version", "Show the velto version information.");
  c->DisableFlagsInUseLine = true;
  c->PreRun = Action();
  c->Run = []() -> base::Status {
    base::printf("Velto:\n");
    printLine("Version:", version::Version);
    printLine(toolchainLabel(), __VERSION__);
    printLine("Built:", version::BuildDate);
    printLine("Git commit:", version::GitCommit);
    printLine("OS/Arch:", std::string(version::OS) + "/" + version::Arch);
    return {};
  };
  return c;
}

}  // namespace velto::cmd
