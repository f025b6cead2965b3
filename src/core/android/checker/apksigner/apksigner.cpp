/*
 * Implements the E3 signature check: reads the APK's signing certificates by running an embedded
 * apksigner jar and parsing its text output, reads the keystore's certificate with OpenSSL, and
 * compares them by SHA-1 and SHA-256. verifyCertificate holds the shared comparison and takes the
 * APK side as a callback, so apksignerImpl only supplies extractApkCertificates.
 * parseSignerCertificates and readCertificateLine turn tool output into Certificate records.
 * extractKeystoreCertificate and describeCertificate build the keystore side. Both sides end as
 * lower-case hex without separators, which makes plain string comparison work.
 */
#include "core/android/checker/apksigner/apksigner.hpp"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs12.h>
#include <openssl/pkcs12err.h>
#include <openssl/provider.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <mutex>
#include <vector>

#include "base/file.hpp"
#include "base/process.hpp"
#include "base/text.hpp"
#include "core/android/checker/embedded_jar.hpp"

namespace velto::android::checker::apksigner {
namespace {

using base::Error;
using base::errorf;
using base::fail;

// The value of a "Label: value" line: the text after the first colon, up to a second colon unless the whole rest
// is asked for (fingerprints and validity ranges hold colons of their own).
enum class ValueExtent { ToNextColon, ToEnd };
// E.g. "Issuer: CN=x" gives "CN=x". "SHA-1 digest: AB:CD" gives "AB:CD" with ToEnd and "AB" with
// ToNextColon. A line without a colon gives an empty string.
std::string lineValue(std::string_view line, ValueExtent extent) {
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return {};
  std::string_view rest = line.substr(colon + 1);
  if (extent == ValueExtent::ToNextColon) rest = rest.substr(0, rest.find(':'));
  return std::string(base::trimAsciiSpace(rest));
}

// The reasons OpenSSL queued for the last failure, oldest first, joined with ": "; the queue is emptied.
std::string opensslReasons() {
  std::string text;
  // ERR_get_error pops the oldest queued code on each call, so the loop drains the queue. A reason
  // already contained in the text is not added again.
  while (unsigned long code = ERR_get_error()) {
    const char* reason = ERR_reason_error_string(code);
    // When OpenSSL has no reason string for a code, the numeric code is shown instead.
    std::string part = reason ? reason : base::sprintf("error code %d", static_cast<std::uint64_t>(code));
    if (text.find(part) == std::string::npos) text += (text.empty() ? "" : ": ") + part;
  }
  return text;
}

// Old keystores (keytool before Java 11.0.12, openssl before 3.0) encrypt with RC2 or 3DES and a SHA-1 MAC, which
// OpenSSL 3 keeps in its legacy provider. Loaded once, keeping the default provider; when the legacy module is not
// installed, keystores with current ciphers still open.
void loadLegacyProvider() {
  static std::once_flag once;
  std::call_once(once, [] {
    // A failed load is tolerated. Its queued errors are cleared so later error reports do not pick
    // them up. call_once makes the attempt happen once per process, even with concurrent callers.
    if (!OSSL_PROVIDER_try_load(nullptr, "legacy", 1)) ERR_clear_error();
  });
}

std::string hexDigest(const X509* cert, const EVP_MD* md) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // If OpenSSL cannot compute the digest, an empty string comes back.
  if (X509_digest(cert, md, digest, &length) != 1) return {};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < length; ++i) {
    // Each byte becomes two lower-case hex digits, high nibble first: 0xAB gives "ab". A 20-byte
    // SHA-1 gives 40 characters; a 32-byte SHA-256 gives 64.
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 0xf];
  }
  return out;
}

// A distinguished name in RFC 2253 order ("CN=demo,OU=Games,C=CN"), UTF-8 kept as it is.
std::string nameText(const X509_NAME* name) {
  BIO* bio = BIO_new(BIO_s_mem());
  if (!bio) return {};
  // Removing ASN1_STRFLGS_ESC_MSB from the RFC 2253 flags leaves bytes above 0x7F unescaped.
  X509_NAME_print_ex(bio, name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
  char* data = nullptr;
  // The memory BIO owns the buffer, so the text is copied out before BIO_free releases it.
  long size = BIO_get_mem_data(bio, &data);
  std::string text(data, size > 0 ? static_cast<std::size_t>(size) : 0);
  BIO_free(bio);
  return text;
}

// An ASN.1 time in RFC 3339 form ("2026-12-15T02:15:33Z").
std::string rfc3339(const ASN1_TIME* time) {
  std::tm tm{};
  if (!time || ASN1_TIME_to_tm(time, &tm) != 1) return {};
  char buffer[32];
  // ASN1_TIME_to_tm yields the certificate's UTC fields without any time-zone conversion, which is
  // why the literal Z is appended.
  std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buffer;
}

// Why a file is no PKCS#12 keystore, for the decode error.
std::string notPkcs12Reason(const std::string& bytes) {
  // A file starting with these four bytes is reported as a Java KeyStore, with the keytool
  // conversion hint. Any other file that fails to decode gets the generic reason.
  if (bytes.size() >= 4 && static_cast<unsigned char>(bytes[0]) == 0xFE &&
      static_cast<unsigned char>(bytes[1]) == 0xED && static_cast<unsigned char>(bytes[2]) == 0xFE &&
      static_cast<unsigned char>(bytes[3]) == 0xED)
    return "the keystore is a Java KeyStore (JKS), not PKCS#12; convert it with keytool -importkeystore "
           "-deststoretype pkcs12";
  return "the keystore is not a PKCS#12 file";
}

// The Java verifier.
class apksignerImpl final : public Apksigner {
 public:
  // tempJarPath is read from jar_ after the move, which works because jar_ is declared first.
  explicit apksignerImpl(TempJar jar) : jar_(std::move(jar)), tempJarPath(jar_.path()) {}

  CheckReturn Verify(CheckResult result, const std::string& apkPath, const std::optional<KeyStoreConfig>& keyStore,
                     const std::set<std::string>& domains) override {
    // Verify hands the jar-based reader to the shared verifyCertificate. Prepare keeps its
    // do-nothing default, so the APK is read inside this call.
    return verifyCertificate(std::move(result), apkPath, keyStore, domains,
                             [this](const std::string& apk) { return extractApkCertificates(apk); });
  }

 private:
  // The certificates of the signers that `apksigner verify --print-certs` prints for the APK.
  base::Result<std::vector<Certificate>> extractApkCertificates(const std::string& apkPath) const {
    base::ProcessSpec launch;
    launch.argv = jar_.JavaCommand({"verify", "--print-certs", apkPath});
    launch.out = base::StreamMode::Capture;
    launch.err = base::StreamMode::Capture;
    auto run = base::runProcess(launch);
    if (!run) return fail(errorf("apksigner execution failed: %w\nOutput: %s", run.error(), ""));
    // Both streams are joined, standard output first, so certificate lines are found whichever
    // stream the tool writes to.
    std::string output = run->out + run->err;
    // A process that started but exited unsuccessfully is reported with its trimmed combined
    // output; only a successful run is parsed.
    if (!run->ok())
      return fail(errorf("apksigner execution failed: %w\nOutput: %s", Error(base::describeExit(*run)),
                         std::string(base::trimAsciiSpace(output))));
    return parseSignerCertificates(output);
  }

  TempJar jar_;
  std::string tempJarPath;
};

}  // namespace

Certificate describeCertificate(const X509* cert) {
  Certificate c;
  c.SHA1 = hexDigest(cert, EVP_sha1());
  c.SHA256 = hexDigest(cert, EVP_sha256());
  // OpenSSL's long name, lower-cased: "sha256WithRSAEncryption" becomes "sha256withrsaencryption".
  // It stays empty when the signature NID has no name.
  if (const char* name = OBJ_nid2ln(X509_get_signature_nid(cert))) c.Algorithm = base::asciiLower(name);
  c.Subject = nameText(X509_get_subject_name(cert));
  c.Issuer = nameText(X509_get_issuer_name(cert));
  c.ValidFrom = rfc3339(X509_get0_notBefore(cert));
  c.ValidTo = rfc3339(X509_get0_notAfter(cert));
  return c;
}

base::Result<std::unique_ptr<Apksigner>> New() {
  // The embedded jar is written out once, here, and reused by every Verify of the returned
  // verifier.
  auto jar = MaterializeJar(kApksignerJar);
  if (!jar) return fail(jar.error());
  return std::make_unique<apksignerImpl>(std::move(*jar));
}

CheckReturn verifyCertificate(CheckResult result, const std::string& apkPath,
                              const std::optional<KeyStoreConfig>& keyStore, const std::set<std::string>& domains,
                              const ApkCertificateReader& readApkCertificate) {
  // The exemption is checked before any file is touched, so an exempt distro passes even when the
  // APK or keystore is missing.
  for (std::string_view exempt : SignatureValidationWhitelist) {
    if (domains.contains(std::string(exempt))) {
      result.Passed = true;
      return {std::move(result), {}};
    }
  }

  // On these early errors the result comes back with Passed as it was given.
  if (!base::pathExists(apkPath)) return {std::move(result), fail(base::sprintf("APK file not found: %s", apkPath))};
  if (keyStore && !base::pathExists(keyStore->KeystorePath))
    return {std::move(result), fail(base::sprintf("keystore file not found: %s", keyStore->KeystorePath))};

  // The keystore is read first, while a prepared verifier may still be reading the APK; the APK's problems are
  // still the ones reported first.
  auto keystore = extractKeystoreCertificate(keyStore);
  auto signers = readApkCertificate(apkPath);
  // An empty signer list is reported under the same prefix as a failed read.
  if (!signers) return {std::move(result), fail(errorf("failed to extract APK certificate: %w", signers.error()))};
  if (signers->empty())
    return {std::move(result), fail(errorf("failed to extract APK certificate: %w", Error("未找到有效的证书指纹")))};
  // This is reached only once the APK has at least one signer, so APK problems hide a keystore
  // error.
  if (!keystore)
    return {std::move(result), fail(errorf("failed to extract Keystore certificate: %w", keystore.error()))};

  std::string lines;
  const auto addLine = [&](const std::string& line) { lines += (lines.empty() ? "" : "\n") + line; };
  // Every signer is compared and the lines accumulate. E.g. two signers with a foreign SHA-1 give
  // two lines; one signer differing in both fingerprints gives a SHA1 line, then a SHA256 line.
  for (const Certificate& apk : *signers) {
    if (keystore->SHA1 != apk.SHA1)
      addLine(base::sprintf("Expecting Certificate fingerprints SHA1 %q, got %q", keystore->SHA1, apk.SHA1));
    if (keystore->SHA256 != apk.SHA256)
      addLine(base::sprintf("Expecting Certificate fingerprints SHA256 %q, got %q", keystore->SHA256, apk.SHA256));
  }
  if (!lines.empty()) {
    // The mismatch text goes both into DeveloperMessage and into the returned error, and Passed
    // stays as it came in.
    result.DeveloperMessage = lines;
    return {std::move(result), fail(lines)};
  }
  result.Passed = true;
  return {std::move(result), {}};
}

namespace {

// Sets the field of `cert` that an output line describes, if any.
void readCertificateLine(std::string_view line, Certificate& cert) {
  // Each line sets at most one field, chosen by the first label found in this order. A later line
  // with the same label overwrites the field.
  if (line.find("SHA-256 digest:") != std::string_view::npos) {
    cert.SHA256 = cleanFingerprint(lineValue(line, ValueExtent::ToEnd));
  } else if (line.find("SHA-1 digest:") != std::string_view::npos) {
    cert.SHA1 = cleanFingerprint(lineValue(line, ValueExtent::ToEnd));
  } else if (line.find("Algorithm name:") != std::string_view::npos) {
    cert.Algorithm = base::asciiLower(lineValue(line, ValueExtent::ToNextColon));
  } else if (line.find("Issuer:") != std::string_view::npos) {
    cert.Issuer = lineValue(line, ValueExtent::ToNextColon);
  } else if (line.find("Subject:") != std::string_view::npos) {
    cert.Subject = lineValue(line, ValueExtent::ToNextColon);
  } else if (line.find("Validity:") != std::string_view::npos) {
    // Cutting at the label makes its colon the first one. E.g. "Validity: 2020-01-01 to
    // 2030-01-01" gives ValidFrom "2020-01-01" and ValidTo "2030-01-01"; without " to ", ValidTo
    // is empty.
    const std::string range = lineValue(line.substr(line.find("Validity:")), ValueExtent::ToEnd);
    const auto to = range.find(" to ");
    cert.ValidFrom = std::string(base::trimAsciiSpace(std::string_view(range).substr(0, to)));
    cert.ValidTo =
        to == std::string::npos ? "" : std::string(base::trimAsciiSpace(std::string_view(range).substr(to + 4)));
  }
}

// Calls `visit` with every line of `output`, trimmed.
void forEachLine(std::string_view output, const std::function<void(std::string_view)>& visit) {
  std::size_t start = 0;
  // The `<=` bound also visits text after the last newline, so "a\nb" visits "a" and "b", and
  // "a\n" visits "a" and "".
  while (start <= output.size()) {
    std::size_t end = output.find('\n', start);
    if (end == std::string_view::npos) end = output.size();
    visit(base::trimAsciiSpace(output.substr(start, end - start)));
    start = end + 1;
  }
}

}  // namespace

base::Result<Certificate> parseCertificateOutput(std::string_view output) {
  Certificate cert;
  forEachLine(output, [&](std::string_view line) { readCertificateLine(line, cert); });
  // Only the two fingerprints are required; the other fields may stay empty.
  if (cert.SHA1.empty() || cert.SHA256.empty()) return fail("未找到有效的证书指纹");
  return cert;
}

base::Result<std::vector<Certificate>> parseSignerCertificates(std::string_view output) {
  // Lines of each signer in the order the signers first appear; lines naming no signer belong to the first.
  std::vector<std::pair<std::string, Certificate>> signers;
  forEachLine(output, [&](std::string_view line) {
    std::string signer;
    // For "Signer #1 certificate SHA-1 digest: ..." the key is "Signer #1", the text up to the
    // first space after the 8-character prefix; "Signer #12 ..." gives "Signer #12".
    if (line.starts_with("Signer #")) signer = std::string(line.substr(0, line.find(' ', 8)));
    auto it = std::find_if(signers.begin(), signers.end(), [&](const auto& s) { return s.first == signer; });
    // A line without a signer prefix joins the first group. Before any group exists, it opens an
    // unnamed one.
    if (it == signers.end() && signer.empty() && !signers.empty()) it = signers.begin();
    if (it == signers.end()) it = signers.insert(signers.end(), {signer, Certificate{}});
    readCertificateLine(line, it->second);
  });
  std::vector<Certificate> out;
  for (auto& [name, cert] : signers) {
    // Only an unnamed group with neither fingerprint is dropped. A named group, or an unnamed one
    // with a single fingerprint, must have both fingerprints or the whole parse fails.
    if (cert.SHA1.empty() && cert.SHA256.empty() && name.empty()) continue;  // lines about no certificate
    if (cert.SHA1.empty() || cert.SHA256.empty()) return fail("未找到有效的证书指纹");
    out.push_back(std::move(cert));
  }
  // Output holding no certificate lines at all fails here.
  if (out.empty()) return fail("未找到有效的证书指纹");
  return out;
}

base::Result<Certificate> extractKeystoreCertificate(const std::optional<KeyStoreConfig>& keyStore) {
  if (!keyStore) return fail("keystore config cannot be nil");
  auto bytes = base::readFile(keyStore->KeystorePath);
  if (!bytes) return fail(errorf("failed to read keystore file: %w", bytes.error()));

  // The legacy provider must be in place before decoding so old ciphers can be decrypted. Clearing
  // the queue makes the reasons reported below come from this parse only.
  loadLegacyProvider();
  ERR_clear_error();
  const auto* p = reinterpret_cast<const unsigned char*>(bytes->data());
  PKCS12* p12 = d2i_PKCS12(nullptr, &p, static_cast<long>(bytes->size()));
  if (!p12) {
    ERR_clear_error();
    return fail(errorf("PKCS12 decode failed: %w", Error(notPkcs12Reason(*bytes))));
  }
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  STACK_OF(X509)* others = nullptr;
  // The password string is passed as-is, so an empty configured password is tried as an empty
  // password. p12 is freed straight away; the key and certificates that come out of the parse are
  // freed separately below.
  const int parsed = PKCS12_parse(p12, keyStore->Password.c_str(), &key, &cert, &others);
  PKCS12_free(p12);
  if (parsed != 1) {
    // The last queued error decides the message. A MAC check failure is reported as a wrong
    // password; anything else lists every queued reason.
    const unsigned long code = ERR_peek_last_error();
    std::string reason = ERR_GET_LIB(code) == ERR_LIB_PKCS12 && ERR_GET_REASON(code) == PKCS12_R_MAC_VERIFY_FAILURE
                             ? "the keystore password is incorrect (or the file is damaged)"
                             : "cannot decrypt the keystore: " + opensslReasons();
    ERR_clear_error();
    return fail(errorf("PKCS12 decode failed: %w", Error(reason)));
  }
  // A keystore without a key keeps its certificate among the others.
  if (!cert && others && sk_X509_num(others) > 0) cert = sk_X509_shift(others);
  sk_X509_pop_free(others, X509_free);

  // No certificate gives "no certificate found", a certificate without a key gives "no private key
  // found", and both give the description. The two frees accept null, so they run in every case.
  base::Result<Certificate> out = fail("no certificate found in keystore");
  if (cert && !key) out = fail("no private key found in keystore");
  if (cert && key) out = describeCertificate(cert);
  X509_free(cert);
  EVP_PKEY_free(key);
  return out;
}

// E.g. " AB:cd:EF " becomes "abcdef", the same form hexDigest produces.
std::string cleanFingerprint(std::string_view text) {
  std::string out;
  for (char c : base::trimAsciiSpace(text))
    if (c != ':') out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace velto::android::checker::apksigner
