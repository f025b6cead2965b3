/*
 * Holds the SDK entry of each domain, derives from it the project-relative paths that the Xcode
 * setup links, and builds the downloader for one SDK release. Both maps are function-local
 * statics, built once on their first call. projectFrameworkPaths reads domainsXCFrameworksMap, so
 * it has every domain of that table under VeltoSDK/, plus two further keys.
 */
#include "core/ios/assembler/sdk.hpp"

#include "base/file.hpp"
#include "core/config/config.hpp"

namespace velto::ios::assembler {

// An entry without an extension names a folder. itemsOf in the setup scans such a folder for the
// frameworks and bundles it holds.
const std::map<std::string, std::string>& domainsXCFrameworksMap() {
  static const std::map<std::string, std::string> entries = {
      {"app_store_connect", "VeltoSDKAppStoreConnect.xcframework"},
      {"ostrel_account", "VeltoSDKOstrelAccount.xcframework"},
      {"sentry", "VeltoSDKSentry"},
      {"sign_in_with_apple", "VeltoSDKSignInWithApple.xcframework"},
      {"topon", "VeltoSDKTopOn"},
      {"trackingio", "VeltoSDKTrackingIO.xcframework"},
      {"upush", "VeltoSDKUPush.xcframework"},
      {"bda", "VeltoSDKBDASignal"},
      {"agora", "VeltoSDKAgora.xcframework"},
      {"weixin", "VeltoSDKWeixin.xcframework"},
      {"douyin_open", "VeltoSDKDouyinOpen.xcframework"},
      {"weibo", "VeltoSDKWeibo.xcframework"},
      {"solar_engine", "VeltoSDKSolarEngine.xcframework"},
      {"guest", "VeltoSDKGuest.xcframework"},
      {"douyin", "VeltoSDKDouyin"},
      {"qq", "VeltoSDKQQ.xcframework"},
      {"taptap", "VeltoSDKTapTap"},
      {"gdt", "VeltoSDKGDT.xcframework"},
  };
  return entries;
}

const std::map<std::string, std::string>& projectFrameworkPaths() {
  // Built from the domain table: "upush" becomes "VeltoSDK/VeltoSDKUPush.xcframework". The two
  // extra keys are set after the loop, so they would override a domain of the same name.
  static const std::map<std::string, std::string> paths = [] {
    std::map<std::string, std::string> out;
    for (const auto& [domain, entry] : domainsXCFrameworksMap()) out[domain] = "VeltoSDK/" + entry;
    out["sdk"] = std::string("VeltoSDK/") + kMainFramework;
    out["douyin_ug"] = std::string("VeltoSDK/") + kDouyinUGFolder;
    return out;
  }();
  return paths;
}

base::Result<sdk_download::Downloader> NewSdkDownloader(const std::string& releaseUrl, const std::string& version,
                                                        bool force) {
  // A missing velto home is the only failure here; every other field comes from the arguments.
  auto home = config::GetVeltoDir();
  if (!home) return base::fail(home.error());
  // For releaseUrl R and version 1.2, the archive is R/velto-sdk-ios/1.2/velto-sdk-ios_1.2.zip and
  // the checksums are R/velto-sdk-ios/1.2/SHA256SUMS.
  const std::string release = releaseUrl + "/velto-sdk-ios/" + version;
  sdk_download::Downloader d;
  d.Name = "SDK";
  d.SdkUrl = release + "/velto-sdk-ios_" + version + ".zip";
  d.ChecksumUrl = release + "/SHA256SUMS";
  d.DestDir = base::joinPath(*home, "sdk/ios");
  d.Version = version;
  d.ArchiveExt = ".zip";
  d.Force = force;
  return d;
}

}  // namespace velto::ios::assembler
