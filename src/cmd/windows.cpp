#include "cmd/root.hpp"

namespace velto::cmd {

std::unique_ptr<Command> NewWindowsCommand(RunContext& ctx) {
  return newGroupCommand(
      ctx, "windows", "This command groups subcommands for Windows build.",
      {
          {"Init Windows Build Data", "velto windows init"},
          {"Setup Windows Project", "velto windows setup"},
          {"Upload Symbols", "velto windows upload-symbols --project <value> --auth-token <value> --symbols <value>"},
      });
}

}  // namespace velto::cmd
