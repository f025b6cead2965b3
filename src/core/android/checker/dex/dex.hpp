// The code checks (E24, E25): the Java packages present in the decoded smali trees, searched for advertising SDKs
// that some Android stores refuse.
#pragma once

#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.hpp"
#include "core/check_reportor/reportor.hpp"

namespace velto::android::checker::dex {

using check_reportor::CheckResult;

// Domains of the stores for which E24 and E25 scan the code.
inline constexpr std::array<std::string_view, 5> AdPluginCheckChannels = {"xiaomi", "oppo", "vivo", "huawei", "honor"};
// Package names are recorded when they begin with one of these texts.
inline constexpr std::array<std::string_view, 2> PreservedPrefixes = {"com", "cn"};
// The packages E24 and E25 look for.
inline constexpr std::string_view kUnityAdsPackage = "com.unity3d.ads";
inline constexpr std::string_view kGoogleAdsPackage = "com.google.android.gms.ads";

// What a check operation gives back: its result (also when it failed) and the error that ended it (success when
// there was none).
using CheckReturn = std::pair<CheckResult, base::Status>;

// The code-package checker over one decoded APK tree; one per check run.
class CheckerDexProcessor {
 public:
  std::string DecompiledPath;                         // the decoder's output folder
  std::optional<std::set<std::string>> CodePackages;  // dotted package names; absent until loaded (a decoder that
                                                      // reads the code itself hands them over loaded)

  // Walks the decoded tree and records the packages of every folder whose name begins with "smali" (smali,
  // smali_classes2, ...). An error of that walk ends the loading and is returned, and nothing is recorded; an
  // error inside one smali folder ends the scan of that folder only.
  base::Status LoadCodePackages();

  // Check E24 on `result` (a copy of the catalogue entry): fails when the distro is a store's (a domain of
  // AdPluginCheckChannels) and the code holds "com.unity3d.ads". A failed scan returns the copy unpassed with its
  // error. The packages are loaded at most once and shared with CheckGoogleAds.
  CheckReturn CheckUnityAds(CheckResult result, const std::set<std::string>& domains);
  // Check E25, as CheckUnityAds for "com.google.android.gms.ads".
  CheckReturn CheckGoogleAds(CheckResult result, const std::set<std::string>& domains);

 private:
  CheckReturn checkPackage(CheckResult result, const std::set<std::string>& domains, std::string_view package);
};

// A checker over the decoded tree at `decompiledPath`, with no packages loaded yet.
CheckerDexProcessor NewCheckDexProcessor(std::string decompiledPath);

// Adds to `packages` the dotted path, relative to `smaliDir`, of every folder below it that begins with one of
// PreservedPrefixes ("com/unity3d/ads" -> "com.unity3d.ads"). Returns the error that ended the walk, if any;
// what was found until then stays recorded.
base::Status collectPackagesFromSmaliDir(const std::string& smaliDir, std::set<std::string>& packages);

// Adds to `packages` the dotted name of the package folder `folder` ("com/unity3d/ads" -> "com.unity3d.ads") and of
// each folder above it, as a walk of the decoded smali tree would meet them, when they begin with one of
// PreservedPrefixes.
void recordPackageFolders(std::string_view folder, std::set<std::string>& packages);

// True when one of `domains` is in AdPluginCheckChannels.
bool shouldCheckDomain(const std::set<std::string>& domains);

}  // namespace velto::android::checker::dex
