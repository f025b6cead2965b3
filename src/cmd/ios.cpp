#include "core/ios/ios.hpp"
#include "cmd/root.hpp"

namespace velto::cmd {

std::unique_ptr<Command> NewIOSCommand(RunContext& ctx) {
  auto group = newGroupCommand(
      ctx, "ios", "This command groups subcommands for iOS build.",
      {
          {"Init iOS Build Data", "velto ios init --data-dir <value>"},
          {"Setup iOS Project", "velto ios setup"},
          {"Check iOS Build File",
           "velto ios check --artifact <value> --output <value> --verbose --strict --no-errors <error-codes> "
           "--no-warnings <warning-codes>"},
          {"Upload Symbols", "velto ios upload-symbols --project <value> --auth-token <value> --symbols <value>"},
      });
  // The App Store distro is the only one an iOS project is set up for.
  group->AddCommand(newInitCommand(
      ctx, "init --data-dir <value>", "Init iOS build data.", /*withDistros=*/false,
      [](const config::Config& cfg, const std::string& dataDir, const std::vector<std::string>&) {
        return withProcesser(cfg, ios::New, [&](const ios::IOSProcesser& p) { return p.Init(dataDir, {"app_store"}); });
      }));
  group->AddCommand(NewUploadSymbolCmd(ctx));
  return group;
}

}  // namespace velto::cmd
