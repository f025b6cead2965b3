#include <cstdio>

#include "cmd/root.hpp"
#include "core/config/config.hpp"
#include "core/settings.hpp"

namespace velto::cmd {

std::unique_ptr<Command> NewConfigureCmd(RunContext& ctx) {
  struct Flags {
    std::string gameId, buildKey, sdkReleaseUrl, endpoint;
  };
  auto flags = std::make_shared<Flags>();
  auto c = std::make_unique<Command>("configure",
                                     "Configure Velto with --game-id, --build-key --sdk-release-url and --profile");
  c->Long =
      "The configure command is an essential first step in setting up the velto program.\n\n"
      "The velto.yaml file is placed within the .velto folder located in your home directory:\n\n"
      "For Unix-like systems, you'll find it at $HOME/.velto/velto.yaml.\n"
      "For Windows systems, you'll find it at %USERPROFILE%\\.velto\\velto.yaml.";
  c->PreRun = Action();
  c->StringFlag(&flags->gameId, "game-id", "", "", "The Game id provided by Ostrel", true);
  c->StringFlag(&flags->buildKey, "build-key", "", "", "The Build key provided by Ostrel", true);
  c->StringFlag(&flags->sdkReleaseUrl, "sdk-release-url", "", settings::DefaultSdkReleaseUrl(),
                "Specifies the URL to download the SDK");
  c->StringFlag(&flags->endpoint, "endpoint", "", settings::DefaultEndpoint(),
                "Specifies the URL to send the request to");
  c->Run = [flags, &ctx]() -> base::Status {
    // The profile is named after the game unless --profile names it; VELTO_PROFILE plays no part here.
    std::string profile = ctx.Profile.empty() ? flags->gameId : ctx.Profile;
    auto path = config::Save(profile, flags->gameId, flags->buildKey, flags->endpoint, flags->sdkReleaseUrl);
    if (!path) return base::fail(path.error());
    base::printf("Finished to create config file, profile=%s, location=%s\n", profile, *path);
    return {};
  };
  return c;
}

}  // namespace velto::cmd
