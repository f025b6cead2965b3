// Uploading debug symbols with sentry-cli, which is downloaded once into the tool's home and checked before each run.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/error.hpp"

namespace velto::sentry_cli {

// The pinned sentry-cli release.
inline constexpr const char* kSentryCliVersion = "2.31.2";

// The options of an upload.
struct SentryCliOptions {
  std::string Endpoint;  // the crash-reporting server
  std::string Org = "sentry";
  std::string Project;
  std::string AuthToken;
};

// An option sets one field; an empty value is refused.
using Option = std::function<base::Status(SentryCliOptions&)>;
// Sets the project slug ("the project not be empty.").
Option WithProject(std::string project);
// Sets the auth token ("the auth token not be empty.").
Option WithAuthToken(std::string authToken);

// The name of the sentry-cli release file for the host this program was built for.
std::string executableName();

// Runs sentry-cli.
class SentryCli {
 public:
  // Uploads the debug files found below `symbolFiles`; sentry-cli gets the token in SENTRY_AUTH_TOKEN.
  base::Status UploadSymbols(const std::string& symbolFiles) const;
  const SentryCliOptions& options() const { return options_; }

 private:
  friend base::Result<SentryCli> New(const std::vector<Option>& options);
  // The path of a verified sentry-cli copy, downloading it first when there is none.
  base::Result<std::string> setup() const;

  SentryCliOptions options_;
};

// Applies the options to the defaults (the server of the settings, organisation "sentry").
base::Result<SentryCli> New(const std::vector<Option>& options);

}  // namespace velto::sentry_cli
