/*
 * Builds the velto command tree and holds the helpers the platform groups share: profile loading,
 * example text, the init and setup command factories, the data-directory fallback and the JSON
 * stdout diversion. Execute keeps one RunContext on its stack for the whole run. The root's
 * persistent --profile flag writes `ctx.Profile`, and ConfigPreRun later turns that profile into
 * `ctx.Cfg`. Every Run that dereferences `ctx.Cfg` therefore relies on that pre-run having
 * succeeded first.
 */
#include "cmd/root.hpp"

#include <unistd.h>

#include <ext/stdio_filebuf.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "core/config/config.hpp"
#include "core/provider/common.hpp"

namespace velto::cmd {

Action ConfigPreRun(RunContext& ctx) {
  return [&ctx]() -> base::Status {
    auto cfg = config::Load(ctx.Profile);
    if (!cfg) return base::fail(cfg.error());
    // The loaded config is moved into the context, replacing whatever was there.
    ctx.Cfg = std::move(*cfg);
    return {};
  };
}

std::string formatExamples(std::initializer_list<ExampleEntry> entries) {
  std::string text;
  bool first = true;
  for (const auto& e : entries) {
    // Two entries A/a and B/b give "\n  A\n    $ a\n\n  B\n    $ b", with no trailing newline.
    text += first ? "\n" : "\n\n";
    first = false;
    text += std::string("  ") + e.title + "\n    $ " + e.commandLine;
  }
  return text;
}

std::unique_ptr<Command> newGroupCommand(RunContext& ctx, const char* name, const char* description,
                                         std::initializer_list<ExampleEntry> examples) {
  auto group = std::make_unique<Command>(name, description);
  group->DisableFlagsInUseLine = true;
  group->GroupHelp = true;
  group->Example = formatExamples(examples);
  group->PreRun = ConfigPreRun(ctx);
  return group;
}

std::unique_ptr<Command> newInitCommand(RunContext& ctx, const char* use, const char* shortDescription,
                                        bool withDistros, InitFunc init) {
  struct Flags {
    std::string dataDir;
    std::vector<std::string> distros;
  };
  auto flags = std::make_shared<Flags>();
  auto c = std::make_unique<Command>(use, shortDescription);
  c->DisableFlagsInUseLine = true;
  c->StringFlag(&flags->dataDir, "data-dir", "", "", "Specify the data dir for Velto CLI", true);
  // Without `withDistros`, `flags->distros` stays empty and `init` receives an empty list.
  if (withDistros) c->StringListFlag(&flags->distros, "distros", "Specify the distros for Init build data");
  c->Run = [&ctx, flags, init = std::move(init)]() -> base::Status {
    // The directory is checked before `init` is called, so a bad --data-dir never reaches the
    // processor.
    VELTO_TRY(provider::checkInitDataDir(flags->dataDir));
    return init(*ctx.Cfg, flags->dataDir, flags->distros);
  };
  return c;
}

std::string dataDirOrEnvironment(const std::string& flag) {
  if (!flag.empty()) return flag;
  const char* env = std::getenv("VELTO_DATA_DIR");
  // An unset variable and an empty one both give "".
  return env ? env : "";
}

std::unique_ptr<Command> newSetupCommand(RunContext& ctx, const char* shortDescription, SetupFunc setup) {
  struct Flags {
    std::string distro, dataDir;
  };
  auto flags = std::make_shared<Flags>();
  auto c = std::make_unique<Command>("setup --distro <value> [flags]", shortDescription);
  c->DisableFlagsInUseLine = true;
  c->StringFlag(&flags->distro, "distro", "", "", "Specify the distro for setup project", true);
  c->StringFlag(&flags->dataDir, "data-dir", "", "", "Specify the data directory for Velto CLI to load build data");
  c->Run = [&ctx, flags, setup = std::move(setup)]() -> base::Status {
    return setup(*ctx.Cfg, flags->distro, dataDirOrEnvironment(flags->dataDir));
  };
  return c;
}

std::unique_ptr<Command> NewRootCommand(RunContext& ctx) {
  auto root = std::make_unique<Command>(
      "velto",
      "Velto CLI is a powerful and versatile command-line interface developed as part of the sdk build system.");
  root->PreRun = Action();  // the root loads nothing
  root->PersistentStringFlag(
      &ctx.Profile, "profile", "p",
      "Use a specific profile from the \".velto/velto.yaml\" file located in ($HOME on Unix-like systems, "
      "%USERPROFILE% on Windows).\n"
      "You can also set the profile using the VELTO_PROFILE environment variable.\n"
      "If not specified, the first profile from the velto.yaml file is used by default.");
  root->AddCommand(NewVersionCommand(ctx));
  root->AddCommand(NewConfigureCmd(ctx));
  root->AddCommand(NewAndroidCommand(ctx));
  root->AddCommand(NewIOSCommand(ctx));
  root->AddCommand(NewWindowsCommand(ctx));
  root->AddCommand(NewWebGLCommand(ctx));
  root->AddCommand(NewHarmonyOSCommand(ctx));
  root->AddCommand(NewCompletionCommand(*root));
  return root;
}

int Execute(int argc, char** argv) {
  // `ctx` is declared before `root` so that it is destroyed after the commands whose lambdas hold
  // references to it.
  RunContext ctx;
  auto root = NewRootCommand(ctx);
  return ExecuteTree(*root, argc, argv);
}

void warnAboutCheckOptions(const std::string& output, const std::vector<std::string>& noErrors,
                           const check_reportor::ErrorCodes& codes) {
  for (const auto& warning : check_reportor::optionWarnings(output, noErrors, codes))
    base::fprintf(stderr, "warning: %s\n", warning);
}

JsonOnlyStdout::JsonOnlyStdout() = default;

// Members are destroyed in reverse order, so `out_` goes before the buffer it writes through.
JsonOnlyStdout::~JsonOnlyStdout() {
  if (out_) out_->flush();
}

void JsonOnlyStdout::divert() {
  // Both the C stdio buffer and the C++ stream are flushed before file descriptor 1 is swapped, so
  // output already printed reaches the real standard output.
  std::fflush(stdout);
  std::cout.flush();
  int saved = ::dup(STDOUT_FILENO);
  // If either call fails, `out_` stays null and callers see no report stream.
  if (saved < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) return;
  // The saved copy of the original standard output is wrapped in a libstdc++ `stdio_filebuf`,
  // which the new ostream writes through.
  buffer_ = std::make_unique<__gnu_cxx::stdio_filebuf<char>>(saved, std::ios::out);
  out_ = std::make_unique<std::ostream>(buffer_.get());
}

}  // namespace velto::cmd
