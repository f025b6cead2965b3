#include "cmd/root.hpp"
#include "core/android/android.hpp"

namespace velto::cmd {
namespace {

std::unique_ptr<Command> NewAndroidInitCmd(RunContext& ctx) {
  return newInitCommand(ctx, "init", "Init Android build data.", /*withDistros=*/true,
                        [](const config::Config& cfg, const std::string& dataDir, const std::vector<std::string>& distros) {
                          auto processor = android::New(cfg);
                          if (!processor) return base::Status(base::fail(processor.error()));
                          return processor->Init(dataDir, distros);
                        });
}

std::unique_ptr<Command> NewAndroidListDistrosCmd(RunContext& ctx) {
  auto c = std::make_unique<Command>("list-distros", "List the distros available to the Velto CLI.");
  c->DisableFlagsInUseLine = true;
  c->Run = [&ctx]() -> base::Status {
    auto processor = android::New(*ctx.Cfg);
    if (!processor) return base::fail(processor.error());
    return processor->ListDistros();
  };
  return c;
}

}  // namespace

std::unique_ptr<Command> NewAndroidCommand(RunContext& ctx) {
  auto group = newGroupCommand(
      ctx, "android", "This command groups subcommands for android build.",
      {
          {"Init Android Build Data", "velto android init --data-dir <value> [--distros <values>]"},
          {"Setup Android Project", "velto android setup --distro <value>"},
          {"Build APK", "velto android build [--distros <values>] [--gradle-options <values>] "},
          {"Check APK", "velto android check --artifact <value> [--verbose] [--strict] [--output <format>]"},
          {"List Distros", "velto android list-distros"},
          {"Gen Variant",
           "velto android gen-variant --variant <value> --apk <value> [--subvariant <value>] [--output <value>]"},
          {"Get Variant", "velto android get-variant --apk <value>"},
          {"Upload Symbols", "velto android upload-symbols --project <value> --auth-token <value> --symbols <value>"},
      });
  group->AddCommand(NewAndroidInitCmd(ctx));
  group->AddCommand(NewAndroidListDistrosCmd(ctx));
  return group;
}

}  // namespace velto::cmd
