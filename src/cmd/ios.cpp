/*
 * Builds the `ios` command group: init, setup, upload-symbols and check. Init and setup always act
 * on the "app_store" distro. Setup locks the folder returned by ios::SetupFolder instead of the
 * working folder. Check is the one subcommand here with its own pre-run, which chains output
 * diversion, option warnings, the profile load and artifact checks in that order. Check also sets
 * its own FailureStatus. With `--output json`, its JsonOnlyStdout sends ordinary standard output
 * to standard error, so the report is written alone to the original standard output.
 */
#include <memory>
#include <string>
#include <vector>

#include "base/file.hpp"
#include "base/text.hpp"
#include "cmd/root.hpp"
#include "core/ios/checker/catalogue.hpp"
#include "core/ios/ios.hpp"

namespace velto::cmd {
namespace {

// The codes of --no-errors and --no-warnings: the value split at every comma, blank pieces dropped and the others
// kept as they are (so "E4, E8" names "E4" and " E8").
std::vector<std::string> splitCodes(const std::string& value) { return base::splitList(value); }

std::unique_ptr<Command> NewIOSCheckCmd(RunContext& ctx) {
  struct Flags {
    std::string artifact, output, noErrors, noWarnings;
    bool verbose = false, strict = false;
    // Stays undiverted unless --output is exactly "json"; out() is then null, and Run sets no
    // separate report stream.
    JsonOnlyStdout json;
  };
  auto flags = std::make_shared<Flags>();
  auto c = std::make_unique<Command>(
      "check --artifact <artifact-path> [--output <output-type>] [--verbose] [--strict] [--no-errors <error-codes>] "
      "[--no-warnings <warning-codes>]",
      "Check iOS build file and generate report.");
  c->DisableFlagsInUseLine = true;
  c->FailureStatus = kExitCheckFailed;
  c->StringFlag(&flags->artifact, "artifact", "", "", "Specify the artifact path to be checked (required)", true);
  c->StringFlag(&flags->output, "output", "", "text", "Specify the output type for the check report (optional)");
  c->BoolFlag(&flags->verbose, "verbose", "", "Enable verbose output");
  c->BoolFlag(&flags->strict, "strict", "", "Enable strict output");
  c->StringFlag(&flags->noErrors, "no-errors", "", "", "Comma-separated list of error codes to ignore");
  c->StringFlag(&flags->noWarnings, "no-warnings", "", "", "Comma-separated list of warning codes to ignore");
  // A missing artifact is an argument error (status 1), found before the check starts.
  Action loadProfile = ConfigPreRun(ctx);
  // The lambda keeps its own copy of the profile-loading action, so that step still runs even
  // though this command replaces its PreRun.
  c->PreRun = [flags, loadProfile]() -> base::Status {
    // Diverting before anything else runs keeps later standard-output prints off the JSON stream.
    if (flags->output == "json") flags->json.divert();
    // Only the --no-errors codes are compared with the iOS catalogue's error codes; --no-warnings
    // goes to the check unexamined.
    warnAboutCheckOptions(flags->output, splitCodes(flags->noErrors), ios::checker::ErrorCodes());
    // The warnings come before the profile load, so they still appear when loading the profile
    // fails.
    if (auto s = loadProfile(); !s) return s;
    if (flags->artifact.empty()) return base::fail("the file ipa should not be empty");
    // The existence test runs only after the empty-path test, so an empty --artifact gets its own
    // message.
    if (!base::pathExists(flags->artifact)) return base::fail(base::errorf("file does not exist: %s", flags->artifact));
    return {};
  };
  c->Run = [&ctx, flags]() -> base::Status {
    // Check runs without a project lock, unlike setup.
    return withProcesser(*ctx.Cfg, ios::New, [&](ios::IOSProcesser& p) {
      // Set only after a divert succeeded, so the report goes to the saved original standard
      // output.
      if (flags->json.out()) p.setReportOutput(*flags->json.out());
      // The codes are split again here, for example "E4,,E8" gives {"E4", "E8"}.
      auto status = p.Check(flags->artifact, flags->output, flags->verbose, flags->strict, splitCodes(flags->noErrors),
                            splitCodes(flags->noWarnings));
      // Flushed before the status is returned, so the whole report is on standard output even when
      // the check fails.
      if (flags->json.out()) flags->json.out()->flush();
      return status;
    });
  };
  return c;
}

}  // namespace

std::unique_ptr<Command> NewIOSSetupCmd(RunContext& ctx) {
  struct Flags {
    std::string dataDir, xcodeProject;
    bool xcodeAutoconf = false, forceDownload = false;
  };
  auto flags = std::make_shared<Flags>();
  auto c = std::make_unique<Command>(
      "setup [--data-dir <value>] [--xcode-autoconf] [--xcode-project <value>] [--force-download]",
      "Setup iOS Project for distro.");
  c->DisableFlagsInUseLine = true;
  c->StringFlag(&flags->dataDir, "data-dir", "", "", "Specify the data directory for Velto CLI to load build data");
  c->BoolFlag(&flags->xcodeAutoconf, "xcode-autoconf", "",
              "Automatically configure the Xcode project settings, default is false");
  c->StringFlag(&flags->xcodeProject, "xcode-project", "", "",
                "The xcode project path, if not set, will use the default xcode project in the current directory");
  c->BoolFlag(&flags->forceDownload, "force-download", "",
              "Force re-download and re-extract the SDK artifacts, ignoring local cache, default is false");
  c->Run = [&ctx, flags]() -> base::Status {
    // With --xcode-autoconf the lock is the Xcode project folder's, where the setup writes.
    auto folder = ios::SetupFolder(flags->xcodeAutoconf, flags->xcodeProject);
    // A folder that cannot be resolved fails before any lock is taken or processor made.
    if (!folder) return base::fail(folder.error());
    // The App Store distro is the only one an iOS project is set up for.
    return withLockedProjectIn(*folder, *ctx.Cfg, ios::New, [&](const ios::IOSProcesser& p) {
      return p.Setup("app_store", dataDirOrEnvironment(flags->dataDir), flags->xcodeAutoconf, flags->xcodeProject,
                     flags->forceDownload);
    });
  };
  return c;
}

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
        // The distros argument is ignored, and init takes no project lock.
        return withProcesser(cfg, ios::New, [&](const ios::IOSProcesser& p) { return p.Init(dataDir, {"app_store"}); });
      }));
  group->AddCommand(NewIOSSetupCmd(ctx));
  group->AddCommand(NewUploadSymbolCmd(ctx));
  group->AddCommand(NewIOSCheckCmd(ctx));
  return group;
}

}  // namespace velto::cmd
