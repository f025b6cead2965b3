#include "cmd/root.hpp"

namespace velto::cmd {

std::unique_ptr<Command> NewWebGLCommand(RunContext& ctx) {
  return newGroupCommand(
      ctx, "webgl", "This command groups subcommands for WebGL build.",
      {
          {"Init WebGL Build Data", "velto webgl init"},
          {"Setup WebGL Project", "velto webgl setup"},
          {"Upload Symbols", "velto webgl upload-symbols --project <value> --auth-token <value> --symbols <value>"},
      });
}

}  // namespace velto::cmd
