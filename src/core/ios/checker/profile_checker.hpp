// The app bundle's provisioning profile (embedded.mobileprovision): its first developer certificate against the
// game's iOS signing key (E3).
#pragma once

#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/x509.hpp"
#include "core/check_reportor/reportor.hpp"
#include "core/model.hpp"

namespace velto::ios::checker {

// The reader of the provisioning profile.
struct ProvisionChecker {
  base::Certificate Cert;  // the profile's first developer certificate

  // E3: the certificate's serial number and SHA-1 fingerprint, in upper-case hexadecimal, equal the key's exactly.
  check_reportor::CheckResult CheckSigning(const core::IOSSigningKey& key) const;
};

// Reads the profile file. Errors: "failed to read mobileprovision file: %v" and those of
// provisionCheckerFromBytes.
base::Result<ProvisionChecker> NewProvisionChecker(const std::string& path);

// Reads a profile: the property list between the first "<?xml" and the last "</plist>" of the signed container,
// then the first entry of its "DeveloperCertificates" (PEM or DER). Errors: "failed to extract plist from
// mobileprovision", "failed to parse plist: %v", "no developerCertificates found", "failed to parse certificate: %v".
base::Result<ProvisionChecker> provisionCheckerFromBytes(std::string_view profile);

// The SHA-1 digest of DER bytes as 40 lower-case hexadecimal digits.
std::string certFingerprintSHA1(std::string_view der);

}  // namespace velto::ios::checker
