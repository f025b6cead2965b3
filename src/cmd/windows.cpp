/*
 * Builds the `windows` command group: init with optional distros, setup through the shared setup
 * factory and upload-symbols. All three run through the shared helpers in cmd/root.
 */
#include "core/windows/windows.hpp"
#include "cmd/root.hpp"

namespace velto::cmd {

std::unique_ptr<Command> NewWindowsCommand(RunContext& ctx) {
  auto group = newGroupCommand(
      ctx, "windows", "This command groups subcommands for Windows build.",
      {
          {"Init Windows Build Data", "velto windows init"},
          {"Setup Windows Project", "velto windows setup"},
          {"Upload Symbols", "velto windows upload-symbols --project <value> --auth-token <value> --symbols <value>"},
      });
  // Build data of the named distros, or of all.
  group->AddCommand(newInitCommand(ctx, "init --data-dir <value> [--distros <values>]", "Init Windows build data.",
                                   /*withDistros=*/true, processerInit(windows::New)));
  // processerSetup runs the processor's Setup under the lock of the project in the working folder.
  group->AddCommand(newSetupCommand(ctx, "Setup Unity for Windows Project for distro.", processerSetup(windows::New)));
  group->AddCommand(NewUploadSymbolCmd(ctx));
  return group;
}

}  // namespace velto::cmd
