/*
 * Opens the executable, parses it as Mach-O and decodes the entitlements of the first image that
 * carries a code signature into a plist dictionary held by MachChecker. The two Check methods then
 * only look up keys in that dictionary, each returning a passed result or a failed one with the
 * reason.
 */
#include "core/ios/checker/mach_checker.hpp"

#include "base/apk/byte_source.hpp"
#include "base/apple/macho.hpp"
#include "core/ios/checker/catalogue.hpp"

namespace velto::ios::checker {

base::Result<MachChecker> NewMachChecker(const std::string& path) {
  auto file = base::apk::FileSource::open(path);
  if (!file) return base::fail(base::errorf("failed to open file: %w", file.error()));
  auto macho = base::apple::readMachFile(**file);
  if (!macho) return base::fail(base::errorf("failed to parse Mach-O file: %w", macho.error()));
  const base::apple::MachImage* signedImage = nullptr;
  // In a fat file the images are scanned in stored order and the first signed one wins; the
  // entitlements of later slices are not read.
  for (const auto& image : macho->Images) {
    if (image.CodeSignature) {
      signedImage = &image;
      break;
    }
  }
  if (!signedImage) return base::fail("code signature not found");
  auto entitlements = base::apple::readEntitlements(**file, *signedImage);
  if (!entitlements) return base::fail(base::errorf("failed to parse entitlements: %w", entitlements.error()));
  // readEntitlements can succeed and still find none; that case is turned into the same "failed to
  // parse entitlements" error as a real parse failure.
  if (!*entitlements)
    return base::fail(
        base::errorf("failed to parse entitlements: %w", base::Error("the code signature carries no entitlements")));
  auto decoded = base::apple::decodePlistDictionary(**entitlements);
  if (!decoded) return base::fail(base::errorf("failed to parse entitlements: %w", decoded.error()));
  return MachChecker{path, std::move(*decoded)};
}

check_reportor::CheckResult MachChecker::CheckAssociatedDomains(const std::string& entry) const {
  const base::apple::PlistValue* domains = Entitlements.find("com.apple.developer.associated-domains");
  if (!domains)
    return failedResult(ErrCapabilityAssociatedDomains, "Missing 'com.apple.developer.associated-domains' entitlement");
  if (!domains->array())
    return failedResult(ErrCapabilityAssociatedDomains,
                        "'com.apple.developer.associated-domains' has an unexpected format, expected an array of "
                        "strings");
  // Array items that are not strings are skipped rather than failing the check; the comparison
  // with entry is exact and case-sensitive.
  for (const auto& item : *domains->array()) {
    if (const std::string* s = item.string(); s && *s == entry) return passedResult(ErrCapabilityAssociatedDomains);
  }
  return failedResult(ErrCapabilityAssociatedDomains,
                      base::sprintf("Expected associated domain '%s' not found in entitlements", entry));
}

check_reportor::CheckResult MachChecker::CheckAPSEnvironment() const {
  const base::apple::PlistValue* environment = Entitlements.find("aps-environment");
  if (!environment) return failedResult(ErrCapabilityPush, "Missing 'aps-environment' entitlements");
  if (!environment->string())
    return failedResult(ErrCapabilityPush,
                        "'aps-environment' has an unexpected format, expected a string value like or 'production'");
  // Only the exact string "production" passes; any other value, such as "development", fails and
  // is quoted in the message.
  if (*environment->string() == "production") return passedResult(ErrCapabilityPush);
  return failedResult(
      ErrCapabilityPush,
      base::sprintf("Unexpected 'aps-environment' value: '%s', expected 'production'", *environment->string()));
}

}  // namespace velto::ios::checker
