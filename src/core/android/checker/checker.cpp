/*
 * Runs one APK check end to end. RunCheck checks the artifact path, makes a work folder under the
 * cache folder, starts the signature verifier, decodes the APK with the engine named in the
 * settings, and builds the manifest and code checkers from the decode result. It then walks
 * kCheckRows through executeChecks and prints the report through outputResults. The kCheckRows
 * table is also the source for ErrorCodes, checkRegistry and checksOrder. E1 (checkVeltoSDKJson)
 * calls GetDistro, which fills the distro, keystore and domain set that the later per-domain
 * checks read. For that reason the rows that always run must come first, and a static_assert
 * enforces this.
 */
#include "core/android/checker/checker.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>

#include "base/apk/zip_directory.hpp"
#include "base/file.hpp"
#include "core/android/android.hpp"
#include "core/android/checker/apksigner/apksigner.hpp"
#include "core/android/checker/apksigner/native_verifier.hpp"
#include "core/android/checker/apktool/native_decoder.hpp"
#include "core/settings.hpp"
#include "core/utils/file_util.hpp"

namespace velto::android::checker {

using base::Status;

namespace {

// Moves both parts of the manifest checker's outcome into the pair every handler returns.
CheckReturn fromManifest(manifest::CheckOutcome outcome) {
  return {std::move(outcome.Result), std::move(outcome.Status)};
}

// A check whose logic lives in the manifest checker: `Check` is given the catalogue result and `args` of the runner.
template <auto Check, typename... Args>
CheckReturn runManifestCheck(CheckerProcesser& runner, CheckResult result, Args&&... args) {
  // RunCheck sets the manifest checker only after a successful decode; before then the preset
  // result, still failed, goes back with an error.
  if (!runner.manifestCheck()) return {result, base::fail("the manifest checker is not set up")};
  // Calls the member function named by the template argument on the runner's manifest checker,
  // passing the extra arguments through.
  return fromManifest((runner.manifestCheck()->*Check)(std::move(result), std::forward<Args>(args)...));
}

// A visibility or SDK-level check: the manifest alone decides.
template <auto Check>
CheckReturn plainManifestCheck(CheckerProcesser& runner, CheckResult result, const CheckOptions&) {
  return runManifestCheck<Check>(runner, std::move(result));
}

// A channel check: the manifest checker compares the manifest with the distro's parameters.
template <auto Check>
CheckReturn channelCheck(CheckerProcesser& runner, CheckResult result, const CheckOptions&) {
  // A static empty set of parameters, so the reference passed on stays valid when no distro is
  // known; the check then compares against no parameters.
  static const manifest::Parameters none;
  return runManifestCheck<Check>(runner, std::move(result), runner.distro() ? runner.distro()->Parameters : none);
}

// E2: with no distro known, the manifest's package name is compared with an empty bundle id.
CheckReturn checkPackageName(CheckerProcesser& runner, CheckResult result, const CheckOptions&) {
  return runManifestCheck<&manifest::CheckerManifestProcesser::CheckPackageName>(
      runner, std::move(result), runner.distro() ? runner.distro()->BundleId : "");
}

// The verifier for the engine chosen in the settings.
base::Result<std::unique_ptr<apksigner::Apksigner>> newVerifier() {
  // Any engine value other than "java" selects the native verifier; an error reading the setting
  // is passed on.
  auto engine = settings::ApkEngine();
  if (!engine) return base::fail(engine.error());
  return *engine == "java" ? apksigner::New() : apksigner::NewNative();
}

// E3 uses the verifier that RunCheck prepared. If none was made, for example because newVerifier
// failed there, it tries once more here, so that error is reported under E3.
CheckReturn checkApkCert(CheckerProcesser& runner, CheckResult result, const CheckOptions& options) {
  if (apksigner::Apksigner* prepared = runner.verifier())
    return prepared->Verify(std::move(result), options.Artifact, runner.keyStoreConfig(), runner.domainMap());
  auto verifier = newVerifier();
  if (!verifier) return {result, base::fail(verifier.error())};
  return (*verifier)->Verify(std::move(result), options.Artifact, runner.keyStoreConfig(), runner.domainMap());
}

// The manifest checker is given the distro's domain set, so which permissions count can depend on
// the domains.
CheckReturn checkDangerousPermissions(CheckerProcesser& runner, CheckResult result, const CheckOptions&) {
  return runManifestCheck<&manifest::CheckerManifestProcesser::CheckDangerousPermissions>(runner, std::move(result),
                                                                                          runner.domainMap());
}

// A code check: the code-package checker looks for an SDK's packages.
template <auto Check>
CheckReturn dexCheck(CheckerProcesser& runner, CheckResult result, const CheckOptions&) {
  // Without a code checker, which only exists after a successful decode, the check fails with an
  // error.
  if (!runner.dexCheck()) return {result, base::fail("the code checker is not set up")};
  return (runner.dexCheck()->*Check)(std::move(result), runner.domainMap());
}

// The level a check reports at: a failed error fails the run; a failed warning only with --strict.
enum class CheckLevel { Error, Warning };
// When a check runs: always (its error stops the run), or when the distro has the check's domain and the check is
// not disabled (with --no-errors or --no-warnings, by its level).
enum class RunCondition { Always, ForDomain };

using CheckHandler = CheckReturn (*)(CheckerProcesser&, CheckResult, const CheckOptions&);

// One check of the catalogue.
struct CheckRow {
  // The code is the key in checkRegistry and the value matched against --no-errors and
  // --no-warnings.
  std::string_view code;
  CheckLevel level;
  RunCondition runs;
  std::string_view domain;   // the SDK domain the check belongs to
  std::string_view name;     // the report's title
  std::string_view message;  // the catalogue's developer message
  CheckHandler handler;
};

using M = manifest::CheckerManifestProcesser;
using D = dex::CheckerDexProcessor;
// Short aliases that keep the catalogue's columns narrow.
constexpr CheckLevel kError = CheckLevel::Error;
constexpr RunCondition kAlways = RunCondition::Always;
constexpr RunCondition kForDomain = RunCondition::ForDomain;

// The catalogue, in the order the checks run.
// clang-format off
constexpr CheckRow kCheckRows[] = {
    {"E1",  kError, kAlways,    "sdk",          "VeltoSDK.json 配置错误",            "Invalid or missing VeltoSDK.json configuration",                               checkVeltoSDKJson},
    {"E2",  kError, kAlways,    "sdk",          "包名不符合规范",                    "Package name doesn't match the configured value",                              checkPackageName},
    {"E3",  kError, kAlways,    "sdk",          "签名密钥错误或缺失",                "APK signing certificate does not match the registered fingerprint",            checkApkCert},
    {"E4",  kError, kForDomain, "sdk",          "minSdkVersion 不正确",              "minSdkVersion is lower than required minimum",                                 plainManifestCheck<&M::CheckMinSdkVersion>},
    {"E5",  kError, kForDomain, "sdk",          "targetSdkVersion 不正确",           "targetSdkVersion doesn't match the required version",                          plainManifestCheck<&M::CheckTargetSdkVersion>},
    {"E6",  kError, kForDomain, "sdk",          "高危权限滥用",                      "Dangerous permissions are being overused",                                     checkDangerousPermissions},
    {"E7",  kError, kForDomain, "sdk",          "缺少微信软件可见性配置",            "Missing WeChat visibility configuration",                                      plainManifestCheck<&M::CheckWeChatVisibility>},
    {"E8",  kError, kForDomain, "agora",        "缺少小红书软件可见性配置",          "Missing Xiaohongshu visibility configuration",                                 plainManifestCheck<&M::CheckXHSVisibility>},
    {"E9",  kError, kForDomain, "weibo",        "缺少微博软件可见性配置",            "Missing Weibo visibility configuration",                                       plainManifestCheck<&M::CheckWeiboVisibility>},
    {"E10", kError, kForDomain, "qq",           "缺少QQ软件可见性配置",              "Missing QQ visibility configuration",                                          plainManifestCheck<&M::CheckQQVisibility>},
    {"E11", kError, kForDomain, "douyin_open",  "缺少抖音软件可见性配置",            "Missing Douyin visibility configuration",                                      plainManifestCheck<&M::CheckDouyinVisibility>},
    {"E12", kError, kForDomain, "ostrel_store", "缺少支付宝软件可见性配置",          "Missing Alipay visibility configuration",                                      plainManifestCheck<&M::CheckAlipayVisibility>},
    {"E13", kError, kForDomain, "oppo",         "OPPO渠道参数配置错误",              "Incorrect OPPO channel parameters in AndroidManifest",                         channelCheck<&M::CheckOPPOChannelConfig>},
    {"E14", kError, kForDomain, "vivo",         "VIVO渠道参数配置错误",              "Incorrect VIVO channel parameters in AndroidManifest",                         channelCheck<&M::CheckVIVOChannelConfig>},
    {"E15", kError, kForDomain, "xiaomi",       "小米渠道参数配置错误",              "Incorrect Xiaomi channel parameters in AndroidManifest",                       channelCheck<&M::CheckXiaomiChannelConfig>},
    {"E16", kError, kForDomain, "honor",        "荣耀渠道参数配置错误",              "Incorrect Honor channel parameters in AndroidManifest",                        channelCheck<&M::CheckHonorChannelConfig>},
    {"E17", kError, kForDomain, "yingyongbao",  "应用宝渠道参数配置错误",            "Incorrect Yingyongbao channel parameters in AndroidManifest",                  channelCheck<&M::CheckYingyongbaoChannelConfig>},
    {"E18", kError, kForDomain, "uc",           "UC渠道参数配置错误",                "Incorrect UC channel parameters in AndroidManifest",                           channelCheck<&M::CheckUCChannelConfig>},
    {"E19", kError, kForDomain, "leidian",      "雷电渠道参数配置错误",              "Incorrect Leidian channel parameters in AndroidManifest",                      channelCheck<&M::CheckLeidianChannelConfig>},
    {"E20", kError, kForDomain, "maowo",        "猫窝渠道参数配置错误",              "Incorrect MaoWo channel parameters in AndroidManifest",                        channelCheck<&M::CheckMaowoChannelConfig>},
    {"E21", kError, kForDomain, "lenovo",       "联想渠道参数配置错误",              "Incorrect Lenovo channel parameters in AndroidManifest",                       channelCheck<&M::CheckLenovoChannelConfig>},
    {"E22", kError, kForDomain, "juefeng",      "绝峰渠道参数配置错误",              "Incorrect Juefeng channel parameters in AndroidManifest",                      channelCheck<&M::CheckJuefengChannelConfig>},
    {"E23", kError, kForDomain, "meituo",       "魅拓渠道参数配置错误",              "Incorrect Meituo channel parameters in AndroidManifest",                       channelCheck<&M::CheckMeituoChannelConfig>},
    {"E24", kError, kForDomain, "sdk",          "检测到 Unity Ads 插件代码",         "APK artifact contains Unity Ads SDK dex: com.unity3d.ads",                     dexCheck<&D::CheckUnityAds>},
    {"E25", kError, kForDomain, "sdk",          "检测到 Google Mobile Ads 插件代码", "APK artifact contains Google Mobile Ads SDK dex: com.google.android.gms.ads", dexCheck<&D::CheckGoogleAds>},
    {"E26", kError, kForDomain, "quicksdk",     "QuickSDK 渠道参数配置错误",         "Incorrect QuickSDK channel parameters in VeltoSDK.json",                       checkQuickSDKChannelConfig},
};
// clang-format on

// The checks that always run come first: their failure stops the run before any other check.
consteval bool alwaysFirst() {
  // Becomes true at the first row that does not always run; any always-run row after that makes
  // the function return false. For the order Always, ForDomain, Always, the third row gives false.
  bool other = false;
  for (const CheckRow& row : kCheckRows) {
    if (row.runs == kAlways && other) return false;
    other = other || row.runs != kAlways;
  }
  return true;
}
// Evaluated at compile time, so a table that puts an always-run row after a per-domain row does
// not build.
static_assert(alwaysFirst(), "a check that always runs must come before the others");

}  // namespace

// Only Error-level rows are counted. Always-run rows go to Mandatory and the rest to Skippable,
// each in table order; with this table that is E1 to E3 and E4 to E26.
check_reportor::ErrorCodes ErrorCodes() {
  check_reportor::ErrorCodes codes;
  for (const CheckRow& row : kCheckRows) {
    if (row.level != kError) continue;
    (row.runs == kAlways ? codes.Mandatory : codes.Skippable).emplace_back(row.code);
  }
  return codes;
}

namespace {

// Each check starts from a failed result that carries its code, title and message; the handlers
// here set Passed only on success.
CheckResult preset(const CheckRow& row) {
  return CheckResult{false, std::string(row.code), std::string(row.name), std::string(row.message)};
}

// Puts the separator before every item except while the output is still empty. {"a","b"} with ", "
// gives "a, b", an empty list gives "", and {"", "b"} gives "b".
std::string joined(const std::vector<std::string>& items, const char* separator) {
  std::string out;
  for (const auto& item : items) out += (out.empty() ? "" : separator) + item;
  return out;
}

}  // namespace

// Built once, on the first call. The map orders codes as strings, so "E10" comes before "E2"; run
// order is in kCheckRows and checksOrder instead.
const std::map<std::string, CheckDefinition>& checkRegistry() {
  static const std::map<std::string, CheckDefinition> registry = [] {
    std::map<std::string, CheckDefinition> byCode;
    for (const CheckRow& row : kCheckRows)
      byCode.emplace(std::string(row.code), CheckDefinition{std::string(row.domain), row.handler, preset(row)});
    return byCode;
  }();
  return registry;
}

// Only the per-domain rows, in table order, so E4 to E26.
const std::vector<std::string>& checksOrder() {
  static const std::vector<std::string> order = [] {
    std::vector<std::string> codes;
    for (const CheckRow& row : kCheckRows)
      if (row.runs == kForDomain) codes.emplace_back(row.code);
    return codes;
  }();
  return order;
}

// XDG_CACHE_HOME counts only when it is set, non-empty and absolute; a relative value falls back
// to $HOME/.cache. With neither variable usable this is an error.
base::Result<std::string> getCacheDir() {
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  std::string base;
  if (xdg && *xdg && xdg[0] == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || !*home)
      return base::fail(base::errorf("failed to get cache dir: %v", base::Error("$HOME is not defined")));
    base = std::string(home) + "/.cache";
  }
  return base::joinPath(base, "VeltoSDK");
}

// Runs when a run returned early, before RunCheck's own Cleanup; any removal error is dropped
// here.
CheckerProcesser::~CheckerProcesser() { (void)Cleanup(); }

bool CheckerProcesser::HasDomain(const std::string& domain) const {
  // Stays false until GetDistro has succeeded, so every per-domain check is skipped when E1 never
  // got that far.
  return domainMapBuilt_ && domainMap_.contains(domain);
}

Status CheckerProcesser::Cleanup() {
  // Nothing to remove before a run or after an earlier successful Cleanup.
  if (tempDataDir_.empty()) return {};
  if (auto s = base::removeAll(tempDataDir_); !s)
    return base::fail(base::errorf("failed to remove %s: %w", tempDataDir_, s.error()));
  // Cleared only after a successful removal, so a failed removal is tried again by a later Cleanup
  // or by the destructor.
  tempDataDir_.clear();
  return {};
}

Status CheckerProcesser::RunCheck(const CheckOptions& options) {
  // Start time in seconds, passed on to the report.
  std::int64_t startTime = std::time(nullptr);
  struct stat st {};
  // Only a missing file is reported here. Other stat failures pass both tests and are caught by
  // later steps.
  if (::stat(options.Artifact.c_str(), &st) != 0 && errno == ENOENT)
    return base::fail(base::errorf("artifact file not found: %s", options.Artifact));
  // A FIFO would hold the run until something writes to it; a folder or a device is no APK either.
  if (::stat(options.Artifact.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    return base::fail(base::errorf("artifact is not a regular file: %s", options.Artifact));
  // The extension test ignores case, so "Game.APK" is accepted.
  std::string lower = options.Artifact;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  if (!lower.ends_with(".apk"))
    return base::fail(base::errorf("invalid artifact format: %s (must be .apk file)", options.Artifact));

  // Each run decodes into a folder of its own, removed when the run ends however it ends.
  auto cacheDir = getCacheDir();
  if (!cacheDir) return base::fail(cacheDir.error());
  // The cache folder is created when missing, using the mode from utils.
  if (auto s = base::makeDirs(*cacheDir, utils::kDirMode); !s)
    return base::fail(base::errorf("failed to get cache dir: %v", s.error()));
  // Folders that checks killed on the way left behind go first.
  auto work = base::makeTemporaryDir(base::joinPath(*cacheDir, "check"));
  if (!work) return base::fail(work.error());
  // From here on the work folder is recorded, so the destructor removes it on every early return
  // below.
  tempDataDir_ = *work;

  // The engine setting selects both the verifier and the decoder; an error reading it ends the
  // run.
  auto engine = settings::ApkEngine();
  if (!engine) return base::fail(engine.error());
  // The signatures are read while the APK is decoded and the build server answers.
  if (auto verifier = newVerifier(); verifier) {
    // When newVerifier fails, verifier_ stays null and E3 creates its own verifier later.
    verifier_ = std::move(*verifier);
    verifier_->Prepare(options.Artifact);
  }
  // The native decoder keeps its index of the framework's resources in the cache folder.
  const settings::ApkReadLimits limits = settings::ApkLimits();
  auto decoder = *engine == "java"
                     ? apktool::New(limits.EntryBytes, limits.UnpackedBytes)
                     : apktool::NewNative(std::string(apktool::kFrameworkResApk), *cacheDir, limits.EntryBytes);
  if (!decoder) return base::fail(base::errorf("failed to initialize apktool: %v", decoder.error()));
  // A decode can fail in two ways: an error status, or a result whose Success is false and whose
  // Errors are joined with "; " into the message.
  auto [decoded, decodeStatus] = (*decoder)->Decode(options.Artifact, tempDataDir_, /*force=*/true);
  if (!decodeStatus) return base::fail(base::errorf("apk decode failed: %v", decodeStatus.error()));
  if (!decoded || !decoded->Success)
    return base::fail(base::errorf("apk decode failed: %v", decoded ? joined(decoded->Errors, "; ") : std::string()));
  apkResult_ = *decoded;

  // The SDK levels come from the decode result rather than from the written manifest, which the
  // native decoder writes without <uses-sdk>.
  auto manifestChecker = manifest::NewCheckerManifestProcesser(
      {apkResult_->ManifestPath, apkResult_->MinSdkVersion, apkResult_->TargetSdkVersion});
  if (!manifestChecker) return base::fail(base::errorf("manifest init failed: %w", manifestChecker.error()));
  manifestCheck_ = std::make_unique<manifest::CheckerManifestProcesser>(std::move(*manifestChecker));
  dexCheck_ = std::make_unique<dex::CheckerDexProcessor>(dex::NewCheckDexProcessor(apkResult_->OutputDir));
  // The code checker looks up packages from the decode result, because the native decoder writes
  // no smali tree.
  dexCheck_->CodePackages = apkResult_->CodePackages;

  // The status is ignored: a failed mandatory check only stops the catalogue, and the partial
  // results are still reported. The verdict comes from outputResults.
  auto [results, ignored] = executeChecks(options);
  (void)Cleanup();
  return outputResults(results.Errors, results.Warnings, startTime, options);
}

// Always-run rows ignore the disabled lists and the domain. Per-domain rows are skipped when their
// code is disabled for their level or the distro lacks their domain; for example, E13 runs only
// for distros listing "oppo". Every result that runs is kept, passed or not. An error from an
// always-run row returns the results gathered so far, while errors from per-domain rows do not
// stop the loop.
std::pair<CheckResults, Status> CheckerProcesser::executeChecks(const CheckOptions& options) {
  CheckResults results;
  const std::set<std::string> disabledErrors(options.NoErrors.begin(), options.NoErrors.end());
  const std::set<std::string> disabledWarnings(options.NoWarnings.begin(), options.NoWarnings.end());
  for (const CheckRow& row : kCheckRows) {
    const std::string code(row.code);
    if (row.runs == kForDomain) {
      const auto& disabled = row.level == kError ? disabledErrors : disabledWarnings;
      if (disabled.contains(code) || !HasDomain(std::string(row.domain))) continue;
    }
    auto [result, status] = row.handler(*this, preset(row), options);
    (row.level == kError ? results.Errors : results.Warnings).push_back(std::move(result));
    if (row.runs == kAlways && !status)
      return {results, base::fail(base::errorf("%s check failed: %w", code, status.error()))};
  }
  return {results, Status()};
}

Status CheckerProcesser::outputResults(const std::vector<CheckResult>& errors, const std::vector<CheckResult>& warnings,
                                       std::int64_t startTime, const CheckOptions& options) const {
  // Counts the failed results in a list.
  auto failed = [](const std::vector<CheckResult>& list) {
    return static_cast<std::int64_t>(std::count_if(list.begin(), list.end(), [](const auto& r) { return !r.Passed; }));
  };
  check_reportor::CheckReportData report;
  report.GameId = cfg_.GameId;
  if (distro_) {
    report.Platform = distro_->Platform;
    report.Distro = distro_->Name;
    report.Variant = distro_->VariantMode;
  }
  if (veltoJson_) {
    // A missing key gives an empty version string.
    auto param = [&](const char* key) {
      auto it = veltoJson_->Parameters.find(key);
      return it == veltoJson_->Parameters.end() ? std::string() : it->second;
    };
    report.SdkVersion.Android = param("sdk_android_version");
    report.SdkVersion.Unity = param("sdk_unity_version");
  }
  report.Artifact = options.Artifact;
  report.StartTime = startTime;
  report.EndTime = std::time(nullptr);
  report.ErrorsCount = failed(errors);
  report.WarningsCount = failed(warnings);
  // Passes with no failed errors and, under --strict, no failed warnings as well. For example, 0
  // errors and 2 warnings pass without --strict and fail with it.
  report.CheckPassed = report.ErrorsCount == 0 && !(options.Strict && report.WarningsCount > 0);
  // The totals count the checks that ran, not the catalogue size.
  report.TotalErrorChecks = static_cast<std::int32_t>(errors.size());
  report.TotalWarningChecks = static_cast<std::int32_t>(warnings.size());
  report.Errors = errors;
  report.Warnings = warnings;
  // Report writes to the stream set by setReportOutput, or to standard output; its status is this
  // run's verdict.
  return check_reportor::Report(options.Output, options.Verbose, report, reportOut_ ? *reportOut_ : std::cout,
                                std::cerr);
}

// Sets the distro, keystore and domain set only after the provider setup, the keystore fetch and
// the distro lookup have all succeeded, so a failure leaves the earlier state untouched. The
// keystore is fetched into the run's work folder.
Status CheckerProcesser::GetDistro(const std::string& distroName) {
  // The distro's build data is fetched into a folder of its own, removed before this returns.
  auto temp = utils::TempDir::Create();
  if (!temp) return base::fail(temp.error());
  auto dataProvider = provider::NewDataProvider(temp->path(), cfg_);
  if (!dataProvider) return base::fail(dataProvider.error());
  VELTO_TRY(dataProvider->Setup({distroName}));
  auto keyStore = dataProvider->GetKeystoreConfig(tempDataDir_);
  if (!keyStore) return base::fail(keyStore.error());
  std::optional<provider::Distro> found;
  if (auto s = dataProvider->IterateDistro({distroName},
                                           [&](const provider::Distro& d) -> Status {
                                             // If the callback runs more than once, the last
                                             // distro it gets is kept.
                                             found = d;
                                             return {};
                                           });
      !s)
    return s;
  if (!found) return base::fail("received nil distro configuration");
  distro_ = std::move(found);
  keyStoreConfig_ = std::move(*keyStore);
  domainMap_ = std::set<std::string>(distro_->Domains.begin(), distro_->Domains.end());
  domainMapBuilt_ = true;
  return {};
}

// Drops "game" and "thinking_data" from the distro's list only, after the "upush" expansion. Both
// lists are then sorted and compared, duplicates included. For example, distro {"game","qq","sdk"}
// and file {"sdk","qq"} are equal.
bool unorderedEqualDomain(const std::vector<std::string>& distroDomains, const std::vector<std::string>& fileDomains) {
  std::vector<std::string> expected = distroDomains;
  if (std::find(expected.begin(), expected.end(), "upush") != expected.end()) expected = replaceUPush(expected);
  std::erase_if(expected, [](const std::string& d) { return d == "game" || d == "thinking_data"; });
  std::vector<std::string> actual = fileDomains;
  std::sort(expected.begin(), expected.end());
  std::sort(actual.begin(), actual.end());
  return expected == actual;
}

// A missing entry is not an error: it gives nullopt, which E1 reports as not found.
base::Result<std::optional<std::string>> readVeltoSDKJson(const std::string& apkPath, std::uint64_t limit) {
  auto archive = base::apk::ZipArchive::open(apkPath);
  if (!archive) return base::fail(archive.error());
  constexpr std::string_view kEntry = "assets/VeltoSDK.json";
  auto index = archive->Directory.find(kEntry);
  if (!index) return std::optional<std::string>();
  // Checked against the size the archive records, before anything is inflated; the read below is
  // bounded by the same limit.
  if (const std::uint64_t size = archive->Directory.Entries[*index].UncompressedSize; size > limit)
    return base::fail(
        base::sprintf("%s holds %d bytes, more than the %d that VELTO_APK_MAX_JSON_BYTES allows", kEntry, size, limit));
  auto text = archive->contents().read(*index, kEntry, limit);
  if (!text) return base::fail(text.error());
  return std::optional(std::move(*text));
}

// E1 always runs. failWith puts the message in the result and returns it as the error too, so any
// failure here ends the catalogue after E1.
CheckReturn checkVeltoSDKJson(CheckerProcesser& runner, CheckResult result, const CheckOptions& options) {
  auto failWith = [&](std::string message) -> CheckReturn {
    result.DeveloperMessage = message;
    return {result, base::fail(std::move(message))};
  };
  // Without a decode result the check reports the file as not found.
  if (!runner.apkResult_) return failWith("VeltoSDK.json not found in assets directory");
  auto text = readVeltoSDKJson(options.Artifact, settings::ApkLimits().JsonBytes);
  if (!text) return failWith(base::sprintf("Failed to read VeltoSDK.json: %v", text.error()));
  if (!*text) return failWith("VeltoSDK.json not found in assets directory");

  auto json = base::parseJson(**text);
  ApkVeltoSDKJson file;
  // Each member is read only while the steps before it succeeded, so the first problem is the one
  // reported.
  Status decoded = json ? base::expectObject(*json, "VeltoSDK.json") : Status(base::fail(json.error()));
  if (decoded) decoded = base::readMember(*json, "distro", file.DistroName);
  if (decoded) decoded = base::readMember(*json, "variant_mode", file.VariantMode);
  if (decoded) decoded = base::readMember(*json, "domains", file.Domains);
  if (decoded) decoded = base::readMember(*json, "parameters", file.Parameters);
  if (!decoded) return failWith(base::sprintf("Invalid VeltoSDK.json format: %v", decoded.error()));
  // Stored at once, so that the report's SDK versions come from the file whatever follows.
  runner.veltoJson_ = file;
  // An empty distro name would leave nothing to fetch the build data for.
  if (file.DistroName.empty()) return failWith("Missing distro field in VeltoSDK.json");

  // Fills the runner's distro, keystore and domains; the later per-domain checks depend on it.
  if (auto s = runner.GetDistro(file.DistroName); !s)
    return failWith(base::sprintf("Failed to Get Distro Parameters configuration: %v", s.error()));
  const provider::Distro& distro = *runner.distro_;

  std::vector<std::string> mismatches;
  // The provider's distro name may differ from the name that was asked for.
  if (distro.Name != file.DistroName)
    mismatches.push_back(base::sprintf("Expecting distro %q, got %q", distro.Name, file.DistroName));
  if (!unorderedEqualDomain(distro.Domains, file.Domains))
    mismatches.push_back(base::sprintf("Expecting domains %v, got %v", distro.Domains, file.Domains));
  std::vector<std::string> redundant, missing;
  // A file key the distro lacks is redundant, and a shared key with a different value is a
  // mismatch. Keys the distro has but the file lacks are missing. For example, distro {a:1,b:2}
  // and file {a:3,c:4} give redundant [c], missing [b] and a mismatch for a.
  for (const auto& [key, value] : file.Parameters) {
    auto it = distro.Parameters.find(key);
    if (it == distro.Parameters.end())
      redundant.push_back(key);
    else if (it->second != value)
      mismatches.push_back(base::sprintf("Expecting %s %q, got %q", key, it->second, value));
  }
  for (const auto& [key, _] : distro.Parameters) {
    if (!file.Parameters.contains(key)) missing.push_back(key);
  }
  // The lines go in this order: redundant, missing, then the distro, domain and value mismatches.
  // Keys appear in sorted map order.
  std::vector<std::string> lines;
  if (!redundant.empty()) lines.push_back("Redundant parameters exist: [" + joined(redundant, ", ") + "]");
  if (!missing.empty()) lines.push_back("Missing parameters exist: [" + joined(missing, ", ") + "]");
  lines.insert(lines.end(), mismatches.begin(), mismatches.end());
  if (!lines.empty()) return failWith(joined(lines, "\n"));
  result.Passed = true;
  return {result, Status()};
}

// E26: both keys must be present and non-empty. Without VeltoSDK.json both are missing; a product
// code with an empty key lists only quicksdk_android_product_key.
CheckReturn checkQuickSDKChannelConfig(CheckerProcesser& runner, CheckResult result, const CheckOptions&) {
  static const std::map<std::string, std::string> none;
  const auto& params = runner.veltoJson() ? runner.veltoJson()->Parameters : none;
  std::vector<std::string> missing;
  for (const char* key : {"quicksdk_android_product_code", "quicksdk_android_product_key"}) {
    auto it = params.find(key);
    if (it == params.end() || it->second.empty()) missing.push_back(key);
  }
  if (!missing.empty()) {
    result.DeveloperMessage = "QuickSDK parameters not configured in VeltoSDK.json: " + joined(missing, ", ");
    return {result, base::fail(result.DeveloperMessage)};
  }
  result.Passed = true;
  return {result, Status()};
}

}  // namespace velto::android::checker
