/*
 * Loads a provisioning profile, cuts the property list out of its signed container and keeps the
 * first developer certificate. CheckSigning compares that certificate's serial number and SHA-1
 * fingerprint with the game's signing key.
 */
#include "core/ios/checker/profile_checker.hpp"

#include "base/apple/plist.hpp"
#include "base/digest.hpp"
#include "base/file.hpp"
#include "base/text.hpp"
#include "core/ios/checker/catalogue.hpp"

namespace velto::ios::checker {

base::Result<ProvisionChecker> NewProvisionChecker(const std::string& path) {
  auto bytes = base::readFile(path);
  if (!bytes) return base::fail(base::errorf("failed to read mobileprovision file: %v", bytes.error()));
  return provisionCheckerFromBytes(*bytes);
}

base::Result<ProvisionChecker> provisionCheckerFromBytes(std::string_view profile) {
  // The signed container carries its property list in clear text.
  constexpr std::string_view kStart = "<?xml", kEnd = "</plist>";
  const std::size_t start = profile.find(kStart);
  // rfind takes the last "</plist>", and the slice runs from "<?xml" to the end of that tag: start
  // 100 and end 900 give a length of 900 + 8 - 100 = 808.
  const std::size_t end = profile.rfind(kEnd);
  if (start == std::string_view::npos || end == std::string_view::npos || end < start)
    return base::fail("failed to extract plist from mobileprovision");
  auto plist = base::apple::decodePlist(profile.substr(start, end + kEnd.size() - start));
  if (!plist) return base::fail(base::errorf("failed to parse plist: %v", plist.error()));

  const base::apple::PlistValue* certificates = plist->find("DeveloperCertificates");
  const base::apple::PlistValue::Array* list = certificates ? certificates->array() : nullptr;
  // Only the first certificate counts; a first entry that is not data fails with the same message
  // as an empty list.
  if (!list || list->empty() || !list->front().data()) return base::fail("no developerCertificates found");
  auto cert = base::parseCertificate(list->front().data()->Bytes);
  if (!cert) return base::fail(base::errorf("failed to parse certificate: %v", cert.error()));
  return ProvisionChecker{std::move(*cert)};
}

check_reportor::CheckResult ProvisionChecker::CheckSigning(const core::IOSSigningKey& key) const {
  // An empty serial becomes "<nil>". Only the certificate side is upper-cased, so the key's values
  // must already be upper-case hex to match.
  const std::string serial = Cert.SerialHex.empty() ? "<nil>" : base::asciiUpper(Cert.SerialHex);
  const std::string fingerprint = base::asciiUpper(certFingerprintSHA1(Cert.Der));
  if (serial == key.CertSerialNumber && fingerprint == key.CertSha1) return passedResult(ErrSigning);
  return failedResult(ErrSigning, "Certificate signing key not match");
}

std::string certFingerprintSHA1(std::string_view der) { return base::sha1Hex(der); }

}  // namespace velto::ios::checker
