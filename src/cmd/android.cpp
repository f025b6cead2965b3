/*
 * Builds the "android" command group and its subcommands: init, setup, build, check, list-distros,
 * gen-variant, get-variant and upload-symbols. Flags are parsed into objects held by shared_ptr
 * and captured by the Run and PreRun lambdas, so they live as long as the commands. The lambdas
 * read ctx.Cfg only when they run, after PreRun has had its chance to load the profile.
 * gen-variant and get-variant clear PreRun and work only from their flags.
 */
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>

#include "cmd/root.hpp"
#include "core/android/android.hpp"
#include "core/android/checker/checker.hpp"
#include "core/vasdolly/vasdolly.hpp"

namespace velto::cmd {
namespace {

std::unique_ptr<Command> NewAndroidInitCmd(RunContext& ctx) {
  // Init takes the distros flag as well, unlike setup.
  return newInitCommand(ctx, "init", "Init Android build data.", /*withDistros=*/true, processerInit(android::New));
}

std::unique_ptr<Command> NewAndroidSetupCmd(RunContext& ctx) {
  return newSetupCommand(ctx, "Setup Android Project for distro.", processerSetup(android::New));
}

std::unique_ptr<Command> NewAndroidBuildCmd(RunContext& ctx) {
  struct Flags {
    std::vector<std::string> distros, gradleOptions;
    std::string dataDir;
    bool debug = false;
  };
  // The flag targets point into this shared object, which the Run lambda keeps alive after the
  // function returns.
  auto flags = std::make_shared<Flags>();
  auto c = std::make_unique<Command>("build", "Compiling and building Android applications.");
  c->Example =
      "\n  Build APK for ostrel and xiaomi\n    $ velto android build --distros ostrel,xiaomi\n  \n"
      "  Passing command-line options to gradle \n    $ velto android build --gradle-options "
      "\"--offline,--stacktrace,--continue\" ";
  c->StringListFlag(
      &flags->distros, "distros",
      "Specify the distros for which the APK should be built. Provide multiple distros separated by commas.");
  c->StringFlag(&flags->dataDir, "data-dir", "", "", "Specify the data directory for Velto CLI to load build data");
  c->BoolFlag(&flags->debug, "debug", "d", "Enable debug mode for build");
  c->StringListFlag(&flags->gradleOptions, "gradle-options",
                    "Passing command-line options to gradle. Multiple options should be separated by comma.");
  // ctx is captured by reference, so the RunContext must outlive the command tree.
  c->Run = [&ctx, flags]() -> base::Status {
    return withLockedProject(*ctx.Cfg, android::New, [&](const android::AndroidProcesser& p) {
      // The flag values are read at run time, after parsing; dataDirOrEnvironment is applied to
      // the data-dir value at that point.
      return p.Build(flags->distros, dataDirOrEnvironment(flags->dataDir), flags->debug, flags->gradleOptions);
    });
  };
  return c;
}

std::vector<std::string> trimmedValues(const std::vector<std::string>& values) {
  std::vector<std::string> out;
  // Each value is copied, then trimmed of spaces, tabs and line breaks at both ends: " E3" becomes
  // "E3". An all-blank value becomes "" and is kept, not dropped.
  for (std::string v : values) {
    v.erase(0, v.find_first_not_of(" \t\r\n"));
    // For an empty string find_last_not_of gives npos, and npos + 1 wraps to 0, so erase(0) is
    // harmless.
    v.erase(v.find_last_not_of(" \t\r\n") + 1);
    out.push_back(v);
  }
  return out;
}

std::unique_ptr<Command> NewAndroidCheckCmd(RunContext& ctx) {
  struct Flags {
    android::checker::CheckOptions options;
    JsonOnlyStdout json;
  };
  auto flags = std::make_shared<Flags>();
  auto c = std::make_unique<Command>("check", "Check Android application artifacts.");
  c->Example =
      "  velto android check --artifact app.apk --no-errors E2,E3\n"
      "  velto android check --artifact app.apk --no-errors \"E2, E3\"";
  // A failed check exits with kExitCheckFailed instead of the default failure status.
  c->FailureStatus = kExitCheckFailed;
  c->StringFlag(&flags->options.Artifact, "artifact", "", "", "Path to Android artifact (.apk)", true);
  c->StringFlag(&flags->options.Output, "output", "", "text", "Output format [text|json]");
  c->BoolFlag(&flags->options.Verbose, "verbose", "", "Show passed checks");
  c->BoolFlag(&flags->options.Strict, "strict", "", "Treat warnings as errors");
  c->StringListFlag(&flags->options.NoErrors, "no-errors", "Disable error checks (e.g. E1,E2)");
  c->StringListFlag(&flags->options.NoWarnings, "no-warnings", "Disable warning checks");
  // The profile-loading action is taken out before PreRun is replaced, so the new PreRun can still
  // call it as its last step.
  Action loadProfile = ConfigPreRun(ctx);
  c->PreRun = [flags, loadProfile]() -> base::Status {
    // JSON output diverts stdout first, before the warnings or profile loading can print anything
    // to it.
    if (flags->options.Output == "json") flags->json.divert();
    // The warning sees trimmed codes, so "E2, E3" is checked as "E2" and "E3".
    warnAboutCheckOptions(flags->options.Output, trimmedValues(flags->options.NoErrors),
                          android::checker::ErrorCodes());
    return loadProfile();
  };
  c->Run = [&ctx, flags]() -> base::Status {
    // The parsed flags are copied and the copy trimmed, leaving the flag storage as parsed.
    android::checker::CheckOptions options = flags->options;
    options.NoErrors = trimmedValues(options.NoErrors);
    options.NoWarnings = trimmedValues(options.NoWarnings);
    android::checker::CheckerProcesser runner(*ctx.Cfg);
    // When stdout was diverted for JSON, the report is written to that stream.
    if (flags->json.out()) runner.setReportOutput(*flags->json.out());
    auto status = runner.RunCheck(options);
    // Flushed whether or not the check failed, so the JSON report is complete before the exit
    // status is returned.
    if (flags->json.out()) flags->json.out()->flush();
    return status;
  };
  return c;
}

std::unique_ptr<Command> NewAndroidGenVariantCmd() {
  auto options = std::make_shared<vasdolly::GenVariantOptions>();
  auto c = std::make_unique<Command>("gen-variant", "Generate a new APK including variant information.");
  c->DisableFlagsInUseLine = true;
  // Clearing PreRun replaces the default profile loading with nothing.
  c->PreRun = Action();  // no profile is needed
  c->StringFlag(&options->Variant, "variant", "", "", "Specify the variant for the new APK.", true);
  c->StringFlag(&options->SubVariant, "subvariant", "", "", "Specify the sub-variant (optional) for the new APK.");
  c->StringFlag(&options->ApkFile, "apk", "", "", "The source APK file.", true);
  c->StringFlag(&options->Output, "output", "", "",
                "Path to the directory where the newly generated APK will be stored. If not specified, the current "
                "directory will be used.");
  c->Run = [options]() -> base::Status { return vasdolly::Gen(*options); };
  return c;
}

std::unique_ptr<Command> NewAndroidGetVariantCmd() {
  auto apk = std::make_shared<std::string>();
  auto c = std::make_unique<Command>("get-variant", "Get variant information from apk.");
  c->DisableFlagsInUseLine = true;
  c->PreRun = Action();  // no profile is needed
  // The flag writes through a pointer into the shared string, which the Run lambda keeps alive.
  c->StringFlag(apk.get(), "apk", "", "", "The source APK file.", true);
  c->Run = [apk]() -> base::Status { return vasdolly::Get(*apk); };
  return c;
}

std::unique_ptr<Command> NewAndroidListDistrosCmd(RunContext& ctx) {
  auto c = std::make_unique<Command>("list-distros", "List the distros available to the Velto CLI.");
  c->DisableFlagsInUseLine = true;
  c->Run = [&ctx]() -> base::Status {
    // Listing runs through withProcesser, not withLockedProject as build does.
    return withProcesser(*ctx.Cfg, android::New, [](const android::AndroidProcesser& p) { return p.ListDistros(); });
  };
  return c;
}

}  // namespace

std::unique_ptr<Command> NewAndroidCommand(RunContext& ctx) {
  // These pairs are titles and usage lines for the group's help. They are written by hand, apart
  // from the subcommands' own flags.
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
  // Subcommands are added in the same order as the usage list above.
  group->AddCommand(NewAndroidInitCmd(ctx));
  group->AddCommand(NewAndroidSetupCmd(ctx));
  group->AddCommand(NewAndroidBuildCmd(ctx));
  group->AddCommand(NewAndroidCheckCmd(ctx));
  group->AddCommand(NewAndroidListDistrosCmd(ctx));
  group->AddCommand(NewAndroidGenVariantCmd());
  group->AddCommand(NewAndroidGetVariantCmd());
  // upload-symbols is built elsewhere from the same context.
  group->AddCommand(NewUploadSymbolCmd(ctx));
  return group;
}

}  // namespace velto::cmd
