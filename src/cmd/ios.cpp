#include "cmd/root.hpp"

namespace velto::cmd {

std::unique_ptr<Command> NewIOSCommand(RunContext& ctx) {
  return newGroupCommand(
      ctx, "ios", "This command groups subcommands for iOS build.",
      {
          {"Init iOS Build Data", "velto ios init --data-dir <value>"},
          {"Setup iOS Project", "velto ios setup"},
          {"Check iOS Build File",
           "velto ios check --artifact <value> --output <value> --verbose --strict --no-errors <error-codes> "
           "--no-warnings <warning-codes>"},
          {"Upload Symbols", "velto ios upload-symbols --project <value> --auth-token <value> --symbols <value>"},
      });
}

}  // namespace velto::cmd
