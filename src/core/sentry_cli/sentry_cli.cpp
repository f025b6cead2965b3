#include "core/sentry_cli/sentry_cli.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "base/digest.hpp"
#include "base/file.hpp"
#include "base/process.hpp"
#include "core/config/config.hpp"
#include "core/settings.hpp"
#include "core/utils/file_util.hpp"
#include "core/version/version.hpp"

namespace velto::sentry_cli {

using base::Result;
using base::Status;

namespace {

Option requireNonEmpty(std::string value, std::string SentryCliOptions::*field, const char* message) {
  return [value = std::move(value), field, message](SentryCliOptions& o) -> Status {
    if (value.empty()) return base::fail(message);
    o.*field = value;
    return {};
  };
}

// Downloaded code runs only when it is the pinned release: a file that differs is removed and refused.
Status verifyPinned(const std::string& path) {
  std::string pinned = settings::SentryCliSha256(executableName());
  if (pinned.empty()) return base::fail(base::errorf("no pinned checksum of %s for this platform", executableName()));
  auto actual = base::sha256File(path);
  if (!actual) return base::fail(actual.error());
  if (*actual != pinned) {
    (void)base::removeAll(path);
    return base::fail(
        base::errorf("sentry-cli at %s does not match its pinned checksum (sha256 %s, expected %s); "
                     "the file was removed, run again to download it afresh",
                     path, *actual, pinned));
  }
  return {};
}

}  // namespace

Option WithProject(std::string project) {
  return requireNonEmpty(std::move(project), &SentryCliOptions::Project, "the project not be empty.");
}
Option WithAuthToken(std::string authToken) {
  return requireNonEmpty(std::move(authToken), &SentryCliOptions::AuthToken, "the auth token not be empty.");
}

std::string executableName() {
  std::string os = version::OS;
  std::string arch = version::Arch;
  if (os == "darwin") return "sentry-cli-Darwin-universal";
  if (os == "windows") return "sentry-cli-Windows-x86_64.exe";
  if (arch == "arm64" || arch == "aarch64") return "sentry-cli-Linux-aarch64";
  return "sentry-cli-Linux-x86_64";
}

Result<SentryCli> New(const std::vector<Option>& options) {
  SentryCli cli;
  cli.options_.Endpoint = settings::SentryUrl();
  for (const auto& option : options) {
    VELTO_TRY(option(cli.options_));
  }
  return cli;
}

Result<std::string> SentryCli::setup() const {
  auto home = config::GetVeltoDir();
  if (!home) return base::fail(home.error());
  std::string path = base::sprintf("%s/oss/sentry-cli/%s/%s", *home, kSentryCliVersion, executableName());
  if (!base::pathExists(path)) {
    std::string url =
        base::sprintf("%s/%s/%s", settings::DownloadUrl() + "/oss/sentry-cli", kSentryCliVersion, executableName());
    base::printf("download sentry-cli from %s\n", url);
    std::fflush(stdout);
    VELTO_TRY(utils::DownloadFile(path, url, settings::AnswerKind::SentryCli));
    VELTO_TRY(verifyPinned(path));
    if (::chmod(path.c_str(), 0755) != 0) return base::fail(base::sysError("chmod", path, errno));
  }
  return path;
}

Status SentryCli::UploadSymbols(const std::string& symbolFiles) const {
  auto path = setup();
  if (!path) return base::fail(path.error());
  // Checked before every run, not only after the download.
  VELTO_TRY(verifyPinned(*path));
  base::ProcessSpec launch;
  launch.argv = {*path,   "--url",      options_.Endpoint, "debug-files",    "upload",
                 "--org", options_.Org, "--project",       options_.Project, symbolFiles};
  // The token goes through the environment, which sentry-cli reads and only the same user can see, rather than
  // the command line, which every local user can read for as long as the upload runs. The printed line shows
  // it as the flag a user would type, masked.
  launch.env["SENTRY_AUTH_TOKEN"] = options_.AuthToken;
  std::vector<std::string> shown = launch.argv;
  shown.insert(shown.end() - 1, {"--auth-token", options_.AuthToken});
  return base::runEchoed(launch, shown);
}

}  // namespace velto::sentry_cli
