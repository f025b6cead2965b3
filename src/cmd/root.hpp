// The command tree and the process entry.
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "cmd/command.hpp"
#include "core/check_reportor/reportor.hpp"
#include "core/processer.hpp"

namespace velto::cmd {

// Builds the command tree, runs the command named by the arguments and returns the exit status.
int Execute(int argc, char** argv);

// The root command with every subcommand attached.
std::unique_ptr<Command> NewRootCommand(RunContext& ctx);

// The pre-run step of the platform groups: loads the selected profile into the context.
Action ConfigPreRun(RunContext& ctx);

// Commands below the root.
std::unique_ptr<Command> NewVersionCommand(RunContext& ctx);
std::unique_ptr<Command> NewConfigureCmd(RunContext& ctx);
std::unique_ptr<Command> NewAndroidCommand(RunContext& ctx);
std::unique_ptr<Command> NewIOSCommand(RunContext& ctx);
// `ios setup`: the App Store distro's files, and with --xcode-autoconf the SDK wired into the Xcode project.
std::unique_ptr<Command> NewIOSSetupCmd(RunContext& ctx);
std::unique_ptr<Command> NewWindowsCommand(RunContext& ctx);
std::unique_ptr<Command> NewWebGLCommand(RunContext& ctx);
std::unique_ptr<Command> NewHarmonyOSCommand(RunContext& ctx);
// `upload-symbols`: a fresh instance for each group that offers it.
std::unique_ptr<Command> NewUploadSymbolCmd(RunContext& ctx);
// Shell completion scripts generated from the tree under `root`.
std::unique_ptr<Command> NewCompletionCommand(const Command& root);

// One entry of a group's example text.
struct ExampleEntry {
  const char* title;
  const char* commandLine;
};
// The example text of a group: each entry as a title line and an indented "$ " command line.
std::string formatExamples(std::initializer_list<ExampleEntry> entries);

// A platform group: group help layout, profile loading before its subcommands, no action.
std::unique_ptr<Command> newGroupCommand(RunContext& ctx, const char* name, const char* description,
                                         std::initializer_list<ExampleEntry> examples);

// What an `init` command runs once its data directory is checked.
using InitFunc = std::function<base::Status(const config::Config& cfg, const std::string& dataDir,
                                            const std::vector<std::string>& distros)>;
// An `init` command: a required --data-dir that must exist, optionally --distros, then `init` with the profile.
std::unique_ptr<Command> newInitCommand(RunContext& ctx, const char* use, const char* shortDescription,
                                        bool withDistros, InitFunc init);

// The `New(cfg)` of a platform (`android::New`, `ios::New`, ...): its processor with one client made from the profile.
template <class Processer>
using NewProcesserFunc = base::Result<Processer> (*)(const config::Config&);

// What every platform subcommand's handler does: makes the platform's processor from the loaded profile and runs
// one of its operations, `operation(processor)`.
template <class Processer, class Operation>
base::Status withProcesser(const config::Config& cfg, NewProcesserFunc<Processer> newProcesser, Operation&& operation) {
  auto processor = newProcesser(cfg);
  if (!processor) return base::fail(processor.error());
  return operation(*processor);
}

// What the `setup` and `build` handlers do: withProcesser, holding the lock of the project in `projectDir` for the
// whole operation (see core::LockProject).
template <class Processer, class Operation>
base::Status withLockedProjectIn(const std::string& projectDir, const config::Config& cfg,
                                 NewProcesserFunc<Processer> newProcesser, Operation&& operation) {
  auto lock = core::LockProject(projectDir);
  if (!lock) return base::fail(lock.error());
  return withProcesser(cfg, newProcesser, std::forward<Operation>(operation));
}

// withLockedProjectIn for the project in the working folder.
template <class Processer, class Operation>
base::Status withLockedProject(const config::Config& cfg, NewProcesserFunc<Processer> newProcesser,
                               Operation&& operation) {
  return withLockedProjectIn(".", cfg, newProcesser, std::forward<Operation>(operation));
}

// The `init` of a platform: its processor's Init with the data directory and the distros of the command line.
template <class Processer>
InitFunc processerInit(NewProcesserFunc<Processer> newProcesser) {
  return [newProcesser](const config::Config& cfg, const std::string& dataDir,
                        const std::vector<std::string>& distros) -> base::Status {
    return withProcesser(cfg, newProcesser, [&](const Processer& p) { return p.Init(dataDir, distros); });
  };
}

// The data directory of the setup and build commands: the flag, else $VELTO_DATA_DIR (which may be empty too).
std::string dataDirOrEnvironment(const std::string& flag);

// What a `setup` command runs with the profile, the distro and the data directory (maybe empty).
using SetupFunc =
    std::function<base::Status(const config::Config& cfg, const std::string& distro, const std::string& dataDir)>;
// A platform's `setup --distro <value> [flags]` command: a required --distro and an optional --data-dir (else
// $VELTO_DATA_DIR).
std::unique_ptr<Command> newSetupCommand(RunContext& ctx, const char* shortDescription, SetupFunc setup);

// The `setup` of a platform: its processor's Setup with the distro and the data directory.
template <class Processer>
SetupFunc processerSetup(NewProcesserFunc<Processer> newProcesser) {
  return [newProcesser](const config::Config& cfg, const std::string& distro, const std::string& dataDir) {
    return withLockedProject(cfg, newProcesser, [&](const Processer& p) { return p.Setup(distro, dataDir); });
  };
}

// Prints a warning on standard error for each check option that changes nothing (check_reportor::optionWarnings).
void warnAboutCheckOptions(const std::string& output, const std::vector<std::string>& noErrors,
                           const check_reportor::ErrorCodes& codes);

// With a JSON report, standard output carries the report alone: after `divert`, what the program prints to standard
// output goes to standard error, and `out` (when set) writes to the original standard output.
class JsonOnlyStdout {
 public:
  JsonOnlyStdout();
  ~JsonOnlyStdout();
  void divert();
  std::ostream* out() const { return out_.get(); }

 private:
  std::unique_ptr<std::streambuf> buffer_;
  std::unique_ptr<std::ostream> out_;
};

}  // namespace velto::cmd
