// Addresses and limits left to this program: each has a built-in default and an environment override.
#pragma once

#include <string>

#include "base/http.hpp"

namespace velto::settings {

// Default of `configure --endpoint`: the build server's API base URL (VELTO_DEFAULT_ENDPOINT).
std::string DefaultEndpoint();
// Default of `configure --sdk-release-url` (VELTO_DEFAULT_SDK_RELEASE_URL).
std::string DefaultSdkReleaseUrl();
// Time limits of every HTTP transfer: connect (VELTO_HTTP_CONNECT_TIMEOUT, default 30 s) and stall
// (VELTO_HTTP_STALL_TIMEOUT, default 60 s without a byte).
base::HttpLimits HttpLimits();

// Where the "gradle not found" message sends users to install Gradle (build-time setting).
std::string GradleInstallUrl();

}  // namespace velto::settings
