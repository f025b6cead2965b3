// The checks of an APK's decoded AndroidManifest.xml: package name, SDK levels, dangerous permissions, package
// visibility of partner apps, and the channel parameters that the distribution channels need in the manifest.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "core/check_reportor/reportor.hpp"

namespace pugi {
class xml_document;
}

namespace velto::android::checker::manifest {

using check_reportor::CheckResult;

// What the manifest checker is made from: the decoded manifest and the SDK levels the decoder read.
struct AndroidManifestRequest {
  std::string ManifestPath;
  int MinSdkVersion = 0;
  int TargetSdkVersion = 0;
};

// One uses-permission entry.
struct Permission {
  std::string Name;
  int MaxSdkVersion = 0;  // 0 when absent or not a decimal number
};

// One meta-data entry.
struct MetaData {
  std::string Name;
  std::string Value;
};

// One data entry of an intent filter.
struct Data {
  std::string Scheme;
  std::string Host;
};

// The merged intent filters of one activity.
struct IntentFilter {
  std::vector<std::string> Actions;
  std::vector<std::string> Categories;
  std::vector<manifest::Data> Data;
};

// One activity of the application (aliases are not read).
struct Activity {
  std::string Name;
  bool Exported = false;  // true only for exported="true"
  std::vector<manifest::MetaData> MetaData;
  std::optional<manifest::IntentFilter> IntentFilter;  // absent when the activity has no intent-filter
};

// The manifest's queries.
struct Query {
  std::vector<std::string> Packages;  // the non-empty names of the package entries, in order
  std::vector<std::string> Intents;   // the non-empty action attributes of the intent entries
};

// The parts of a decoded manifest that the checks read.
struct AndroidManifest {
  std::shared_ptr<pugi::xml_document> doc;  // the parsed manifest
  std::string PackageName;
  int MinSdkVersion = 0;
  int TargetSdkVersion = 0;
  std::vector<Permission> Permissions;
  std::vector<Activity> Activities;
  std::vector<manifest::MetaData> MetaData;  // the application's meta-data
  Query Queries;
};

// Permissions that a distro's APK must not ask for, in report order.
inline constexpr std::array<std::string_view, 6> DangerousPermissions = {
    "android.permission.WRITE_SETTINGS",         "android.permission.BIND_DEVICE_ADMIN",
    "android.permission.WRITE_SECURE_SETTINGS",  "android.permission.DISABLE_KEYGUARD",
    "android.permission.RECEIVE_BOOT_COMPLETED", "android.permission.REQUEST_IGNORE_BATTERY_OPTIMIZATIONS",
};

// Domains whose distros may ask for dangerous permissions.
inline constexpr std::array<std::string_view, 5> LongTailChannels = {"juefeng", "maowo", "meituo", "4399", "quicksdk"};

// The packages an APK must query to see each partner app.
inline constexpr std::array<std::string_view, 1> WeChatPackages = {"com.tencent.mm"};
inline constexpr std::array<std::string_view, 1> XHSPackages = {"com.xingin.xhs"};
inline constexpr std::array<std::string_view, 2> WeiboPackages = {"com.sina.weibo", "com.sina.weibog3"};
inline constexpr std::array<std::string_view, 3> QQPackages = {"com.tencent.mobileqq", "com.tencent.tim",
                                                               "com.tencent.minihd.qq"};
inline constexpr std::array<std::string_view, 3> DouyinPackages = {
    "com.ss.android.ugc.aweme", "com.ss.android.ugc.aweme.lite", "com.ss.android.ugc.live"};
inline constexpr std::array<std::string_view, 1> AlipayPackages = {"com.eg.android.AlipayGphone"};

// What a check operation gives back: its result copy (Passed set, the message replaced where the check says) and
// the error that describes what was missing or differed (success when the check passed). Only E2's error stops
// the run; the others are not shown to the user.
struct CheckOutcome {
  CheckResult Result;
  base::Status Status;
};

// The distro's build-server parameters, by key.
using Parameters = std::map<std::string, std::string>;
// Required meta-data names with their expected values, in the order they are compared.
using RequiredMetaData = std::vector<std::pair<std::string, std::string>>;

// Reads the manifest. Errors: "E1: failed to parse manifest - %w", "E1: manifest element not found",
// "E1: application element not found".
base::Result<AndroidManifest> NewAndroidManifest(const AndroidManifestRequest& request);

// The manifest checks of one run; each Check* takes a copy of its catalogue result.
class CheckerManifestProcesser {
 public:
  explicit CheckerManifestProcesser(AndroidManifest manifest) : manifest_(std::move(manifest)) {}

  // The manifest the checks read.
  const AndroidManifest& manifest() const { return manifest_; }

  // E2: the package equals the distro's bundle ID; else "Expecting bundle_id %q, got %q" and an error.
  CheckOutcome CheckPackageName(CheckResult result, const std::string& bundleId) const;
  // E4: minSdkVersion is at least 23.
  CheckOutcome CheckMinSdkVersion(CheckResult result) const;
  // E5: targetSdkVersion is at most 33.
  CheckOutcome CheckTargetSdkVersion(CheckResult result) const;
  // E6: no dangerous permission unless a domain is a long-tail channel; a failure appends the found permissions,
  // one per line, to the catalogue message.
  CheckOutcome CheckDangerousPermissions(CheckResult result, const std::set<std::string>& domains) const;

  // E7 to E12: every package of the partner's list is queried.
  CheckOutcome CheckWeChatVisibility(CheckResult result) const;
  CheckOutcome CheckXHSVisibility(CheckResult result) const;
  CheckOutcome CheckWeiboVisibility(CheckResult result) const;
  CheckOutcome CheckQQVisibility(CheckResult result) const;
  CheckOutcome CheckDouyinVisibility(CheckResult result) const;
  CheckOutcome CheckAlipayVisibility(CheckResult result) const;

  // E13: meta-data app_key contains oppo_app_key.
  CheckOutcome CheckOPPOChannelConfig(CheckResult result, const Parameters& parameters) const;
  // E14: meta-data vivoUnionAppId equals vivo_app_id.
  CheckOutcome CheckVIVOChannelConfig(CheckResult result, const Parameters& parameters) const;
  // E15: miGameAppId and miGameAppKey equal "mi_" + xiaomi_app_id and "mi_" + xiaomi_app_key.
  CheckOutcome CheckXiaomiChannelConfig(CheckResult result, const Parameters& parameters) const;
  // E16: the Honor IAP app ID and CP ID meta-data contain honor_app_id and honor_developer_id.
  CheckOutcome CheckHonorChannelConfig(CheckResult result, const Parameters& parameters) const;
  // E17: the exported QQ and WeChat entry activities carry "tencent" + the QQ app ID and the WeChat app ID.
  CheckOutcome CheckYingyongbaoChannelConfig(CheckResult result, const Parameters& parameters) const;
  // E18: the exported UC pull-up activity carries "ng" + uc_game_id.
  CheckOutcome CheckUCChannelConfig(CheckResult result, const Parameters& parameters) const;
  // E19: LD_GAME_ID, CHANNEL_ID and SUN_CHANNEL_ID contain the Leidian parameters.
  CheckOutcome CheckLeidianChannelConfig(CheckResult result, const Parameters& parameters) const;
  // E20: the HuoUnion meta-data contain the MaoWo parameters.
  CheckOutcome CheckMaowoChannelConfig(CheckResult result, const Parameters& parameters) const;
  // E21: lenovo.open.appid and lenovo:channel contain lenovo_open_appid.
  CheckOutcome CheckLenovoChannelConfig(CheckResult result, const Parameters& parameters) const;
  // E22: JF_APPID and JF_APPKEY equal the Juefeng parameters.
  CheckOutcome CheckJuefengChannelConfig(CheckResult result, const Parameters& parameters) const;
  // E23: beemix_appid and beemix_appkey equal the Meituo parameters.
  CheckOutcome CheckMeituoChannelConfig(CheckResult result, const Parameters& parameters) const;

 private:
  AndroidManifest manifest_;
};

// Reads the manifest into a checker (the errors of NewAndroidManifest).
base::Result<CheckerManifestProcesser> NewCheckerManifestProcesser(const AndroidManifestRequest& request);

// Passed when every required package is among the queried ones; `label` ("WeChat", ...) names the partner in
// the error.
CheckOutcome checkPackageVisibility(const std::vector<std::string>& queried, std::span<const std::string_view> required,
                                    std::string_view label, CheckResult result);

// Compares the application's meta-data with the required names and values (the first entry of a name counts;
// with `containsValue` its value must contain the expected one, else equal it). Success when nothing is missing
// or differs; else an error naming `label` and every missing or differing name.
base::Status checkMetaData(const std::vector<MetaData>& metaData, const RequiredMetaData& required,
                           std::string_view label, bool containsValue);

// Scans the activities named `name` in order: the first unexported one answers false, an exported one whose
// intent filter has a data entry with exactly `scheme` answers true; false when neither is met.
bool checkActivityDataScheme(const std::vector<Activity>& activities, std::string_view name, std::string_view scheme);

// True when `list` holds `item`.
bool contains(std::span<const std::string> list, std::string_view item);

}  // namespace velto::android::checker::manifest
