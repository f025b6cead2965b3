/*
 * Reads Info.plist whole and decodes it as a dictionary kept in PlistChecker. Each Check method
 * answers from lookups in that dictionary and returns a result tagged with its catalogue entry.
 */
#include "core/ios/checker/plist_checker.hpp"

#include <set>

#include "base/file.hpp"

namespace velto::ios::checker {

base::Result<PlistChecker> NewPlistChecker(const std::string& path) {
  auto bytes = base::readFile(path);
  if (!bytes) return base::fail(base::errorf("failed to open Info.plist: %v", bytes.error()));
  auto plist = base::apple::decodePlistDictionary(*bytes);
  if (!plist) return base::fail(base::errorf("failed to decode Info.plist: %v", plist.error()));
  return PlistChecker{std::move(*plist)};
}

check_reportor::CheckResult PlistChecker::CheckBundleID(const std::string& bundleId) const {
  const base::apple::PlistValue* value = PlistFileData.find("CFBundleIdentifier");
  // A key that is present but holds a non-string value fails with the same "Unable to find"
  // message as an absent key.
  if (!value || !value->string())
    return failedResult(ErrBundleId, "Unable to find \"CFBundleIdentifier\" in Info.plist");
  if (*value->string() == bundleId) return passedResult(ErrBundleId);
  return failedResult(ErrBundleId, base::sprintf("Expecting bundle_id \"%s\", got \"%s\"", bundleId, *value->string()));
}

CheckResult PlistChecker::CheckPermission(const std::string& key, const CheckItem& item) const {
  check_reportor::CheckResult result =
      PlistFileData.find(key) ? passedResult(item)
                              : failedResult(item, base::sprintf("Unable to find \"%s\" in Info.plist", key));
  // The single item result is repackaged into the unqualified CheckResult, copying its Passed flag
  // and holding it as the only entry.
  return CheckResult{result.Passed, {result}, {}};
}

check_reportor::CheckResult PlistChecker::CheckScheme(std::span<const std::string_view> schemes,
                                                      const CheckItem& item) const {
  const base::apple::PlistValue* value = PlistFileData.find("LSApplicationQueriesSchemes");
  if (!value) return failedResult(item, "Unable to find \"LSApplicationQueriesSchemes\" in Info.plist");
  if (!value->array()) return failedResult(item, "\"LSApplicationQueriesSchemes\" is not a valid array");
  // std::less<> lets the string_view schemes be looked up without building strings; array entries
  // that are not strings are ignored.
  std::set<std::string, std::less<>> declared;
  for (const auto& entry : *value->array())
    if (const std::string* s = entry.string()) declared.insert(*s);
  // The order of schemes decides which missing one is reported; only the first missing scheme is
  // named.
  for (const auto& scheme : schemes) {
    if (!declared.contains(scheme))
      return failedResult(item, base::sprintf("Missing scheme \"%s\" in LSApplicationQueriesSchemes", scheme));
  }
  return passedResult(item);
}

}  // namespace velto::ios::checker
