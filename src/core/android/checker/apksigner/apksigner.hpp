// The signature check (E3): the APK's signing certificate, read with the apksigner tool, against the certificate of
// the game's keystore from the build server, compared by SHA-1 and SHA-256 fingerprints.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "core/android/provider/data_provider.hpp"
#include "core/check_reportor/reportor.hpp"

struct x509_st;

namespace velto::android::checker::apksigner {

using check_reportor::CheckResult;
using provider::KeyStoreConfig;

// One side of the comparison. Only SHA1 and SHA256 are compared; the other fields are filled where the source
// gives them.
struct Certificate {
  std::string SHA1;       // sha1: lower-case hexadecimal, no separators
  std::string SHA256;     // sha256: same form
  std::string Algorithm;  // algorithm: signature algorithm name, lower case
  std::string Issuer;     // issuer
  std::string Subject;    // subject
  std::string ValidFrom;  // valid_from
  std::string ValidTo;    // valid_to
};

// Domains whose distros are exempt from E3.
inline constexpr std::array<std::string_view, 4> SignatureValidationWhitelist = {"maowo", "juefeng", "meituo",
                                                                                 "quicksdk"};

// What a check operation gives back: its result (also when it failed) and the error that ended it (success when
// there was none).
using CheckReturn = std::pair<CheckResult, base::Status>;

// The signature verifier. The Java implementation runs the embedded "Apksigner.jar"; others may read the APK's
// signing block themselves.
class Apksigner {
 public:
  virtual ~Apksigner() = default;

  // Check E3 on `result` (a copy of the catalogue entry) for the APK at `apkPath`, the game's keystore and the
  // distro's domain set: passes for an exempt distro or matching fingerprints; otherwise returns an error, with the
  // fingerprint lines as the message when the fingerprints differ.
  virtual CheckReturn Verify(CheckResult result, const std::string& apkPath,
                             const std::optional<KeyStoreConfig>& keyStore, const std::set<std::string>& domains) = 0;
  // May start reading the signatures of the APK at `apkPath` in the background, so that a later Verify of the same
  // path finds that work done. Verify gives the same answer either way; the default does nothing.
  virtual void Prepare(const std::string& apkPath) { (void)apkPath; }
};

// The Java verifier: writes "Apksigner.jar" into a file of its own in $TMPDIR (removed with the verifier) and runs
// `java -jar <file> verify --print-certs <apk>`. Errors: "failed to open embedded Apksigner.jar: %v", then those of
// the jar's materialisation.
base::Result<std::unique_ptr<Apksigner>> New();

// Reads the certificates of the APK's signers, in order (implementation-specific).
using ApkCertificateReader = std::function<base::Result<std::vector<Certificate>>(const std::string& apkPath)>;

// The E3 algorithm shared by every verifier, with `readApkCertificate` reading the APK's side: exemption, file
// checks ("APK file not found: %s", "keystore file not found: %s"), both certificates ("failed to extract APK
// certificate: %w", "failed to extract Keystore certificate: %w") and, for every signer whose certificate is not the
// keystore's, the fingerprint lines ("Expecting Certificate fingerprints SHA1 %q, got %q", then SHA256), keystore's
// value first. Every signer must hold the game's key: another signer beside it could not update the installed app.
CheckReturn verifyCertificate(CheckResult result, const std::string& apkPath,
                              const std::optional<KeyStoreConfig>& keyStore, const std::set<std::string>& domains,
                              const ApkCertificateReader& readApkCertificate);

// The fingerprints, algorithm, names and validity of an X.509 certificate.
Certificate describeCertificate(const x509_st* cert);

// The certificate described by the output of `apksigner verify --print-certs`: the lines with "SHA-256 digest:",
// "SHA-1 digest:", "Algorithm name:", "Issuer:", "Subject:" and "Validity:" (a later line wins). Fails with
// "未找到有效的证书指纹" unless both fingerprints are there.
base::Result<Certificate> parseCertificateOutput(std::string_view output);

// The certificates of every signer that `apksigner verify --print-certs` describes ("Signer #1 certificate ...",
// "Signer #2 ..."), in the order printed, each read as parseCertificateOutput reads its lines. Fails with
// "未找到有效的证书指纹" unless every signer has both fingerprints.
base::Result<std::vector<Certificate>> parseSignerCertificates(std::string_view output);

// The certificate of the PKCS#12 keystore of `keyStore` (one private key and one certificate; old ciphers are read
// too). Errors: "keystore config cannot be nil", "failed to read keystore file: %w", "PKCS12 decode failed: %w"
// (not a PKCS#12 file, or a password that does not open it), "no certificate found in keystore",
// "no private key found in keystore".
base::Result<Certificate> extractKeystoreCertificate(const std::optional<KeyStoreConfig>& keyStore);

// A fingerprint in the compared form: trimmed, without ':' and in lower case.
std::string cleanFingerprint(std::string_view text);

}  // namespace velto::android::checker::apksigner
