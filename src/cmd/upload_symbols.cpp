/*
 * Builds the `upload-symbols` subcommand, which loads no profile. It resolves a Sentry auth token,
 * then hands the symbol search path to a sentry_cli client made for the given project slug.
 */
#include <cstdlib>

#include "cmd/root.hpp"
#include "core/sentry_cli/sentry_cli.hpp"

namespace velto::cmd {

std::unique_ptr<Command> NewUploadSymbolCmd(RunContext&) {
  struct Flags {
    std::string symbols, project;
    // An optional, so "not given" differs from "given empty": an explicit empty --auth-token is
    // used as is and never falls back to the environment.
    std::optional<std::string> authToken;
  };
  auto flags = std::make_shared<Flags>();
  auto c = std::make_unique<Command>("upload-symbols", "Locate, analyze or upload debug information files.");
  c->DisableFlagsInUseLine = true;
  c->PreRun = Action();  // no profile is needed
  c->StringFlag(&flags->symbols, "symbols", "", "", "A path to search recursively for symbol files.", true);
  c->OptionalStringFlag(&flags->authToken, "auth-token",
                        "Use the given Sentry auth token (default: the SENTRY_AUTH_TOKEN environment variable).");
  c->StringFlag(&flags->project, "project", "", "", "The project slug.", true);
  c->Run = [flags]() -> base::Status {
    // The environment keeps the token out of shell history and process listings.
    std::string token;
    if (flags->authToken) {
      token = *flags->authToken;
    } else if (const char* fromEnv = std::getenv("SENTRY_AUTH_TOKEN"); fromEnv && *fromEnv) {
      token = fromEnv;
    } else {
      return base::fail("no Sentry auth token: give --auth-token or set SENTRY_AUTH_TOKEN");
    }
    auto cli = sentry_cli::New({sentry_cli::WithProject(flags->project), sentry_cli::WithAuthToken(token)});
    // A client that cannot be made fails before any upload starts.
    if (!cli) return base::fail(cli.error());
    return cli->UploadSymbols(flags->symbols);
  };
  return c;
}

}  // namespace velto::cmd
