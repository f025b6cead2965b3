/*
 * Each setting is worked out from the environment at call time, falling back to a built-in
 * default, and nothing is cached, so a variable changed during the run is seen on the next call.
 * Text settings treat an unset or empty variable as absent. Number settings also fall back on text
 * that is not a whole non-negative number. The two engine choices reject any value outside their
 * two accepted words. HttpLimits joins the shared timeouts with a size limit picked by answer
 * kind, and SentryCliSha256 looks up a pin by release file name unless the environment replaces
 * it.
 */
#include "core/settings.hpp"

#include <cstdlib>
#include <map>
#include <string_view>

namespace velto::settings {
namespace {

// An empty variable counts as unset, so `VELTO_X=` in a shell gives the default rather than an
// empty address. For settings whose default is empty, such as the repository credentials, unset
// and empty therefore give the same result.
std::string fromEnv(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value && *value ? value : fallback;
}

// A non-negative whole number from the environment; the fallback when the variable is unset or not such a number.
long long numberFromEnv(const char* name, long long fallback) {
  const char* value = std::getenv(name);
  if (!value || !*value) return fallback;
  char* end = nullptr;
  // strtoll reads base 10 and skips leading whitespace. The check after it needs the parse to
  // reach the end of the text and to give a non-negative number: "30s" stops at 's', and "-5" is
  // negative, so both give the fallback.
  long long n = std::strtoll(value, &end, 10);
  return (end && *end == '\0' && n >= 0) ? n : fallback;
}

// The constant is long long, so products such as 4096 * kMiB (4294967296) are computed in long
// long and do not overflow an int.
constexpr long long kMiB = 1024 * 1024;

}  // namespace

std::string DefaultEndpoint() { return fromEnv("VELTO_DEFAULT_ENDPOINT", "https://api.ostrel.com"); }

std::string DefaultSdkReleaseUrl() {
  return fromEnv("VELTO_DEFAULT_SDK_RELEASE_URL", "https://sdk.ostrel.com/releases");
}

std::string WebGLDebugUrl() { return fromEnv("VELTO_WEBGL_DEBUG_URL", "https://sdk.ostrel.com/debug"); }

std::string RubyGemsSource() { return fromEnv("VELTO_RUBYGEMS_SOURCE", "https://rubygems.org"); }

base::HttpLimits HttpLimits(AnswerKind kind) {
  struct SizeLimit {
    const char* variable;
    long long fallback;
  };
  // Far above what each kind holds in practice (a distro list of some KB, icons of 1-3 MB, sentry-cli of 40 MB,
  // SDK archives of a few hundred MB), yet no hostile answer can fill memory or disk.
  SizeLimit size;
  // The six cases cover each AnswerKind member, and that is what keeps `size` from being read
  // unset. A new kind needs its own case here.
  switch (kind) {
    case AnswerKind::Api: size = {"VELTO_HTTP_MAX_API_BYTES", 16 * kMiB}; break;
    case AnswerKind::Certificates: size = {"VELTO_HTTP_MAX_CERTS_BYTES", 16 * kMiB}; break;
    case AnswerKind::Icon: size = {"VELTO_HTTP_MAX_ICON_BYTES", 32 * kMiB}; break;
    case AnswerKind::SentryCli: size = {"VELTO_HTTP_MAX_SENTRY_CLI_BYTES", 256 * kMiB}; break;
    case AnswerKind::SdkArchive: size = {"VELTO_HTTP_MAX_SDK_BYTES", 4096 * kMiB}; break;
    case AnswerKind::ChecksumList: size = {"VELTO_HTTP_MAX_CHECKSUMS_BYTES", kMiB}; break;
  }
  // Only build-server answers get a deadline for the whole request. Archive, icon, checksum and
  // tool downloads get 0, which turns the deadline off, and rely on the stall and rate limits
  // instead.
  const bool buildServer = kind == AnswerKind::Api || kind == AnswerKind::Certificates;
  // Each variable is read afresh on every call. For example, VELTO_HTTP_MAX_SDK_BYTES=0 gives
  // maxBodyBytes 0, which turns the size limit off, instead of the default 4294967296.
  return base::HttpLimits{
      .connectSeconds = static_cast<long>(numberFromEnv("VELTO_HTTP_CONNECT_TIMEOUT", 30)),
      .stallSeconds = static_cast<long>(numberFromEnv("VELTO_HTTP_STALL_TIMEOUT", 60)),
      .minBytesPerSecond = static_cast<long>(numberFromEnv("VELTO_HTTP_MIN_RATE", 1024)),
      .rateWindowSeconds = static_cast<long>(numberFromEnv("VELTO_HTTP_MIN_RATE_WINDOW", 30)),
      .deadlineSeconds = buildServer ? static_cast<long>(numberFromEnv("VELTO_HTTP_API_DEADLINE", 300)) : 0,
      .maxBodyBytes = numberFromEnv(size.variable, size.fallback),
  };
}

// Each host is worked out on its own, so overriding one leaves the others at their defaults.
MavenHosts AndroidMavenHosts() {
  return MavenHosts{
      .Ostrel = fromEnv("VELTO_MAVEN_OSTREL_HOST", "https://maven.ostrel.com"),
      .JitPack = fromEnv("VELTO_MAVEN_JITPACK_HOST", "https://jitpack.io"),
      .Xiaomi = fromEnv("VELTO_MAVEN_XIAOMI_HOST", "https://repos.xiaomi.com"),
      .Huawei = fromEnv("VELTO_MAVEN_HUAWEI_HOST", "https://developer.huawei.com"),
      .Honor = fromEnv("VELTO_MAVEN_HONOR_HOST", "https://developer.hihonor.com"),
      .M4399 = fromEnv("VELTO_MAVEN_4399_HOST", "https://nexus.4399sy.com"),
      .Bytedance = fromEnv("VELTO_MAVEN_BYTEDANCE_HOST", "https://artifact.bytedance.com"),
      .SolarEngine = fromEnv("VELTO_MAVEN_SOLAR_ENGINE_HOST", "https://maven-android.solar-engine.com"),
      .MuMu = fromEnv("VELTO_MAVEN_MUMU_HOST", "https://mumu-maven.netease.com"),
      .AnyThink = fromEnv("VELTO_MAVEN_ANYTHINK_HOST", "https://jfrog.anythinktech.com"),
      .Vivo = fromEnv("VELTO_MAVEN_VIVO_HOST", "https://maven.vivo.com.cn"),
  };
}

// An empty default means that an unset variable yields an empty user name rather than an error.
// The same holds for the password below.
std::string XiaomiMavenUsername() { return fromEnv("VELTO_XIAOMI_MAVEN_USERNAME", ""); }

std::string XiaomiMavenPassword() { return fromEnv("VELTO_XIAOMI_MAVEN_PASSWORD", ""); }

OhpmRepositories HarmonyOSOhpmRepositories() {
  return OhpmRepositories{
      .Sdk = fromEnv("VELTO_OHPM_SDK_REPO", "https://ohpm.ostrel.com/repos/ohpm"),
      .Public = fromEnv("VELTO_OHPM_PUBLIC_REGISTRY", "https://ohpm.openharmony.cn/ohpm"),
      .Bytedance = fromEnv("VELTO_OHPM_BYTEDANCE_REPO", "https://artifact.bytedance.com/repository/byted-ohpm"),
  };
}

std::string HarmonyOSCommandLineGuideUrl() {
  return "https://developer.huawei.com/consumer/cn/doc/harmonyos-guides/ide-command-line-building-app";
}

std::string GradleInstallUrl() { return "https://gradle.org/releases/"; }

std::string DocsHost() { return "https://docs.ostrel.com"; }

std::string YsdkTestUrl() { return "https://ysdktest.qq.com"; }

std::string YsdkUrl() { return "https://ysdk.qq.com"; }

base::Result<std::string> ApkEngine() {
  // The comparison is case-sensitive: "Java" or "NATIVE" is an error, not a fallback. An empty
  // variable gives "native", because fromEnv treats it as unset.
  std::string engine = fromEnv("VELTO_APK_ENGINE", "native");
  if (engine != "native" && engine != "java")
    return base::fail(base::errorf("invalid VELTO_APK_ENGINE %q: use \"native\" or \"java\"", engine));
  return engine;
}

base::Result<std::string> XcodeEditor() {
  // The same rules as ApkEngine apply: an exact match of one of two words, and an empty value
  // means the default.
  std::string editor = fromEnv("VELTO_XCODE_EDITOR", "native");
  if (editor != "native" && editor != "ruby")
    return base::fail(base::errorf("invalid VELTO_XCODE_EDITOR %q: use \"native\" or \"ruby\"", editor));
  return editor;
}

ApkReadLimits ApkLimits() {
  const auto bytes = [](const char* name, long long fallback) {
    // The cast to uint64 cannot wrap, because numberFromEnv returns only non-negative values or
    // the non-negative fallback.
    return static_cast<std::uint64_t>(numberFromEnv(name, fallback));
  };
  return {bytes("VELTO_APK_MAX_JSON_BYTES", 4 * kMiB), bytes("VELTO_APK_MAX_ENTRY_BYTES", 256 * kMiB),
          bytes("VELTO_APK_MAX_UNPACKED_BYTES", 4096 * kMiB)};
}

bool WaitForProjectLock() {
  const char* value = std::getenv("VELTO_NO_WAIT");
  // Only an unset variable, an empty one or exactly "0" keep waiting. Values such as "false", "no"
  // or "00" all turn waiting off.
  return !value || !*value || std::string_view(value) == "0";
}

std::string DownloadUrl() { return fromEnv("VELTO_DOWNLOAD_URL", "https://download.ostrel.com"); }

std::string SentryUrl() { return fromEnv("VELTO_SENTRY_URL", "https://sentry.ostrel.com"); }

std::string SentryCliSha256(const std::string& executableName) {
  // The environment pin wins for every file name, including names missing from the table below.
  if (const char* pin = std::getenv("VELTO_SENTRY_CLI_SHA256"); pin && *pin) return pin;
  // The checksums of the sentry-cli 2.31.2 release files.
  static const std::map<std::string, std::string> pins = {
      {"sentry-cli-Darwin-universal", "a8aac1d1821fcd42c75f9e8a4d9abd443d32dafa213f1c515d744de343d1f474"},
      {"sentry-cli-Linux-x86_64", "a6e82e7c4eac8d4c358bf261badf97f0d2fc7469093082397345cfe99f6caf18"},
      {"sentry-cli-Linux-aarch64", "17f2af78965d67571eb22b49934c4c7f2620a7b8e52c9db4116e73eb9877af88"},
      {"sentry-cli-Windows-x86_64.exe", "82a395375f4cf732706f5b8030a9394ab57753f76334d2ae480f5d4f6961a723"},
  };
  // An unknown name gives an empty string. verifyPinned turns that into an error rather than
  // running the file unchecked.
  auto it = pins.find(executableName);
  return it == pins.end() ? "" : it->second;
}

}  // namespace velto::settings
