#include "core/harmonyos/harmonyos.hpp"
#include "cmd/root.hpp"

namespace velto::cmd {

std::unique_ptr<Command> NewHarmonyOSCommand(RunContext& ctx) {
  auto group =
      newGroupCommand(ctx, "harmonyos", "This command groups subcommands for harmonyos build.",
                      {
                          {"Init HarmonyOS Build Data", "velto harmonyos init --data-dir <value> [--distros <values>]"},
                          {"Setup HarmonyOS Project", "velto harmonyos setup --distro <value>"},
                          {"Build APK",
                           "velto harmonyos build --distro <value> [--package-format <value>] [--build-mode <value>] "
                           "[--hvigorw-options <values>] [--data-dir <value>]"},
                      });
  // Build data of the named distros, or of all.
  group->AddCommand(newInitCommand(
      ctx, "init", "Init HarmonyOS build data.", /*withDistros=*/true,
      [](const config::Config& cfg, const std::string& dataDir, const std::vector<std::string>& distros) {
        auto processor = harmonyos::New(cfg);
        if (!processor) return base::Status(base::fail(processor.error()));
        return processor->Init(dataDir, distros);
      }));
  return group;
}

}  // namespace velto::cmd
