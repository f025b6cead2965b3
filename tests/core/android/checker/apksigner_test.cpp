/*
 * Tests the APK signature check, from parsing the tool's text up to the full verification. Pure
 * tests feed hand-written apksigner output to parseCertificateOutput and parseSignerCertificates,
 * and check cleanFingerprint. Keystore tests read the two fixture PKCS#12 files, plus files built
 * at run time with OpenSSL, through extractKeystoreCertificate. The ApksignerVerify fixture makes
 * one Apksigner per suite and skips all of its tests when the embedded jar is absent or New fails.
 * Every Verify call gets the catalogue entry from e3(), and each test checks the result it hands
 * back separately from the status.
 */
#include "core/android/checker/apksigner/apksigner.hpp"

#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/x509.h>
#include <stdlib.h>

#include <memory>
#include <optional>
#include <set>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/process.hpp"
#include "core/android/checker/embedded_jar.hpp"
#include "support/java.hpp"
#include "support/scoped.hpp"
#include "support/temp_dir.hpp"

namespace velto::android::checker::apksigner {
namespace {

using testing::ScopedEnv;

// Every fixture path is absolute and rooted at the source tree named by the VELTO_SOURCE_DIR
// macro, so the tests do not depend on the working directory.
const std::string kSourceDir = VELTO_SOURCE_DIR;
const std::string kApks = kSourceDir + "/tests/fixtures/android/apks/";
// The demo keystore holds the key the fixture APKs are expected to be signed with, and the
// stranger keystore holds a different key. Together they give one matching pair and one
// mismatching pair.
const KeyStoreConfig kDemoKeystore{"demo", kSourceDir + "/examples/game/keys/android-demo-game.p12", "demogame2024"};
const KeyStoreConfig kStrangerKeystore{"stranger", kApks + "keys/stranger.p12", "stranger2024"};

// The fingerprints of the two fixture keys, as `keytool -list -v` shows them (without colons, lower case).
const std::string kDemoSha1 = "b8163f5e540893a658e7236866cecbe38ca1f6ee";
const std::string kDemoSha256 = "a10a47409d4981b2daebe843d2a90c76d502138767a614ddfc2e21b4b8c29418";
const std::string kStrangerSha1 = "36590ed0d43893102c12637613a383240ba54dcf";
const std::string kStrangerSha256 = "1ea83ff45cbebe4ea8753605ab6fdd36a64c40bb2d4548943184ea4336c68ae0";

// The catalogue entry of E3, as the runner hands it over.
CheckResult e3() {
  // A fresh value is built on each call, so no test can change the entry that another test sees.
  // Verify tests compare the returned DeveloperMessage with this one to tell whether the catalogue
  // text was kept or replaced.
  return {false, "E3", "签名密钥错误或缺失", "APK signing certificate does not match the registered fingerprint"};
}

// --- the tool's output ------------------------------------------------------------------------------------------

TEST(ParseCertificateOutput, ReadsTheFingerprintsWhateverTheirForm) {
  struct Case {
    std::string name;
    std::string output;
    std::string sha1, sha256;
  };
  // The first case is the tool's full text. The second is a bare form with upper-case,
  // colon-separated hex, a tab, extra spaces and CRLF endings. In the third, two signers appear,
  // and the values of signer #2 are the ones expected back.
  const Case cases[] = {
      {"as apksigner prints it",
       "Signer #1 certificate DN: CN=demo-game, OU=Games\n"
       "Signer #1 certificate SHA-256 digest: " +
           kDemoSha256 +
           "\n"
           "Signer #1 certificate SHA-1 digest: " +
           kDemoSha1 +
           "\n"
           "Signer #1 certificate MD5 digest: 3ca2cd9aafc5e78222f12ac2c341cc2c\n",
       kDemoSha1, kDemoSha256},
      {"upper case with colons, indented, CRLF",
       "  SHA-1 digest: B8:16:3F:5E:54:08:93:A6:58:E7:23:68:66:CE:CB:E3:8C:A1:F6:EE\r\n"
       "\tSHA-256 digest:  A1:0A:47:40:9D:49:81:B2:DA:EB:E8:43:D2:A9:0C:76:D5:02:13:87:67:A6:14:DD:FC:2E:21:B4:B8:C2:"
       "94:18  \r\n",
       kDemoSha1, kDemoSha256},
      {"a later signer wins",
       "Signer #1 certificate SHA-256 digest: " + kDemoSha256 + "\nSigner #1 certificate SHA-1 digest: " + kDemoSha1 +
           "\nSigner #2 certificate SHA-256 digest: " + kStrangerSha256 +
           "\nSigner #2 certificate SHA-1 digest: " + kStrangerSha1,
       kStrangerSha1, kStrangerSha256},
  };
  for (const auto& c : cases) {
    // All cases share one loop, so the trace names the failing case in every assertion below.
    SCOPED_TRACE(c.name);
    auto cert = parseCertificateOutput(c.output);
    // ASSERT rather than EXPECT, because dereferencing cert on the next lines would be invalid on
    // an error result.
    ASSERT_TRUE(cert) << cert.error().message();
    EXPECT_EQ(cert->SHA1, c.sha1);
    EXPECT_EQ(cert->SHA256, c.sha256);
  }
}

TEST(ParseSignerCertificates, ReadsEverySignerInOrder) {
  // Signer #1 is the stranger key and #2 the demo key, so the index checks below fail if the
  // signers come back reordered.
  const std::string two = "Verifies\nNumber of signers: 2\nSigner #1 certificate SHA-256 digest: " + kStrangerSha256 +
                          "\nSigner #1 certificate SHA-1 digest: " + kStrangerSha1 +
                          "\nSigner #2 certificate SHA-256 digest: " + kDemoSha256 +
                          "\nSigner #2 certificate SHA-1 digest: " + kDemoSha1 + "\n";
  auto signers = parseSignerCertificates(two);
  ASSERT_TRUE(signers) << signers.error().message();
  ASSERT_EQ(signers->size(), 2u);
  EXPECT_EQ((*signers)[0].SHA1, kStrangerSha1);
  EXPECT_EQ((*signers)[1].SHA256, kDemoSha256);
  // Lines that name no signer are the only signer's.
  auto one = parseSignerCertificates("SHA-256 digest: " + kDemoSha256 + "\nSHA-1 digest: " + kDemoSha1);
  ASSERT_TRUE(one);
  EXPECT_EQ(one->size(), 1u);
  // A signer without both fingerprints gives no certificates at all.
  auto partial = parseSignerCertificates(two + "Signer #3 certificate SHA-1 digest: " + kDemoSha1 + "\n");
  ASSERT_FALSE(partial);
  EXPECT_EQ(partial.error().message(), "未找到有效的证书指纹");
}

TEST(ParseCertificateOutput, ReadsTheDescriptiveLines) {
  auto cert = parseCertificateOutput(
      "SHA-256 digest: aa\nSHA-1 digest: bb\nAlgorithm name: SHA256withRSA\nIssuer: CN=issuer, O=Studio\n"
      "Subject: CN=subject\nValidity: Mon Jan 01 00:00:00 UTC 2024 to Thu Dec 31 23:59:59 UTC 2054\n");
  ASSERT_TRUE(cert) << cert.error().message();
  // The algorithm is lowered, while issuer, subject and the two validity halves, split at " to ",
  // keep their case.
  EXPECT_EQ(cert->Algorithm, "sha256withrsa");
  EXPECT_EQ(cert->Issuer, "CN=issuer, O=Studio");
  EXPECT_EQ(cert->Subject, "CN=subject");
  EXPECT_EQ(cert->ValidFrom, "Mon Jan 01 00:00:00 UTC 2024");
  EXPECT_EQ(cert->ValidTo, "Thu Dec 31 23:59:59 UTC 2054");
}

TEST(ParseCertificateOutput, WithoutBothFingerprintsThereIsNoCertificate) {
  // In turn: nothing at all, a failed verification, SHA-256 with only MD5 beside it, SHA-1 alone,
  // and an empty SHA-1 value next to a valid SHA-256.
  const std::string cases[] = {
      "",
      "DOES NOT VERIFY\nERROR: Missing META-INF/MANIFEST.MF\n",
      "Signer #1 certificate SHA-256 digest: " + kDemoSha256 + "\nSigner #1 certificate MD5 digest: 3ca2cd9a\n",
      "Signer #1 certificate SHA-1 digest: " + kDemoSha1 + "\n",
      "Signer #1 certificate SHA-1 digest:\nSigner #1 certificate SHA-256 digest: " + kDemoSha256 + "\n",
  };
  for (const auto& output : cases) {
    SCOPED_TRACE(output);
    auto cert = parseCertificateOutput(output);
    ASSERT_FALSE(cert);
    EXPECT_EQ(cert.error().message(), "未找到有效的证书指纹");
  }
}

TEST(CleanFingerprint, DropsColonsAndSpaceAroundAndLowersCase) {
  // A value made only of colons cleans down to nothing. Outer whitespace, including the newline,
  // is trimmed before lowering.
  const std::pair<std::string, std::string> cases[] = {
      {" AB:cd:EF \n", "abcdef"},
      {"abcdef", "abcdef"},
      {"::", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(cleanFingerprint(in), out) << in;
}

// --- the keystore -----------------------------------------------------------------------------------------------

// A self-signed EC certificate for `key`.
X509* selfSigned(EVP_PKEY* key, const char* commonName) {
  // The caller owns the returned certificate and must X509_free it; the key is only borrowed.
  // Version 2 is X.509 v3 in OpenSSL's zero-based numbering. The certificate is valid from now for
  // 86400 seconds (one day), and its issuer is its own subject, so it signs itself.
  X509* cert = X509_new();
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 7);
  X509_gmtime_adj(X509_getm_notBefore(cert), 0);
  X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
  X509_set_issuer_name(cert, name);
  X509_sign(cert, key, EVP_sha256());
  return cert;
}

std::string der(PKCS12* p12) {
  unsigned char* out = nullptr;
  // When out starts as null, i2d_PKCS12 allocates the buffer and returns its length. A
  // non-positive return gives an empty string.
  int length = i2d_PKCS12(p12, &out);
  std::string bytes(reinterpret_cast<char*>(out), length > 0 ? static_cast<std::size_t>(length) : 0);
  OPENSSL_free(out);
  return bytes;
}

// Produces lower-case hex with no separators, the same form the fingerprint parsers yield, so it
// compares directly with extractKeystoreCertificate's output. For example, the byte 0x0a becomes
// "0a".
std::string hexDigest(const X509* cert, const EVP_MD* md) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  X509_digest(cert, md, digest, &length);
  std::string out;
  for (unsigned int i = 0; i < length; ++i) out += fmt::format("{:02x}", digest[i]);
  return out;
}

TEST(ExtractKeystoreCertificate, ReadsTheFixtureKeystores) {
  struct Case {
    KeyStoreConfig keystore;
    std::string sha1, sha256, subject, validFrom, validTo;
  };
  const Case cases[] = {
      {kDemoKeystore, kDemoSha1, kDemoSha256, "CN=demo-game,OU=Games,O=Ostrel Demo Studio,L=Shanghai,C=CN",
       "2026-12-15T02:15:33Z", "2126-11-21T02:15:33Z"},
      {kStrangerKeystore, kStrangerSha1, kStrangerSha256, "CN=stranger,OU=Fixtures,O=Not The Game Studio,C=CN",
       "2026-12-15T02:39:59Z", "2126-11-21T02:39:59Z"},
  };
  // Keystore certificates report validity as ISO-8601 UTC times and the algorithm as a lower-cased
  // name. Both fixture certificates are self-signed, so the issuer is expected to equal the
  // subject.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keystore.KeystorePath);
    auto cert = extractKeystoreCertificate(c.keystore);
    ASSERT_TRUE(cert) << cert.error().message();
    EXPECT_EQ(cert->SHA1, c.sha1);
    EXPECT_EQ(cert->SHA256, c.sha256);
    EXPECT_EQ(cert->Subject, c.subject);
    EXPECT_EQ(cert->Issuer, c.subject);
    EXPECT_EQ(cert->Algorithm, "sha256withrsaencryption");
    EXPECT_EQ(cert->ValidFrom, c.validFrom);
    EXPECT_EQ(cert->ValidTo, c.validTo);
  }
}

TEST(ExtractKeystoreCertificate, ReadsKeystoresWithOldCiphers) {
  // Made in a library context of the test's own, so that only the code under test can load the legacy provider
  // into the process's default context.
  OSSL_LIB_CTX* context = OSSL_LIB_CTX_new();
  OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(context, "legacy");
  OSSL_PROVIDER* standard = OSSL_PROVIDER_load(context, "default");
  // The legacy ciphers cannot be written without the legacy provider, so the test is skipped
  // rather than failed. The default provider, which may have loaded, is released first.
  if (!legacy) {
    OSSL_PROVIDER_unload(standard);
    OSSL_LIB_CTX_free(context);
    GTEST_SKIP() << "OpenSSL's legacy provider is not installed";
  }
  // The key comes from the default library context; only the PKCS12 creation uses the test's own
  // context. Both iteration counts passed to PKCS12_create_ex are 2048.
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  X509* cert = selfSigned(key, "old-keytool");
  // What keytool wrote before Java 11.0.12: 3DES for the key, 40-bit RC2 for the certificate, a SHA-1 MAC.
  PKCS12* p12 = PKCS12_create_ex("oldpass", "old", key, cert, nullptr, NID_pbe_WithSHA1And3_Key_TripleDES_CBC,
                                 NID_pbe_WithSHA1And40BitRC2_CBC, 2048, 2048, 0, context, nullptr);
  ASSERT_NE(p12, nullptr);
  testing::ScratchDir dir;
  dir.write("old.p12", der(p12));
  // The expected fingerprints are taken from the certificate itself before it is freed.
  const std::string sha1 = hexDigest(cert, EVP_sha1()), sha256 = hexDigest(cert, EVP_sha256());
  // Everything tied to the test's context is released before the code under test runs. A
  // successful read therefore depends on that code's own provider loading.
  PKCS12_free(p12);
  X509_free(cert);
  EVP_PKEY_free(key);
  OSSL_PROVIDER_unload(legacy);
  OSSL_PROVIDER_unload(standard);
  OSSL_LIB_CTX_free(context);

  auto read = extractKeystoreCertificate(KeyStoreConfig{"old", dir / "old.p12", "oldpass"});
  ASSERT_TRUE(read) << read.error().message();
  EXPECT_EQ(read->SHA1, sha1);
  EXPECT_EQ(read->SHA256, sha256);
  EXPECT_EQ(read->Subject, "CN=old-keytool");
}

TEST(ExtractKeystoreCertificate, ErrorsSayWhatIsWrong) {
  testing::ScratchDir dir;
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  X509* cert = selfSigned(key, "half");
  // Passing zero for every cipher and iteration argument leaves OpenSSL's defaults. One file lacks
  // the key and the other lacks the certificate.
  PKCS12* certOnly = PKCS12_create("pw", "half", nullptr, cert, nullptr, 0, 0, 0, 0, 0);
  PKCS12* keyOnly = PKCS12_create("pw", "half", key, nullptr, nullptr, 0, 0, 0, 0, 0);
  ASSERT_NE(certOnly, nullptr);
  ASSERT_NE(keyOnly, nullptr);
  dir.write("cert-only.p12", der(certOnly));
  dir.write("key-only.p12", der(keyOnly));
  PKCS12_free(certOnly);
  PKCS12_free(keyOnly);
  X509_free(cert);
  EVP_PKEY_free(key);
  dir.write("text.jks", "not a keystore at all\n");
  // The length is passed explicitly because the literal contains NUL bytes that would cut a C
  // string short. The expected message shows the reader telling this file apart from plain text by
  // that prefix alone.
  dir.write("java.jks", std::string("\xFE\xED\xFE\xED\x00\x00\x00\x02\x00\x00\x00\x01", 12) + "rest of a JKS");

  struct Case {
    std::string name;
    std::optional<KeyStoreConfig> keystore;
    std::string message;
  };
  // nullopt covers the absent configuration. The "another password" case uses the real demo file
  // with a wrong password, so the only fault is the password.
  const Case cases[] = {
      {"no configuration", std::nullopt, "keystore config cannot be nil"},
      {"no file", KeyStoreConfig{"a", dir / "missing.jks", "pw"},
       "failed to read keystore file: open " + dir / "missing.jks" + ": no such file or directory"},
      {"not PKCS#12", KeyStoreConfig{"a", dir / "text.jks", "pw"},
       "PKCS12 decode failed: the keystore is not a PKCS#12 file"},
      {"a Java KeyStore", KeyStoreConfig{"a", dir / "java.jks", "pw"},
       "PKCS12 decode failed: the keystore is a Java KeyStore (JKS), not PKCS#12; convert it with keytool "
       "-importkeystore -deststoretype pkcs12"},
      {"another password", KeyStoreConfig{"demo", kDemoKeystore.KeystorePath, "demogame2023"},
       "PKCS12 decode failed: the keystore password is incorrect (or the file is damaged)"},
      {"a certificate without key", KeyStoreConfig{"half", dir / "cert-only.p12", "pw"},
       "no private key found in keystore"},
      {"a key without certificate", KeyStoreConfig{"half", dir / "key-only.p12", "pw"},
       "no certificate found in keystore"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = extractKeystoreCertificate(c.keystore);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message(), c.message);
  }
}

// --- the check --------------------------------------------------------------------------------------------------

// One verifier for the suite.
class ApksignerVerify : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Cleared first because static members persist when gtest repeats the suite in one process. A
    // failure of New, such as failing to unpack the jar, becomes the skip reason.
    skipReason_.clear();
    if (!HasEmbeddedJar(kApksignerJar)) {
      skipReason_ = "Apksigner.jar is not built in";
      return;
    }
    auto verifier = New();
    if (!verifier) {
      skipReason_ = verifier.error().message();
      return;
    }
    verifier_ = std::move(*verifier);
    // java is probed once, and only after a verifier exists. Tests that never launch the tool
    // still run without java.
    hasJava_ = testing::javaRuns();
  }
  // Releases the verifier when the suite ends rather than at static destruction.
  static void TearDownTestSuite() { verifier_.reset(); }
  void SetUp() override {
    // Skipping here skips the test body, so every test of the fixture can use verifier_ without
    // checking it.
    if (!skipReason_.empty()) GTEST_SKIP() << skipReason_;
  }

  static inline std::string skipReason_;
  static inline bool hasJava_ = false;
  static inline std::unique_ptr<Apksigner> verifier_;
};

// The distro set for ordinary cases. None of these names is exempt, unlike the ones in the
// exempt-distro test.
const std::set<std::string> kXiaomiDomains = {"sdk", "xiaomi", "upush", "upush_xiaomi"};

TEST_F(ApksignerVerify, ComparesTheApkCertificateWithTheKeystore) {
  if (!hasJava_) GTEST_SKIP() << "java is not installed";
  // The text expected when the APK carries the stranger key and the keystore is demo: the
  // keystore's value comes first, and the APK's value follows "got".
  const std::string mismatch = "Expecting Certificate fingerprints SHA1 \"" + kDemoSha1 + "\", got \"" + kStrangerSha1 +
                               "\"\nExpecting Certificate fingerprints SHA256 \"" + kDemoSha256 + "\", got \"" +
                               kStrangerSha256 + "\"";
  const std::string catalogue = e3().DeveloperMessage;
  struct Case {
    std::string fixture;
    KeyStoreConfig keystore;
    bool passed;
    std::string error;    // empty: no error; ends in "...": its start
    std::string message;  // the result's message
  };
  // A fingerprint mismatch replaces the catalogue message with the mismatch text, while tool and
  // keystore failures keep the catalogue text. The reversed pair has an empty message, so its
  // DeveloperMessage goes unchecked.
  const Case cases[] = {
      {"good-xiaomi", kDemoKeystore, true, "", catalogue},
      {"signed-v1-only", kDemoKeystore, true, "", catalogue},
      {"signed-v2-v3", kDemoKeystore, true, "", catalogue},
      {"signed-other-key", kDemoKeystore, false, mismatch, mismatch},
      {"good-xiaomi", kStrangerKeystore, false,
       "Expecting Certificate fingerprints SHA1 \"" + kStrangerSha1 + "\", got \"" + kDemoSha1 +
           "\"\nExpecting Certificate fingerprints SHA256 \"" + kStrangerSha256 + "\", got \"" + kDemoSha256 + "\"",
       ""},
      {"unsigned", kDemoKeystore, false,
       "failed to extract APK certificate: apksigner execution failed: exit status 1\nOutput: DOES NOT VERIFY\n...",
       catalogue},
      {"good-xiaomi", KeyStoreConfig{"demo", kDemoKeystore.KeystorePath, "wrong"}, false,
       "failed to extract Keystore certificate: PKCS12 decode failed: the keystore password is incorrect (or the "
       "file is damaged)",
       catalogue},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture + " against " + c.keystore.KeystorePath);
    // The result keeps Id and Name from the entry passed in, whatever the outcome.
    auto [result, status] = verifier_->Verify(e3(), kApks + c.fixture + ".apk", c.keystore, kXiaomiDomains);
    EXPECT_EQ(result.Passed, c.passed);
    EXPECT_EQ(result.Id, "E3");
    EXPECT_EQ(result.Name, "签名密钥错误或缺失");
    if (!c.message.empty()) {
      EXPECT_EQ(result.DeveloperMessage, c.message);
    }
    if (c.error.empty()) {
      EXPECT_TRUE(status) << status.error().message();
    } else if (c.error.ends_with("...")) {
      ASSERT_FALSE(status);
      EXPECT_TRUE(status.error().message().starts_with(c.error.substr(0, c.error.size() - 3)))
          << status.error().message();
    } else {
      ASSERT_FALSE(status);
      EXPECT_EQ(status.error().message(), c.error);
    }
  }
}

TEST_F(ApksignerVerify, ExemptDistrosPassWithoutLookingAtTheApk) {
  // Neither file exists: an exempt distro must not even look for them.
  for (const char* exempt : {"maowo", "juefeng", "meituo", "quicksdk"}) {
    SCOPED_TRACE(exempt);
    // Each call's set holds "sdk" plus one exempt name, which is enough for a pass even though
    // neither path exists.
    auto [result, status] = verifier_->Verify(e3(), "/nonexistent/app.apk",
                                              KeyStoreConfig{"a", "/nonexistent/game.jks", "pw"}, {"sdk", exempt});
    EXPECT_TRUE(status);
    EXPECT_TRUE(result.Passed);
    EXPECT_EQ(result.DeveloperMessage, e3().DeveloperMessage);
  }
}

TEST_F(ApksignerVerify, MissingInputsFailWithTheCatalogueMessage) {
  testing::ScratchDir dir;
  // The empty directory makes java unfindable. The first two cases fail on file checks before any
  // launch, and only the third reaches the tool.
  ScopedEnv path("PATH", dir / "empty-bin");  // no java: these failures come before the tool would run
  struct Case {
    std::string name;
    std::string apk;
    std::optional<KeyStoreConfig> keystore;
    std::string error;
  };
  const Case cases[] = {
      {"no APK", dir / "missing.apk", kDemoKeystore, "APK file not found: " + dir / "missing.apk"},
      {"no keystore", kApks + "good-xiaomi.apk", KeyStoreConfig{"a", dir / "game.jks", "pw"},
       "keystore file not found: " + dir / "game.jks"},
      {"no java", kApks + "good-xiaomi.apk", kDemoKeystore,
       "failed to extract APK certificate: apksigner execution failed: exec: \"java\": executable file not found in "
       "$PATH\nOutput: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [result, status] = verifier_->Verify(e3(), c.apk, c.keystore, kXiaomiDomains);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().message(), c.error);
    // On each of these failures the result comes back equal to the entry passed in, with Passed
    // still false.
    EXPECT_EQ(result, e3());
  }
}

}  // namespace
}  // namespace velto::android::checker::apksigner
