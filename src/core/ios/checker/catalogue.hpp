// The catalogue of the IPA check: codes E1 to E17 (a numbering of its own, unrelated to the Android codes), their
// titles, and the query-scheme lists that iOS setup writes into Info.plist.
#pragma once

#include <string>
#include <vector>

#include "core/check_reportor/reportor.hpp"

namespace velto::ios::checker {

// One catalogue entry.
struct CheckItem {
  const char* CheckId;
  const char* CheckName;
};

inline constexpr CheckItem ErrVeltoSDKFile{"E1", "VeltoSDK.json 文件错误"};
inline constexpr CheckItem ErrBundleId{"E2", "包名错误"};
inline constexpr CheckItem ErrSigning{"E3", "签名密钥错误"};
inline constexpr CheckItem ErrCameraPermission{"E4", "缺少相机权限 NSCameraUsageDescription"};
inline constexpr CheckItem ErrMicrophonePermission{"E5", "缺少麦克风权限 NSMicrophoneUsageDescription"};
inline constexpr CheckItem ErrPhotoPermission{"E6", "缺少相册权限 NSPhotoLibraryUsageDescription"};
inline constexpr CheckItem ErrTrackingPermission{"E7", "缺少设备追踪权限 NSUserTrackingUsageDescription"};
inline constexpr CheckItem ErrSchemeWeixin{"E8", "LSApplicationQueriesSchemes 缺少 weixin"};
inline constexpr CheckItem ErrSchemeWeixinSdk{"E9", "LSApplicationQueriesSchemes 缺少微信相关参数"};
inline constexpr CheckItem ErrSchemeDouyin{"E10", "LSApplicationQueriesSchemes 缺少抖音相关参数"};
inline constexpr CheckItem ErrSchemeXhs{"E11", "LSApplicationQueriesSchemes 缺少 xhsdiscover"};
inline constexpr CheckItem ErrSchemeWeibo{"E12", "LSApplicationQueriesSchemes 缺少微博相关参数"};
inline constexpr CheckItem ErrSchemeQQ{"E13", "LSApplicationQueriesSchemes 缺少 QQ 参数"};
inline constexpr CheckItem ErrCapabilityAssociatedDomains{"E14", "缺少 Associated Domains Entitlement"};
inline constexpr CheckItem ErrCapabilitySignInWithApple{"E15", "缺少 Sign in with Apple Entitlement"};
inline constexpr CheckItem ErrCapabilityPush{"E16", "缺少 APS Environment Entitlement"};
inline constexpr CheckItem ErrUOPConfig{"E17", "UOPSDKConfig.json 的配置不符合预期"};

// The query schemes each scheme check requires, in the order they are looked for.
inline const std::vector<std::string> SchemesWeixin = {"weixin"};
inline const std::vector<std::string> SchemesWeixinSDK = {"weixin", "weixinULAPI", "weixinURLParamsAPI"};
inline const std::vector<std::string> SchemesDouyin = {"douyinliteopensdk", "douyinsharesdk", "snssdk1128",
                                                       "douyinopensdk"};
inline const std::vector<std::string> SchemesXhs = {"xhsdiscover"};
inline const std::vector<std::string> SchemesWeibo = {"sinaweibo", "weibosdk", "weibosdk2.5", "weibosdk3.3"};
inline const std::vector<std::string> SchemesQQ = {"mqq",
                                                   "mqqapi",
                                                   "tim",
                                                   "mqqopensdknopasteboard",
                                                   "mqqopensdknopasteboardios16",
                                                   "mqqopensdkapiV2",
                                                   "mqzone",
                                                   "mqqOpensdkSSoLogin"};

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
