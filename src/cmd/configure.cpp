#include <cstdio>

#include "base/url.hpp"
#include "cmd/root.hpp"
#include "core/config/config.hpp"
#include "core/settings.hpp"

namespace velto::cmd {
namespace {

// A server address must be an http or https URL with a host; "host:port" alone would fail only at the first request
// of a later command.
base::Status checkServerURL(const char* flag, const std::string& value) {
  if (value.empty()) return {};  // refused by the commands that need it, with their own message
  auto url = base::parseURL(value);
  if (url && (url->scheme == "http" || url->scheme == "https") && !url->host.empty()) return {};
  std::string example = value.find("://") == std::string::npos ? "https://" + value : "https://api.example.com";
  return base::fail(base::errorf("invalid --%s %q: give a URL that starts with http:// or https://, such as %s", flag,
                                 value, example));
}

}  // namespace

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
    VELTO_TRY(checkServerURL("endpoint", flags->endpoint));
    VELTO_TRY(checkServerURL("sdk-release-url", flags->sdkReleaseUrl));
    auto path = config::Save(profile, flags->gameId, flags->buildKey, flags->endpoint, flags->sdkReleaseUrl);
    if (!path) return base::fail(path.error());
    base::printf("Finished to create config file, profile=%s, location=%s\n", profile, *path);
    return {};
  };
  return c;
}

}  // namespace velto::cmd
