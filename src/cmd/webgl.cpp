/*
 * Builds the `webgl` command group: init with optional distros, setup through the shared setup
 * factory and upload-symbols. All three run through the shared helpers in cmd/root.
 */
#include "core/webgl/webgl.hpp"
#include "cmd/root.hpp"

namespace velto::cmd {

std::unique_ptr<Command> NewWebGLCommand(RunContext& ctx) {
  auto group = newGroupCommand(
      ctx, "webgl", "This command groups subcommands for WebGL build.",
      {
          {"Init WebGL Build Data", "velto webgl init"},
          {"Setup WebGL Project", "velto webgl setup"},
          {"Upload Symbols", "velto webgl upload-symbols --project <value> --auth-token <value> --symbols <value>"},
      });
  // Build data of the named distros, or of all.
  group->AddCommand(newInitCommand(ctx, "init --data-dir <value> [--distros <values>]", "Init WebGL build data.",
                                   /*withDistros=*/true, processerInit(webgl::New)));
  // processerSetup runs the processor's Setup under the lock of the project in the working folder.
  group->AddCommand(newSetupCommand(ctx, "Setup Unity for WebGL Project for distro.", processerSetup(webgl::New)));
  group->AddCommand(NewUploadSymbolCmd(ctx));
  return group;
}

}  // namespace velto::cmd
