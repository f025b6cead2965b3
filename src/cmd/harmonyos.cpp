#include "cmd/root.hpp"

namespace velto::cmd {

std::unique_ptr<Command> NewHarmonyOSCommand(RunContext& ctx) {
  return newGroupCommand(
      ctx, "harmonyos", "This command groups subcommands for harmonyos build.",
      {
          {"Init HarmonyOS Build Data", "velto harmonyos init --data-dir <value> [--distros <values>]"},
          {"Setup HarmonyOS Project", "velto harmonyos setup --distro <value>"},
          {"Build APK",
           "velto harmonyos build --distro <value> [--package-format <value>] [--build-mode <value>] "
           "[--hvigorw-options <values>] [--data-dir <value>]"},
      });
}

}  // namespace velto::cmd
