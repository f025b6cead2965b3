// The iOS SDK: its download and the entries that belong to each domain.
#pragma once

#include <map>
#include <string>

#include "base/error.hpp"
#include "core/sdk_download/downloader.hpp"

namespace velto::ios::assembler {

// The SDK's main framework, which every distro gets.
inline constexpr const char* kMainFramework = "VeltoSDK.xcframework";
// The Douyin UG sub-module, copied for Douyin distros whose UG allow-list names the App Store.
inline constexpr const char* kDouyinUGFolder = "VeltoSDKDouyinUG";

// The SDK entry of each domain: an ".xcframework", or a folder holding several frameworks and bundles.
const std::map<std::string, std::string>& domainsXCFrameworksMap();

// The SDK entries as the project setup links them, relative to the project folder: each domain's entry below
// VeltoSDK/, plus the main framework ("sdk") and the Douyin UG sub-module ("douyin_ug", which the setup selects for
// Douyin distros whose allow-list names the App Store).
const std::map<std::string, std::string>& projectFrameworkPaths();

// The "SDK" downloader of a version: <release>/velto-sdk-ios/<version>/velto-sdk-ios_<version>.zip and the
// SHA256SUMS beside it, cached in <velto home>/sdk/ios and extracted into <velto home>/sdk/ios/<version>; `force`
// discards the cached archive and extraction first.
base::Result<sdk_download::Downloader> NewSdkDownloader(const std::string& releaseUrl, const std::string& version,
                                                        bool force);

}  // namespace velto::ios::assembler
