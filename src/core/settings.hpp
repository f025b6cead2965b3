// Addresses and limits left to this program: each has a built-in default and an environment override.
#pragma once

#include <cstdint>
#include <string>

#include "base/http.hpp"

namespace velto::settings {

// Default of `configure --endpoint`: the build server's API base URL (VELTO_DEFAULT_ENDPOINT).
std::string DefaultEndpoint();
// Default of `configure --sdk-release-url` (VELTO_DEFAULT_SDK_RELEASE_URL); also the base from which the WebGL
// SDK's released versions are downloaded.
std::string DefaultSdkReleaseUrl();
// The base from which the WebGL SDK's debug versions (those ending in "-dev") are downloaded
// (VELTO_WEBGL_DEBUG_URL): the release host's "/debug".
std::string WebGLDebugUrl();
// The gem source named in the Gemfile of the iOS setup's Xcode script (VELTO_RUBYGEMS_SOURCE): the public RubyGems
// registry.
std::string RubyGemsSource();
// What a server's answer holds; each kind has its own size limit.
enum class AnswerKind {
  Api,           // the build server's JSON: distros, parameters, signing keys (VELTO_HTTP_MAX_API_BYTES, 16 MiB)
  Certificates,  // the build server's MSA certificates (VELTO_HTTP_MAX_CERTS_BYTES, 16 MiB)
  Icon,          // a distro's game icon (VELTO_HTTP_MAX_ICON_BYTES, 32 MiB)
  SentryCli,     // the sentry-cli executable (VELTO_HTTP_MAX_SENTRY_CLI_BYTES, 256 MiB)
  SdkArchive,    // an SDK or tool archive of a release folder (VELTO_HTTP_MAX_SDK_BYTES, 4 GiB)
  ChecksumList,  // a release folder's SHA256SUMS (VELTO_HTTP_MAX_CHECKSUMS_BYTES, 1 MiB)
};

// The limits of a transfer of an answer of this kind. Every transfer: connect (VELTO_HTTP_CONNECT_TIMEOUT, 30 s),
// stall (VELTO_HTTP_STALL_TIMEOUT, 60 s without a byte) and a minimum rate once the answer has begun
// (VELTO_HTTP_MIN_RATE bytes/s over VELTO_HTTP_MIN_RATE_WINDOW seconds, 1024 over 30). Build server requests
// (Api, Certificates) also have a deadline for the whole request (VELTO_HTTP_API_DEADLINE, 300 s). The size limit
// is the kind's. A value of 0 turns a limit off.
base::HttpLimits HttpLimits(AnswerKind kind);

// Hosts (scheme and authority, no trailing slash) of the Maven repositories that the Android setup writes into
// the game's Gradle scripts; the paths below each host are fixed by the scripts themselves.
struct MavenHosts {
  std::string Ostrel;       // the SDK's own repository (VELTO_MAVEN_OSTREL_HOST)
  std::string JitPack;      // JitPack (VELTO_MAVEN_JITPACK_HOST)
  std::string Xiaomi;       // Xiaomi (VELTO_MAVEN_XIAOMI_HOST)
  std::string Huawei;       // Huawei, also the AppGallery Connect plugin (VELTO_MAVEN_HUAWEI_HOST)
  std::string Honor;        // Honor (VELTO_MAVEN_HONOR_HOST)
  std::string M4399;        // 4399 releases and snapshots (VELTO_MAVEN_4399_HOST)
  std::string Bytedance;    // AppLog, Douyin games and Douyin sharing (VELTO_MAVEN_BYTEDANCE_HOST)
  std::string SolarEngine;  // SolarEngine analytics (VELTO_MAVEN_SOLAR_ENGINE_HOST)
  std::string MuMu;         // MuMu (VELTO_MAVEN_MUMU_HOST)
  std::string AnyThink;     // AnyThink / TopOn (VELTO_MAVEN_ANYTHINK_HOST)
  std::string Vivo;         // vivo (VELTO_MAVEN_VIVO_HOST)
};

// The Maven repository hosts, each the built-in default unless its environment variable is set and not empty.
MavenHosts AndroidMavenHosts();

// User name of the Xiaomi Maven repository (VELTO_XIAOMI_MAVEN_USERNAME). There is no built-in value: when the
// variable is unset the Gradle scripts carry an empty user name, and Gradle then fails to fetch Xiaomi artifacts
// (distros without Xiaomi artifacts build as before).
std::string XiaomiMavenUsername();
// Password (access token) of the Xiaomi Maven repository (VELTO_XIAOMI_MAVEN_PASSWORD); empty when unset, as above.
std::string XiaomiMavenPassword();

// The OHPM package repositories that the HarmonyOS setup writes into a project's .ohpmrc.
struct OhpmRepositories {
  std::string Sdk;        // the SDK's own repository, path "/repos/ohpm" (VELTO_OHPM_SDK_REPO)
  std::string Public;     // the public HarmonyOS registry, path "/ohpm" (VELTO_OHPM_PUBLIC_REGISTRY)
  std::string Bytedance;  // ByteDance's repository for "appconvert", path "/repository/byted-ohpm"
                          // (VELTO_OHPM_BYTEDANCE_REPO)
};

// The OHPM repositories, each the built-in default unless its environment variable is set and not empty.
OhpmRepositories HarmonyOSOhpmRepositories();

// The vendor's guide to building HarmonyOS projects from the command line, named when COMMANDLINE_TOOL_DIR is
// not set (build-time setting).
std::string HarmonyOSCommandLineGuideUrl();

// Where the "gradle not found" message sends users to install Gradle (build-time setting).
std::string GradleInstallUrl();

// Scheme and host of the documentation site (build-time setting), e.g. for the artifact-check rules page.
std::string DocsHost();

// The YingYongBao SDK's test and production service addresses written into ysdkconf.ini (build-time settings).
std::string YsdkTestUrl();
std::string YsdkUrl();

// Which editor `ios setup --xcode-autoconf` sets up the Xcode project with: "native" (the default: in this
// program, no Ruby) or "ruby" (setup.rb run by the downloaded Ruby runtime with the xcodeproj gem, which needs a
// Mac), from VELTO_XCODE_EDITOR. Another value is an error.
base::Result<std::string> XcodeEditor();

// Which implementation decodes APKs and verifies their signatures in the check: "native" (the default, no Java)
// or "java" (the embedded Apktool and apksigner jars), from VELTO_APK_ENGINE. Another value is an error.
base::Result<std::string> ApkEngine();

// What the APK check may read of an APK, in bytes. The defaults are far above what real APKs hold (a VeltoSDK.json
// of a few KB, manifests below 1 MB, resource tables and dex files of tens of MB, decoded trees of a few hundred MB),
// yet a small crafted APK cannot fill memory or disk with them.
struct ApkReadLimits {
  std::uint64_t JsonBytes;      // assets/VeltoSDK.json, read into memory (VELTO_APK_MAX_JSON_BYTES, 4 MiB)
  std::uint64_t EntryBytes;     // each other entry read whole: manifest, resource table, dex file
                                // (VELTO_APK_MAX_ENTRY_BYTES, 256 MiB)
  std::uint64_t UnpackedBytes;  // all the entries the Java decoder unpacks to disk together, assets not decoded
                                // (VELTO_APK_MAX_UNPACKED_BYTES, 4 GiB)
};
// The limits, each the default unless its variable holds a whole number.
ApkReadLimits ApkLimits();

// Whether `setup` and `build` wait for another run on the same project to finish (the default), or fail at once
// when VELTO_NO_WAIT is set to anything but "" or "0" (CI jobs that would rather fail than queue).
bool WaitForProjectLock();

// The SDK download host from which sentry-cli is fetched (VELTO_DOWNLOAD_URL).
std::string DownloadUrl();
// The crash-reporting server given to sentry-cli as --url (VELTO_SENTRY_URL).
std::string SentryUrl();
// The pinned SHA-256 of the sentry-cli release file of this name, or empty when none is pinned;
// VELTO_SENTRY_CLI_SHA256 replaces the pin (tests).
std::string SentryCliSha256(const std::string& executableName);

}  // namespace velto::settings
