// The catalogue of the IPA check: codes E1 to E17 (a numbering of its own, unrelated to the Android codes) with
// their titles, when each runs, and what the Info.plist checks look for.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/check_reportor/reportor.hpp"

namespace velto::ios::checker {

// The query schemes each scheme check requires, in the order they are looked for; iOS setup writes the same lists
// into Info.plist for the same domains.
inline constexpr std::string_view SchemesWeixin[] = {"weixin"};
inline constexpr std::string_view SchemesWeixinSDK[] = {"weixin", "weixinULAPI", "weixinURLParamsAPI"};
inline constexpr std::string_view SchemesDouyin[] = {"douyinliteopensdk", "douyinsharesdk", "snssdk1128",
                                                     "douyinopensdk"};
inline constexpr std::string_view SchemesXhs[] = {"xhsdiscover"};
inline constexpr std::string_view SchemesWeibo[] = {"sinaweibo", "weibosdk", "weibosdk2.5", "weibosdk3.3"};
inline constexpr std::string_view SchemesQQ[] = {"mqq",
                                                 "mqqapi",
                                                 "tim",
                                                 "mqqopensdknopasteboard",
                                                 "mqqopensdknopasteboardios16",
                                                 "mqqopensdkapiV2",
                                                 "mqzone",
                                                 "mqqOpensdkSSoLogin"};

// Whether --no-errors can skip an entry.
enum class Skip { Never, Allowed };

// One catalogue entry.
struct CheckItem {
  std::string_view CheckId;
  std::string_view CheckName;
  Skip skip;
  // The entry runs when one of these is listed in the bundle's VeltoSDK.json; with none it always runs.
  std::array<std::string_view, 3> domains;
  std::string_view permissionKey;             // usage-description checks: the Info.plist key that must be there
  std::span<const std::string_view> schemes;  // query-scheme checks: the schemes that must be declared
};

// clang-format off
inline constexpr CheckItem ErrVeltoSDKFile               {"E1",  "VeltoSDK.json 文件错误",                          Skip::Never,   {},                                {},                               {}};
inline constexpr CheckItem ErrBundleId                   {"E2",  "包名错误",                                        Skip::Never,   {},                                {},                               {}};
inline constexpr CheckItem ErrSigning                    {"E3",  "签名密钥错误",                                    Skip::Never,   {},                                {},                               {}};
inline constexpr CheckItem ErrCameraPermission           {"E4",  "缺少相机权限 NSCameraUsageDescription",           Skip::Allowed, {},                                "NSCameraUsageDescription",       {}};
inline constexpr CheckItem ErrMicrophonePermission       {"E5",  "缺少麦克风权限 NSMicrophoneUsageDescription",     Skip::Allowed, {},                                "NSMicrophoneUsageDescription",   {}};
inline constexpr CheckItem ErrPhotoPermission            {"E6",  "缺少相册权限 NSPhotoLibraryUsageDescription",     Skip::Allowed, {"douyin_open"},                   "NSPhotoLibraryUsageDescription", {}};
inline constexpr CheckItem ErrTrackingPermission         {"E7",  "缺少设备追踪权限 NSUserTrackingUsageDescription", Skip::Allowed, {"douyin", "topon", "trackingio"}, "NSUserTrackingUsageDescription", {}};
inline constexpr CheckItem ErrSchemeWeixin               {"E8",  "LSApplicationQueriesSchemes 缺少 weixin",         Skip::Allowed, {},                                {},                               SchemesWeixin};
inline constexpr CheckItem ErrSchemeWeixinSdk            {"E9",  "LSApplicationQueriesSchemes 缺少微信相关参数",    Skip::Allowed, {"weixin"},                        {},                               SchemesWeixinSDK};
inline constexpr CheckItem ErrSchemeDouyin               {"E10", "LSApplicationQueriesSchemes 缺少抖音相关参数",    Skip::Allowed, {"douyin_open"},                   {},                               SchemesDouyin};
inline constexpr CheckItem ErrSchemeXhs                  {"E11", "LSApplicationQueriesSchemes 缺少 xhsdiscover",    Skip::Allowed, {"agora"},                         {},                               SchemesXhs};
inline constexpr CheckItem ErrSchemeWeibo                {"E12", "LSApplicationQueriesSchemes 缺少微博相关参数",    Skip::Allowed, {"weibo"},                         {},                               SchemesWeibo};
inline constexpr CheckItem ErrSchemeQQ                   {"E13", "LSApplicationQueriesSchemes 缺少 QQ 参数",        Skip::Allowed, {"qq"},                            {},                               SchemesQQ};
inline constexpr CheckItem ErrCapabilityAssociatedDomains{"E14", "缺少 Associated Domains Entitlement",             Skip::Allowed, {},                                {},                               {}};
inline constexpr CheckItem ErrCapabilitySignInWithApple  {"E15", "缺少 Sign in with Apple Entitlement",             Skip::Allowed, {"sign_in_with_apple"},            {},                               {}};
inline constexpr CheckItem ErrCapabilityPush             {"E16", "缺少 APS Environment Entitlement",                Skip::Allowed, {"upush"},                         {},                               {}};
inline constexpr CheckItem ErrUOPConfig                  {"E17", "UOPSDKConfig.json 的配置不符合预期",              Skip::Allowed, {"douyin"},                        {},                               {}};
// clang-format on

// The catalogue in the order the checks run.
inline constexpr const CheckItem* kCatalogue[] = {
    &ErrVeltoSDKFile,
    &ErrBundleId,
    &ErrSigning,
    &ErrCameraPermission,
    &ErrMicrophonePermission,
    &ErrPhotoPermission,
    &ErrTrackingPermission,
    &ErrSchemeWeixin,
    &ErrSchemeWeixinSdk,
    &ErrSchemeDouyin,
    &ErrSchemeXhs,
    &ErrSchemeWeibo,
    &ErrSchemeQQ,
    &ErrCapabilityAssociatedDomains,
    &ErrCapabilitySignInWithApple,
    &ErrCapabilityPush,
    &ErrUOPConfig,
};

// The codes run E1, E2, ... in catalogue order, and only the first three cannot be skipped.
consteval bool catalogueInOrder() {
  int number = 0;
  for (const CheckItem* item : kCatalogue) {
    ++number;
    std::string_view digits = item->CheckId.substr(1);
    int parsed = 0;
    for (char c : digits) parsed = parsed * 10 + (c - '0');
    if (item->CheckId[0] != 'E' || parsed != number) return false;
    if ((item->skip == Skip::Never) != (number <= 3)) return false;
  }
  return true;
}
static_assert(catalogueInOrder(), "the catalogue must run E1 to E17 in order, with E1 to E3 unskippable");

// The error codes of the catalogue: E1 to E3 always run, E4 to E17 can be skipped.
check_reportor::ErrorCodes ErrorCodes();

// What a check that may hold several results gives back (the report's record is check_reportor::CheckResult).
struct CheckResult {
  bool CheckPassed = true;
  std::vector<check_reportor::CheckResult> Errors;
  std::vector<check_reportor::CheckResult> Warnings;
};

// The message of every passed item check.
inline constexpr const char* kCheckPassed = "Check passed";

// A passed result of the entry.
check_reportor::CheckResult passedResult(const CheckItem& item);
// A failed result of the entry with the message.
check_reportor::CheckResult failedResult(const CheckItem& item, std::string message);

}  // namespace velto::ios::checker
