// The app bundle's Info.plist: bundle ID (E2), usage descriptions (E4 to E7) and query schemes (E8 to E13).
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/apple/plist.hpp"
#include "base/error.hpp"
#include "core/check_reportor/reportor.hpp"
#include "core/ios/checker/catalogue.hpp"

namespace velto::ios::checker {

// The reader of Info.plist.
struct PlistChecker {
  base::apple::PlistValue PlistFileData;  // the decoded dictionary

  // E2: "CFBundleIdentifier" is a string equal to the distro's bundle ID.
  check_reportor::CheckResult CheckBundleID(const std::string& bundleId) const;
  // E4 to E7: the key is present, with any value.
  CheckResult CheckPermission(const std::string& key, const CheckItem& item) const;
  // E8 to E13: "LSApplicationQueriesSchemes" holds every scheme of the list; the first missing one is named.
  check_reportor::CheckResult CheckScheme(std::span<const std::string_view> schemes, const CheckItem& item) const;
};

// Reads and decodes Info.plist in any of its forms. Errors: "failed to open Info.plist: %v", "failed to decode
// Info.plist: %v" (also when its root is not a dictionary).
base::Result<PlistChecker> NewPlistChecker(const std::string& path);

}  // namespace velto::ios::checker
