#include "cmd/root.hpp"
#include "core/sentry_cli/sentry_cli.hpp"

namespace velto::cmd {

std::unique_ptr<Command> NewUploadSymbolCmd(RunContext&) {
  struct Flags {
    std::string symbols, authToken, project;
  };
  auto flags = std::make_shared<Flags>();
  auto c = std::make_unique<Command>("upload-symbols", "Locate, analyze or upload debug information files.");
  c->DisableFlagsInUseLine = true;
  c->PreRun = Action();  // no profile is needed
  c->StringFlag(&flags->symbols, "symbols", "", "", "A path to search recursively for symbol files.", true);
  c->StringFlag(&flags->authToken, "auth-token", "", "", "Use the given Sentry auth token.", true);
  c->StringFlag(&flags->project, "project", "", "", "The project slug.", true);
  c->Run = [flags]() -> base::Status {
    auto cli = sentry_cli::New({sentry_cli::WithProject(flags->project), sentry_cli::WithAuthToken(flags->authToken)});
    if (!cli) return base::fail(cli.error());
    return cli->UploadSymbols(flags->symbols);
  };
  return c;
}

}  // namespace velto::cmd
