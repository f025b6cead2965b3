// The Android artifact check: decodes an APK, learns its distro from its VeltoSDK.json, fetches that distro's build
// data and runs the check catalogue E1 to E26 in order, then reports.
#pragma once

#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "core/android/checker/apksigner/apksigner.hpp"
#include "core/android/checker/apktool/apktool.hpp"
#include "core/android/checker/dex/dex.hpp"
#include "core/android/checker/manifest/manifest_checker.hpp"
#include "core/android/provider/data_provider.hpp"
#include "core/check_reportor/reportor.hpp"
#include "core/config/config.hpp"

namespace velto::android::checker {

using check_reportor::CheckResult;

// The options of one check run.
struct CheckOptions {
  std::string Artifact;                 // --artifact: path of the APK
  std::string Output = "text";          // --output: "json" selects the JSON report
  bool Verbose = false;                 // --verbose: list passed checks too
  bool Strict = false;                  // --strict: failed warnings also fail the run
  std::vector<std::string> NoErrors;    // --no-errors: codes to skip (E4 to E26)
  std::vector<std::string> NoWarnings;  // --no-warnings: kept; the Android catalogue has no warnings
};

// The error codes of the catalogue: E1 to E3 always run, E4 to E26 can be skipped.
check_reportor::ErrorCodes ErrorCodes();

// The SDK config file as read back from the APK's assets.
struct ApkVeltoSDKJson {
  std::string DistroName;                         // distro
  std::string VariantMode;                        // variant_mode
  std::vector<std::string> Domains;               // domains
  std::map<std::string, std::string> Parameters;  // parameters
};

// What a check operation gives back: its result (also when it failed) and the error that ended it.
using CheckReturn = std::pair<CheckResult, base::Status>;

class CheckerProcesser;
// A check operation: given the runner, a copy of its catalogue result and the options.
using CheckFunc = std::function<CheckReturn(CheckerProcesser&, CheckResult, const CheckOptions&)>;

// One catalogue entry: the domain a check belongs to, its operation and its preset result.
struct CheckDefinition {
  std::string Domanin;
  CheckFunc Handler;
  CheckResult Result;
};

// The results of a run by level, each in run order.
struct CheckResults {
  std::vector<CheckResult> Errors;
  std::vector<CheckResult> Warnings;
};

// The catalogue, by code ("E1" to "E26").
const std::map<std::string, CheckDefinition>& checkRegistry();
// The optional checks in the order they run.
const std::vector<std::string>& checksOrder();

// The state of one check run, filled step by step.
class CheckerProcesser {
 public:
  explicit CheckerProcesser(config::Config cfg) : cfg_(std::move(cfg)) {}
  ~CheckerProcesser();
  CheckerProcesser(const CheckerProcesser&) = delete;
  CheckerProcesser& operator=(const CheckerProcesser&) = delete;

  // One whole run; returns the report's verdict error or a setup error.
  base::Status RunCheck(const CheckOptions& options);
  // Fetches the distro's build data and the game's keystore; fills the distro, keystore and domain map.
  base::Status GetDistro(const std::string& distroName);
  // True when the distro lists the domain; false before the distro is known.
  bool HasDomain(const std::string& domain) const;
  // Removes the work folder, when there is one.
  base::Status Cleanup();

  // The state the checks read.
  const std::optional<provider::Distro>& distro() const { return distro_; }
  const std::optional<ApkVeltoSDKJson>& veltoJson() const { return veltoJson_; }
  const std::optional<apktool::ApktoolResult>& apkResult() const { return apkResult_; }
  const std::optional<provider::KeyStoreConfig>& keyStoreConfig() const { return keyStoreConfig_; }
  const std::set<std::string>& domainMap() const { return domainMap_; }
  manifest::CheckerManifestProcesser* manifestCheck() { return manifestCheck_.get(); }
  dex::CheckerDexProcessor* dexCheck() { return dexCheck_.get(); }
  // The signature verifier of this run (prepared on the artifact when the run started); nullptr before.
  apksigner::Apksigner* verifier() { return verifier_.get(); }

  // Where the report goes: standard output unless set (the JSON report must be alone on its stream).
  void setReportOutput(std::ostream& out) { reportOut_ = &out; }

  // Test seams: the state a check reads, set directly.
  void setVeltoJson(ApkVeltoSDKJson json) { veltoJson_ = std::move(json); }
  void setApkResult(apktool::ApktoolResult result) { apkResult_ = std::move(result); }

 private:
  friend CheckReturn checkVeltoSDKJson(CheckerProcesser&, CheckResult, const CheckOptions&);

  // Runs the catalogue in order; the error is set when a mandatory check failed (and ended the run).
  std::pair<CheckResults, base::Status> executeChecks(const CheckOptions& options);
  // Assembles the report and prints it; returns the verdict error.
  base::Status outputResults(const std::vector<CheckResult>& errors, const std::vector<CheckResult>& warnings,
                             std::int64_t startTime, const CheckOptions& options) const;

  config::Config cfg_;
  std::unique_ptr<apksigner::Apksigner> verifier_;
  std::unique_ptr<manifest::CheckerManifestProcesser> manifestCheck_;
  std::unique_ptr<dex::CheckerDexProcessor> dexCheck_;
  std::string tempDataDir_;
  std::optional<provider::Distro> distro_;
  std::optional<apktool::ApktoolResult> apkResult_;
  std::optional<provider::KeyStoreConfig> keyStoreConfig_;
  std::optional<ApkVeltoSDKJson> veltoJson_;
  std::set<std::string> domainMap_;
  bool domainMapBuilt_ = false;
  std::ostream* reportOut_ = nullptr;
};

// The APK's assets/VeltoSDK.json, read into memory straight from the archive (never unpacked to disk); nullopt when
// the APK has none. One recorded as larger than `limit` bytes is refused before anything is read, and one whose
// data is longer than it records fails as it is inflated.
base::Result<std::optional<std::string>> readVeltoSDKJson(const std::string& apkPath, std::uint64_t limit);
// E1: the APK's VeltoSDK.json agrees with its distro's build data; establishes the distro of the run.
CheckReturn checkVeltoSDKJson(CheckerProcesser& runner, CheckResult result, const CheckOptions& options);
// E26: the QuickSDK product code and key are in VeltoSDK.json.
CheckReturn checkQuickSDKChannelConfig(CheckerProcesser& runner, CheckResult result, const CheckOptions& options);
// True when the distro's domains (with the push expansion of setup, without "game" and "thinking_data") and the
// file's domains are the same list once sorted.
bool unorderedEqualDomain(const std::vector<std::string>& distroDomains, const std::vector<std::string>& fileDomains);

// The user's cache folder joined with "VeltoSDK".
base::Result<std::string> getCacheDir();

}  // namespace velto::android::checker
