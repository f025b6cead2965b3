/*
 * Builds the `harmonyos` command group with its init, setup and build subcommands, under a group
 * whose pre-run loads the profile into the shared RunContext. Setup and build bind their flags
 * into a heap-held Flags struct. At run time they make the HarmonyOS processor from `*ctx.Cfg` and
 * run it while holding the lock of the project in the working folder. Build first resolves the
 * keystore password (flag, else environment) and the data directory (flag, else VELTO_DATA_DIR). A
 * missing password therefore fails before the lock is taken or the processor is made.
 */
#include <cstdlib>

#include "cmd/root.hpp"
#include "core/harmonyos/harmonyos.hpp"

namespace velto::cmd {
namespace {

// The keystore password: the flag, else $VELTO_HARMONYOS_P12_PASS, which keeps it out of shell history and CI logs.
base::Result<std::string> p12Password(const std::string& flag) {
  // A non-empty flag wins even when the environment variable is also set.
  if (!flag.empty()) return flag;
  const char* env = std::getenv("VELTO_HARMONYOS_P12_PASS");
  // A variable set to an empty value counts as unset, so `VELTO_HARMONYOS_P12_PASS=` still ends in
  // the error below.
  if (env && *env) return std::string(env);
  return base::fail("the password of the .p12 file is not set: give --p12-pass or set VELTO_HARMONYOS_P12_PASS");
}

std::unique_ptr<Command> NewHarmonyOSSetupCmd(RunContext& ctx) {
  struct Flags {
    std::string distro, dataDir, signingKey;
  };
  // The flag bindings keep raw pointers into this struct, and the Run lambda holds a copy of the
  // shared pointer, so the storage outlives this factory.
  auto flags = std::make_shared<Flags>();
  auto c = std::make_unique<Command>("setup --distro <value> [flags] --signing-key <value>",
                                     "Setup HarmonyOS Project for distro.");
  c->DisableFlagsInUseLine = true;
  c->StringFlag(&flags->distro, "distro", "", "", "Specify the distro for setup project.", true);
  c->StringFlag(&flags->dataDir, "data-dir", "", "", "Specify the data directory for Velto CLI to load build data.");
  // When --signing-key is not given, "release" is used, the same default the help text names.
  c->StringFlag(&flags->signingKey, "signing-key", "", "release",
                "Specify the signing key type, the default value is 'release'.");
  // `ctx` is captured by reference and `*ctx.Cfg` is dereferenced, so the RunContext must outlive
  // the command and the profile must already be loaded when Run starts.
  c->Run = [&ctx, flags]() -> base::Status {
    return withLockedProject(*ctx.Cfg, harmonyos::New, [&](const harmonyos::HarmonyOSProcesser& p) {
      // The data directory passes through as an empty string when neither --data-dir nor
      // VELTO_DATA_DIR gives one.
      return p.Setup(flags->distro, dataDirOrEnvironment(flags->dataDir), flags->signingKey);
    });
  };
  return c;
}

std::unique_ptr<Command> NewHarmonyOSBuildCmd(RunContext& ctx) {
  struct Flags {
    harmonyos::BuildOptions options;
  };
  auto flags = std::make_shared<Flags>();
  auto c = std::make_unique<Command>(
      "build --distro <value> --p12-file <value> --p12-pass <value> [--package-format <value>] [--build-mode <value>] "
      "[--signing-key <value>] [--hvigorw-options <values>] [--data-dir <value>]",
      "Compiling and building HarmonyOS applications.");
  // Each flag writes straight into a field of these options, so parsing fills the struct that Run
  // later copies.
  harmonyos::BuildOptions& o = flags->options;
  c->StringFlag(&o.Distro, "distro", "", "", "Specify the distro for which the app should be built.", true);
  c->StringFlag(&o.P12File, "p12-file", "", "", "Specify the .p12 file for signing the app.", true);
  // No trailing `true` here, unlike --distro and --p12-file: the password may come from the
  // environment instead, and p12Password enforces that one of the two gives it.
  c->StringFlag(&o.P12Pass, "p12-pass", "", "",
                "Specify the password for the .p12 file (or set VELTO_HARMONYOS_P12_PASS).");
  c->StringFlag(&o.PackageFormat, "package-format", "", "app",
                "Specify the package format for the build（app or hap）.");
  c->StringFlag(&o.BuildMode, "build-mode", "", "release", "Specify the build mode (debug or release).");
  c->StringFlag(&o.SigningKeyType, "signing-key", "", "release",
                "Specify the signing key type (debug or release or internal_testing).");
  c->StringFlag(&o.DataDir, "data-dir", "", "", "Specify the data directory for Velto CLI to load build data");
  c->StringListFlag(&o.HvigorwOptions, "hvigorw-options",
                    "Passing command-line options to hvigorw. Multiple options should be separated by comma.");
  c->Run = [&ctx, flags]() -> base::Status {
    // Run works on a copy, so the resolved password and data directory never write back into the
    // flag storage.
    harmonyos::BuildOptions options = flags->options;
    auto password = p12Password(options.P12Pass);
    if (!password) return base::fail(password.error());
    options.P12Pass = *password;
    options.DataDir = dataDirOrEnvironment(options.DataDir);
    return withLockedProject(*ctx.Cfg, harmonyos::New,
                             [&](const harmonyos::HarmonyOSProcesser& p) { return p.Build(options); });
  };
  return c;
}

}  // namespace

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
  group->AddCommand(
      newInitCommand(ctx, "init", "Init HarmonyOS build data.", /*withDistros=*/true, processerInit(harmonyos::New)));
  // Setup and build are attached after init, each as a fresh Command owned by the group.
  group->AddCommand(NewHarmonyOSSetupCmd(ctx));
  group->AddCommand(NewHarmonyOSBuildCmd(ctx));
  return group;
}

}  // namespace velto::cmd
