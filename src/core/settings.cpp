#include "core/settings.hpp"

#include <cstdlib>

namespace velto::settings {
namespace {

std::string fromEnv(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value && *value ? value : fallback;
}

long secondsFromEnv(const char* name, long fallback) {
  const char* value = std::getenv(name);
  if (!value || !*value) return fallback;
  char* end = nullptr;
  long n = std::strtol(value, &end, 10);
  return (end && *end == '\0' && n >= 0) ? n : fallback;
}

}  // namespace

std::string DefaultEndpoint() { return fromEnv("VELTO_DEFAULT_ENDPOINT", "https://api.ostrel.com"); }

std::string DefaultSdkReleaseUrl() {
  return fromEnv("VELTO_DEFAULT_SDK_RELEASE_URL", "https://sdk.ostrel.com/releases");
}

base::HttpLimits HttpLimits() {
  return {secondsFromEnv("VELTO_HTTP_CONNECT_TIMEOUT", 30), secondsFromEnv("VELTO_HTTP_STALL_TIMEOUT", 60)};
}

std::string GradleInstallUrl() { return "https://gradle.org/releases/"; }

}  // namespace velto::settings
