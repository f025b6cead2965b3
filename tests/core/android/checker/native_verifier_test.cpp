/*
 * Tests the native APK signature verifier on three things: verdicts, schemes and certificate
 * fingerprints of fixture APKs; refusal of byte-level tampered copies; and the E3 keystore
 * fingerprint check. Tampering works on the APK bytes in memory. layoutOf locates entries and the
 * signing block with the readers under test, and each Tamper rewrites bytes in place. Some tampers
 * re-sign with a keystore through OpenSSL, so that only one chosen property breaks. When java and
 * the embedded apksigner jar are available, every verdict and fingerprint is also compared with
 * `apksigner verify --print-certs`; otherwise those comparisons are skipped silently.
 */
#include "core/android/checker/apksigner/native_verifier.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/x509.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/apk/byte_source.hpp"
#include "base/apk/signing_block.hpp"
#include "base/apk/zip_directory.hpp"
#include "base/file.hpp"
#include "base/process.hpp"
#include "core/android/checker/apksigner/apksigner.hpp"
#include "core/android/checker/embedded_jar.hpp"
#include "support/java.hpp"
#include "support/temp_dir.hpp"

namespace velto::android::checker::apksigner {
namespace {

namespace apk = base::apk;

const std::string kSourceDir = VELTO_SOURCE_DIR;
const std::string kApks = kSourceDir + "/tests/fixtures/android/apks/";
// The keystore behind the demo fingerprints below; its name, path and password are passed to the
// checks as they stand.
const KeyStoreConfig kDemoKeystore{"demo", kSourceDir + "/examples/game/keys/android-demo-game.p12", "demogame2024"};

// Expected hex fingerprints of the demo certificate and of the stranger's, in the form the
// verifier reports them.
const std::string kDemoSha1 = "b8163f5e540893a658e7236866cecbe38ca1f6ee";
const std::string kDemoSha256 = "a10a47409d4981b2daebe843d2a90c76d502138767a614ddfc2e21b4b8c29418";
const std::string kStrangerSha1 = "36590ed0d43893102c12637613a383240ba54dcf";
const std::string kStrangerSha256 = "1ea83ff45cbebe4ea8753605ab6fdd36a64c40bb2d4548943184ea4336c68ae0";

// A missing file records a non-fatal failure and yields an empty string.
std::string readBytes(const std::string &path) {
  auto bytes = base::readFile(path);
  EXPECT_TRUE(bytes) << path;
  return bytes ? *bytes : std::string();
}

// Writes v little-endian, as ZIP and the signing block store numbers: set32(s, 0, 0x01020304)
// stores the bytes 04 03 02 01; the caller must leave room for them.
void set32(std::string &s, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xff);
}
void set16(std::string &s, std::size_t at, std::uint16_t v) {
  s[at] = static_cast<char>(v & 0xff);
  s[at + 1] = static_cast<char>(v >> 8);
}

// Bitwise CRC-32 with the reflected polynomial 0xedb88320 used by ZIP; 0u - (crc & 1u) is all ones
// when the low bit is set and zero otherwise, so the polynomial is XORed in only then. The empty
// string gives 0.
std::uint32_t crc32(std::string_view data) {
  std::uint32_t crc = 0xffffffff;
  for (unsigned char c : data) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// The layout of an APK's bytes, read with the readers under test elsewhere.
struct Layout {
  apk::ZipDirectory zip;
  // Empty when the APK has no signing block, as for a v1-only APK.
  std::optional<apk::SigningBlock> block;
};
Layout layoutOf(const std::string &bytes) {
  apk::MemorySource source(bytes);
  auto zip = apk::readZipDirectory(source);
  EXPECT_TRUE(zip) << zip.error().message();
  Layout l{*zip, std::nullopt};
  auto block = apk::readSigningBlock(source, l.zip);
  EXPECT_TRUE(block);
  // readSigningBlock succeeds with an empty optional when there is no block, so both levels are
  // tested.
  if (block && *block) l.block = **block;
  return l;
}

// ---- the Java verifier, for comparison --------------------------------------------------------------------------

struct Verdict {
  // The defaults are the verdict for an APK that does not verify, with empty fingerprints, so
  // failed runs on both sides compare equal.
  bool verified = false;
  std::string sha1, sha256;
};

class JavaApksigner {
 public:
  // Built once per test binary, so the jar is materialized a single time.
  static JavaApksigner &instance() {
    static JavaApksigner tool;
    return tool;
  }
  bool available() const { return jar_.has_value(); }
  Verdict verify(const std::string &apkPath) const {
    base::ProcessSpec launch;
    launch.argv = jar_->JavaCommand({"verify", "--print-certs", apkPath});
    launch.out = base::StreamMode::Capture;
    launch.err = base::StreamMode::Capture;
    auto run = base::runProcess(launch);
    Verdict v;
    // A launch failure or a non-zero exit counts as not verified.
    if (!run || !run->ok()) return v;
    auto cert = parseCertificateOutput(run->out);
    v.verified = true;
    // A verified run whose output holds no certificate keeps empty fingerprints.
    if (cert) v.sha1 = cert->SHA1, v.sha256 = cert->SHA256;
    return v;
  }

 private:
  JavaApksigner() {
    // Without the embedded jar or a working java, jar_ stays empty and available() returns false.
    if (!HasEmbeddedJar(kApksignerJar) || !testing::javaRuns()) return;
    auto jar = MaterializeJar(kApksignerJar);
    if (jar) jar_.emplace(std::move(*jar));
  }
  std::optional<TempJar> jar_;
};

// Maps the native certificate reader onto the same Verdict shape: any error means not verified
// with empty fingerprints.
Verdict nativeVerdict(const std::string &apkPath) {
  Verdict v;
  auto cert = readNativeApkCertificate(apkPath);
  if (!cert) return v;
  v.verified = true;
  v.sha1 = cert->SHA1;
  v.sha256 = cert->SHA256;
  return v;
}

// Same verdict and fingerprints as `apksigner verify --print-certs`, when Java is there.
void expectSameAsJava(const std::string &apkPath) {
  auto &java = JavaApksigner::instance();
  // Returns without checking when Java is unavailable, so callers may call it unconditionally.
  if (!java.available()) return;
  const Verdict expected = java.verify(apkPath);
  const Verdict got = nativeVerdict(apkPath);
  EXPECT_EQ(got.verified, expected.verified) << "java and native disagree on " << apkPath;
  EXPECT_EQ(got.sha1, expected.sha1);
  EXPECT_EQ(got.sha256, expected.sha256);
}

// ---- fixtures --------------------------------------------------------------------------------------------------

TEST(NativeVerifier, JudgesTheFixturesByTheirSchemes) {
  struct Case {
    std::string apk;
    bool verifies;
    bool v1, v2, v3;
    std::string sha1, sha256;
    std::string reason;  // part of the error when it does not verify
  };
  // The three flags are the schemes the native result must report as verified; reasons are matched
  // as substrings of the error.
  const Case cases[] = {
      {"good-xiaomi.apk", true, true, true, true, kDemoSha1, kDemoSha256, ""},
      {"signed-v1-only.apk", true, true, false, false, kDemoSha1, kDemoSha256, ""},
      {"signed-v2-v3.apk", true, false, true, true, kDemoSha1, kDemoSha256, ""},
      {"signed-verity.apk", true, true, true, true, kDemoSha1, kDemoSha256, ""},
      {"signed-rotated.apk", true, true, true, true, kDemoSha1, kDemoSha256, ""},  // the v3 signer decides
      {"signed-other-key.apk", true, true, true, true, kStrangerSha1, kStrangerSha256, ""},
      {"signed-two-signers.apk", true, true, true, false, kDemoSha1, kDemoSha256, ""},  // the last signer
      {"channel-maowo.apk", true, true, false, false, kStrangerSha1, kStrangerSha256, ""},
      {"unsigned.apk", false, false, false, false, "", "", "no signatures found"},
      {"v1-sha256-min-14.apk", false, false, false, false, "", "",
       "JAR signature META-INF/DEMO.RSA uses digest algorithm SHA256 and signature algorithm RSA, which API levels "
       "14-17 do not support"},
      {"v1-ec-sha256-min-14.apk", false, false, false, false, "", "",
       "JAR signature META-INF/EC.EC uses digest algorithm SHA256 and signature algorithm ECDSA, which API levels "
       "14-17 do not support"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.apk);
    auto verified = verifyApkSignatures(kApks + c.apk);
    ASSERT_EQ(verified.has_value(), c.verifies) << (verified ? "" : verified.error().message());
    if (!c.verifies) {
      // rfind at position 0 tests that the message starts with "DOES NOT VERIFY: ".
      EXPECT_EQ(verified.error().message().rfind("DOES NOT VERIFY: ", 0), 0u);
      EXPECT_NE(verified.error().message().find(c.reason), std::string::npos) << verified.error().message();
      continue;
    }
    EXPECT_EQ(verified->V1, c.v1);
    EXPECT_EQ(verified->V2, c.v2);
    EXPECT_EQ(verified->V3, c.v3);
    // The fingerprints come from the certificate reader, which is checked separately from
    // verifyApkSignatures.
    auto cert = readNativeApkCertificate(kApks + c.apk);
    ASSERT_TRUE(cert) << cert.error().message();
    EXPECT_EQ(cert->SHA1, c.sha1);
    EXPECT_EQ(cert->SHA256, c.sha256);
  }
}

TEST(NativeVerifier, AgreesWithJavaOnEveryFixture) {
  // Walks every .apk in the fixture folder, not just the cases listed above.
  if (!JavaApksigner::instance().available()) GTEST_SKIP() << "java or the embedded Apksigner.jar is missing";
  for (const auto &entry : std::filesystem::directory_iterator(kApks)) {
    if (entry.path().extension() != ".apk") continue;
    SCOPED_TRACE(entry.path().filename().string());
    expectSameAsJava(entry.path().string());
  }
}

// ---- tampered copies -------------------------------------------------------------------------------------------

using Tamper = std::function<void(std::string &bytes)>;

// Rewrites the archive with the uncompressed contents of `name` changed in one byte, as a valid deflated entry with
// matching CRC and sizes, so that only the signatures can notice.
Tamper changeEntry(const std::string &name) {
  return [=](std::string &bytes) {
    // All offsets come from the untampered bytes, which stay valid because bytes is only assigned
    // at the very end.
    const Layout l = layoutOf(bytes);
    const auto target = l.zip.find(name);
    ASSERT_TRUE(target) << name;
    apk::MemorySource original(bytes);
    auto data = apk::ZipContents(original, l.zip).read(*target, name, 60000);
    ASSERT_TRUE(data);
    ASSERT_FALSE(data->empty());
    (*data)[data->size() / 2] ^= 0x01;
    // One final stored deflate block: BFINAL=1, BTYPE=00, LEN, NLEN, the bytes.
    std::string deflated(5, '\0');
    deflated[0] = 0x01;
    // A stored block's LEN is 16 bits, so this holds contents of at most 65535 bytes; NLEN below
    // is its one's complement.
    set16(deflated, 1, static_cast<std::uint16_t>(data->size()));
    set16(deflated, 3, static_cast<std::uint16_t>(~data->size()));
    deflated += *data;
    // The CRC covers the uncompressed contents, as ZIP records it.
    const std::uint32_t crc = crc32(*data);

    apk::MemorySource source(bytes);
    std::string out;
    std::vector<std::uint32_t> newOffsets;
    std::uint64_t end = 0;
    for (std::size_t i = 0; i < l.zip.Entries.size(); ++i) {
      const auto &e = l.zip.Entries[i];
      auto local = apk::readLocalHeader(source, e);
      ASSERT_TRUE(local);
      // The copy concatenates entries, so each local header must start where the previous entry's
      // data ended, the first at 0.
      ASSERT_EQ(local->Offset, end) << "entries are not back to back";
      newOffsets.push_back(static_cast<std::uint32_t>(out.size()));
      // The local header bytes run from its signature up to the data, so name and extra field are
      // carried over unchanged.
      std::string header = bytes.substr(local->Offset, local->DataOffset - local->Offset);
      std::string payload = bytes.substr(local->DataOffset, e.CompressedSize);
      if (i == *target) {
        // With bit 3 set, the CRC and sizes would sit in a descriptor after the data rather than
        // in the header fields patched below.
        ASSERT_EQ(e.Flags & 0x08, 0) << "data descriptors are not handled";
        // Local header fields: method at 8 (8 is deflate), CRC-32 at 14, compressed size at 18,
        // uncompressed size at 22.
        set16(header, 8, 8);
        set32(header, 14, crc);
        set32(header, 18, static_cast<std::uint32_t>(deflated.size()));
        set32(header, 22, static_cast<std::uint32_t>(data->size()));
        payload = deflated;
      }
      out += header + payload;
      // end advances by the original compressed size, since it indexes the old bytes.
      end = local->DataOffset + e.CompressedSize;
    }
    // Whatever lies between the last entry and the central directory is copied verbatim at its new
    // position.
    out += bytes.substr(end, l.zip.Eocd.CentralDirectoryOffset - end);  // padding and signing block
    // The central directory's new start, which differs from the old one once the target entry's
    // size changed.
    const std::uint32_t cdOffset = static_cast<std::uint32_t>(out.size());
    std::string cd = bytes.substr(l.zip.Eocd.CentralDirectoryOffset, l.zip.Eocd.CentralDirectorySize);
    for (std::size_t i = 0; i < l.zip.Entries.size(); ++i) {
      // Where this entry's record starts within the central directory copy.
      const std::size_t at = l.zip.Entries[i].RecordOffset - l.zip.Eocd.CentralDirectoryOffset;
      // Central directory fields: local header offset at 42, rewritten for every entry since those
      // after the target moved; method at 10, CRC-32 at 16, compressed size at 20, uncompressed
      // size at 24.
      set32(cd, at + 42, newOffsets[i]);
      if (i == *target) {
        set16(cd, at + 10, 8);
        set32(cd, at + 16, crc);
        set32(cd, at + 20, static_cast<std::uint32_t>(deflated.size()));
        set32(cd, at + 24, static_cast<std::uint32_t>(data->size()));
      }
    }
    // The end record with any comment; its central directory offset, at byte 16, is pointed at the
    // new position.
    std::string eocd = bytes.substr(l.zip.Eocd.Offset);
    set32(eocd, 16, cdOffset);
    bytes = out + cd + eocd;
  };
}

// Flips a byte in the middle of the value of the pair `id`.
Tamper flipInPair(std::uint32_t id) {
  // Flips bit 0x40 of the middle byte of the pair's value: a 100-byte value at offset 5000 gets
  // byte 5050 changed. No length changes, so the block still parses.
  return [=](std::string &bytes) {
    const Layout l = layoutOf(bytes);
    ASSERT_TRUE(l.block);
    const auto *pair = l.block->find(id);
    ASSERT_NE(pair, nullptr);
    bytes[pair->ValueOffset + pair->ValueSize / 2] ^= 0x40;
  };
}

// Changes the external attributes of the first central directory entry (no field the zip reader relies on).
Tamper editCentralDirectory() {
  return [](std::string &bytes) {
    const Layout l = layoutOf(bytes);
    // Offset 38 in a central directory record is the external attributes field; by the cases
    // below, v2/v3 content digests notice it while a v1-only APK still verifies.
    bytes[l.zip.Entries.front().RecordOffset + 38] ^= 0x01;
  };
}

// Gives the archive a comment.
Tamper addComment() {
  // The end record's comment length sits at offset 20 and the comment is appended at the very end
  // of the file, so no other offset moves; an existing comment is refused.
  return [](std::string &bytes) {
    const Layout l = layoutOf(bytes);
    ASSERT_TRUE(l.zip.Eocd.Comment.empty());
    const std::string comment = "channel=tampered";
    set16(bytes, l.zip.Eocd.Offset + 20, static_cast<std::uint16_t>(comment.size()));
    bytes += comment;
  };
}

// Cuts the signing block out, leaving the JAR signature alone.
Tamper stripSigningBlock() {
  return [](std::string &bytes) {
    const Layout l = layoutOf(bytes);
    ASSERT_TRUE(l.block);
    // Everything from the block's start to its end is removed, so the central directory now begins
    // where the block began.
    std::string out = bytes.substr(0, l.block->Start) + bytes.substr(l.block->End);
    // The end record sits 22 bytes plus the comment before the end of the file, and its central
    // directory offset field is 16 bytes into it.
    set32(out, out.size() - l.zip.Eocd.Comment.size() - 22 + 16, static_cast<std::uint32_t>(l.block->Start));
    bytes = std::move(out);
  };
}

// Changes the CRC-32 that both headers record for `name` (which no signature of a v1-only APK covers).
Tamper changeCrc(const std::string &name) {
  // Both copies get the lowest bit of the recorded CRC flipped, so the local header and central
  // directory still agree with each other.
  return [=](std::string &bytes) {
    const Layout l = layoutOf(bytes);
    const auto target = l.zip.find(name);
    ASSERT_TRUE(target) << name;
    const auto &entry = l.zip.Entries[*target];
    set32(bytes, entry.RecordOffset + 16, entry.Crc32 ^ 1);
    set32(bytes, entry.LocalHeaderOffset + 14, entry.Crc32 ^ 1);
  };
}

// Changes one field of the local header of `name` (the central directory untouched): `at` is the field's offset in
// the header, `mask` the bits flipped in its first byte.
Tamper changeLocalHeader(const std::string &name, std::size_t at, unsigned char mask) {
  // Only the local header byte at LocalHeaderOffset + at changes; at 30 the name begins, so mask
  // 0x20 turns classes.dex into Classes.dex.
  return [=](std::string &bytes) {
    const Layout l = layoutOf(bytes);
    const auto target = l.zip.find(name);
    ASSERT_TRUE(target) << name;
    bytes[l.zip.Entries[*target].LocalHeaderOffset + at] ^= static_cast<char>(mask);
  };
}

// Reads length-prefixed records of a signing block value at absolute offsets of the APK's bytes.
struct BlockCursor {
  // The cursor keeps a reference to the APK bytes and an absolute offset into them, so it is only
  // valid while those bytes are unchanged in size.
  const std::string &bytes;
  std::size_t at;
  // Reads a little-endian 32-bit value and advances 4 bytes: the bytes 2C 01 00 00 read as 300.
  std::uint32_t u32() {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    at += 4;
    return v;
  }
  // The offset and size of the next length-prefixed record; moves past it.
  std::pair<std::size_t, std::size_t> prefixed() {
    // The record's data starts right after its 4-byte length; at then points past the data, at the
    // next record.
    const std::size_t size = u32(), start = at;
    at += size;
    return {start, size};
  }
};

// The private key and certificate of a PKCS#12 keystore.
struct SigningKey {
  // Both stay null when the keystore cannot be read or parsed; callers assert on key.
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key{nullptr, EVP_PKEY_free};
  std::unique_ptr<X509, decltype(&X509_free)> cert{nullptr, X509_free};

  explicit SigningKey(const KeyStoreConfig &keystore) {
    // The legacy provider lets OpenSSL 3 parse PKCS#12 files protected with older algorithms; once
    // any provider is loaded explicitly the default one is not loaded automatically, so it is
    // loaded too.
    OSSL_PROVIDER_load(nullptr, "legacy");
    OSSL_PROVIDER_load(nullptr, "default");
    const std::string der = readBytes(keystore.KeystorePath);
    const auto *p = reinterpret_cast<const unsigned char *>(der.data());
    PKCS12 *p12 = d2i_PKCS12(nullptr, &p, static_cast<long>(der.size()));
    EVP_PKEY *k = nullptr;
    X509 *c = nullptr;
    // The password decrypts the key and certificate; any further certificates in the keystore are
    // not asked for.
    if (p12) PKCS12_parse(p12, keystore.Password.c_str(), &k, &c, nullptr);
    PKCS12_free(p12);
    key.reset(k);
    cert.reset(c);
  }
  // An RSA PKCS#1 v1.5 signature with SHA-256 (algorithm 0x0103) over `data`.
  std::string sign(std::string_view data) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    std::size_t length = 0;
    // The first EVP_DigestSign call, with no buffer, only reports the maximum signature length;
    // the second writes the signature and sets length to its actual size.
    EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get());
    EVP_DigestSign(ctx.get(), nullptr, &length, reinterpret_cast<const unsigned char *>(data.data()), data.size());
    std::string out(length, '\0');
    EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char *>(out.data()), &length,
                   reinterpret_cast<const unsigned char *>(data.data()), data.size());
    out.resize(length);
    return out;
  }
  // Runs an i2d-style encoder that allocates its output itself; a negative length from a failed
  // encode gives an empty string.
  template <typename Encode, typename Object>
  static std::string der(Encode encode, Object *object) {
    unsigned char *bytes = nullptr;
    const int length = encode(object, &bytes);
    std::string out(reinterpret_cast<char *>(bytes), static_cast<std::size_t>(std::max(length, 0)));
    OPENSSL_free(bytes);
    return out;
  }
  std::string certificateDer() const { return der(i2d_X509, cert.get()); }
  std::string publicKeyDer() const { return der(i2d_PUBKEY, key.get()); }
};

const KeyStoreConfig kStrangerKeystore{"stranger", kApks + "keys/stranger.p12", "stranger2024"};

std::string le32Bytes(std::uint32_t v) {
  std::string out(4, '\0');
  set32(out, 0, v);
  return out;
}
// Prefixes bytes with their 32-bit little-endian length: "ab" becomes 02 00 00 00 61 62.
std::string lengthPrefixed(std::string_view bytes) {
  return le32Bytes(static_cast<std::uint32_t>(bytes.size())) + std::string(bytes);
}

// A cursor at the first signer of the pair `id` (a v2 or v3 block); nullopt without such a pair.
std::optional<BlockCursor> firstSigner(const std::string &bytes, std::uint32_t id) {
  // The pair's value is a length-prefixed list of signers; the first prefixed() steps into that
  // list and the second into its first signer, whose contents start at the returned cursor.
  const Layout l = layoutOf(bytes);
  const auto *pair = l.block ? l.block->find(id) : nullptr;
  if (pair == nullptr) return std::nullopt;
  BlockCursor block{bytes, pair->ValueOffset};
  BlockCursor signers{bytes, block.prefixed().first};
  return BlockCursor{bytes, signers.prefixed().first};
}

// Flips a byte of the last node's signature in the v3 signer's signing certificate lineage, then signs the signed data
// again with the game's key (RSA PKCS#1 v1.5 with SHA-256, as the fixture's v3 signer does), so that everything but
// the lineage holds.
Tamper breakLineage() {
  return [](std::string &bytes) {
    auto signer = firstSigner(bytes, apk::kV3SignatureBlockId);
    ASSERT_TRUE(signer);
    // The signer holds its signed data, two 32-bit fields and its signatures, read in that order.
    const auto [signedAt, signedSize] = signer->prefixed();
    signer->u32(), signer->u32();
    BlockCursor signatures{bytes, signer->prefixed().first};
    BlockCursor record{bytes, signatures.prefixed().first};
    // Re-signing below uses RSA with SHA-256, so the first signature record must be that
    // algorithm.
    ASSERT_EQ(record.u32(), 0x0103u);
    const auto [signatureAt, signatureSize] = record.prefixed();

    BlockCursor data{bytes, signedAt};
    // In the signed data, two length-prefixed sections and two 32-bit fields precede the
    // attributes.
    data.prefixed(), data.prefixed(), data.u32(), data.u32();
    const auto [attributesAt, attributesSize] = data.prefixed();
    BlockCursor attributes{bytes, attributesAt};
    std::optional<std::size_t> lastSignature;
    while (attributes.at < attributesAt + attributesSize) {
      const auto [at, size] = attributes.prefixed();
      BlockCursor attribute{bytes, at};
      // prefixed() has already moved past this attribute, so other ids are skipped by continuing;
      // the matching one holds a version and then length-prefixed nodes.
      if (attribute.u32() != 0x3ba06f8c) continue;
      attribute.u32();  // version
      while (attribute.at < at + size) {
        BlockCursor node{bytes, attribute.prefixed().first};
        // Each node has a length-prefixed section and two 32-bit fields before its signature; only
        // nodes with a non-empty signature count, and the last one wins.
        node.prefixed(), node.u32(), node.u32();
        const auto [sigAt, sigSize] = node.prefixed();
        if (sigSize > 0) lastSignature = sigAt + sigSize / 2;
      }
    }
    ASSERT_TRUE(lastSignature) << "no lineage node with a signature";
    // The flipped byte lies inside the signed data, so the signer's own signature must be redone
    // for only the lineage to fail.
    bytes[*lastSignature] ^= 0x01;

    const SigningKey demo(kDemoKeystore);
    ASSERT_TRUE(demo.key);
    const std::string signature = demo.sign(std::string_view(bytes).substr(signedAt, signedSize));
    // An RSA signature by the same key is as long as the old one, so replacing it in place keeps
    // every length prefix and offset valid.
    ASSERT_EQ(signature.size(), signatureSize);
    bytes.replace(signatureAt, signatureSize, signature);
  };
}

// Replaces the v2 signer with one by the stranger's key over the same content digests (the v3 signer stays the
// game's, with no lineage naming the stranger), rebuilding the signing block around it.
Tamper signV2WithAnotherKey() {
  return [](std::string &bytes) {
    const Layout l = layoutOf(bytes);
    auto signer = firstSigner(bytes, apk::kV2SignatureBlockId);
    ASSERT_TRUE(signer && l.block);
    // The v2 signer's signed data is rebuilt from the game's digests and attributes with the
    // stranger's certificate in place of the game's, then signed with the stranger's key.
    BlockCursor data{bytes, signer->prefixed().first};
    const auto [digestsAt, digestsSize] = data.prefixed();
    data.prefixed();  // the game's certificate
    const auto [attributesAt, attributesSize] = data.prefixed();

    const SigningKey stranger(kStrangerKeystore);
    ASSERT_TRUE(stranger.key);
    // Signed data: the digests, a list of one certificate, and the attributes, each
    // length-prefixed.
    const std::string signedData = lengthPrefixed(bytes.substr(digestsAt, digestsSize)) +
                                   lengthPrefixed(lengthPrefixed(stranger.certificateDer())) +
                                   lengthPrefixed(bytes.substr(attributesAt, attributesSize));
    // The signatures: a list of one record holding the algorithm id 0x0103 and the signature.
    const std::string signatures =
        lengthPrefixed(lengthPrefixed(le32Bytes(0x0103) + lengthPrefixed(stranger.sign(signedData))));
    // The pair's value: a list of one signer holding signed data, signatures and the stranger's
    // public key.
    const std::string v2 = lengthPrefixed(
        lengthPrefixed(lengthPrefixed(signedData) + signatures + lengthPrefixed(stranger.publicKeyDer())));

    // The block again: its pairs with the new v2 value, no padding, the sizes and the magic.
    std::string pairs;
    for (const auto &p : l.block->Pairs) {
      // Verity padding pairs are dropped, since the rebuilt block is not padded.
      if (p.Id == apk::kVerityPaddingBlockId) continue;
      const std::string value = p.Id == apk::kV2SignatureBlockId ? v2 : bytes.substr(p.ValueOffset, p.ValueSize);
      // Each pair is an 8-byte length covering the 4-byte id and the value, then the id, then the
      // value; the upper four bytes of the length stay zero.
      std::string header(12, '\0');
      set32(header, 0, static_cast<std::uint32_t>(value.size() + 4));
      set32(header, 8, p.Id);
      pairs += header + value;
    }
    std::string size(8, '\0');
    // The block size leaves out its own leading size field: the pairs, the trailing 8-byte size
    // and the 16-byte magic, so 1000 bytes of pairs give 1024.
    set32(size, 0, static_cast<std::uint32_t>(pairs.size() + 8 + 16));
    const std::string newBlock = size + pairs + size + std::string(apk::kSigningBlockMagic);
    std::string eocd = bytes.substr(l.zip.Eocd.Offset);
    // The central directory now follows the new block directly, so its offset is the block start
    // plus the block size.
    set32(eocd, 16, static_cast<std::uint32_t>(l.block->Start + newBlock.size()));
    // The file becomes the entries, the new block, the unchanged central directory and the end
    // record, with nothing after.
    bytes = bytes.substr(0, l.block->Start) + newBlock +
            bytes.substr(l.zip.Eocd.CentralDirectoryOffset, l.zip.Eocd.CentralDirectorySize) + eocd;
  };
}

// Flips a byte `fromEnd` bytes before the end of the file (in the end record when there is no comment).
Tamper flipInLastBytes(std::size_t fromEnd) {
  // With no comment the end record is the last 22 bytes, so fromEnd 6 hits its byte 16, the low
  // byte of the central directory offset.
  return [=](std::string &bytes) { bytes[bytes.size() - fromEnd] ^= 0x01; };
}

TEST(NativeVerifier, RefusesTamperedCopiesAsJavaDoes) {
  struct Case {
    std::string name;
    std::string apk;
    Tamper tamper;
    bool verifies;
    std::string reason;  // part of the native error
  };
  // A v1-only copy is expected to survive changes to the central directory, comment, CRCs and
  // local fields that apksigner reads from the central directory, while any copy with a v2 or v3
  // signature must not.
  const Case cases[] = {
      {"changed entry, v1+v2+v3", "good-xiaomi.apk", changeEntry("classes.dex"), false, "content digest mismatch"},
      {"changed entry, v2+v3", "signed-v2-v3.apk", changeEntry("classes.dex"), false, "content digest mismatch"},
      {"changed entry, v1 only", "signed-v1-only.apk", changeEntry("classes.dex"), false,
       "digest of \"classes.dex\" does not match the manifest"},
      {"changed asset, v1 only", "signed-v1-only.apk", changeEntry("assets/VeltoSDK.json"), false,
       "digest of \"assets/VeltoSDK.json\" does not match the manifest"},
      {"changed signature file, v1 only", "signed-v1-only.apk", changeEntry("META-INF/DEMO.SF"), false,
       "signature over META-INF/DEMO.SF did not verify"},
      {"changed manifest, v1 only", "signed-v1-only.apk", changeEntry("META-INF/MANIFEST.MF"), false,
       "digest of the manifest section"},
      {"v2 block byte flipped", "good-xiaomi.apk", flipInPair(apk::kV2SignatureBlockId), false,
       "APK Signature Scheme v2: signer #1: signature over signed data did not "
       "verify"},
      {"v3 block byte flipped", "good-xiaomi.apk", flipInPair(apk::kV3SignatureBlockId), false,
       "APK Signature Scheme v3: signer #1: signature over signed data did not "
       "verify"},
      {"v3 block byte flipped, no v1", "signed-v2-v3.apk", flipInPair(apk::kV3SignatureBlockId), false,
       "APK Signature Scheme v3: signer #1: signature over signed data did not "
       "verify"},
      {"v2 block byte flipped, no v1", "signed-v2-v3.apk", flipInPair(apk::kV2SignatureBlockId), false,
       "APK Signature Scheme v2: signer #1: signature over signed data did not "
       "verify"},
      {"edited central directory, v2+v3", "signed-v2-v3.apk", editCentralDirectory(), false, "content digest mismatch"},
      {"edited central directory, v1 only", "signed-v1-only.apk", editCentralDirectory(), true, ""},
      {"comment added, v2+v3", "signed-v2-v3.apk", addComment(), false, "content digest mismatch"},
      {"comment added, v1 only", "signed-v1-only.apk", addComment(), true, ""},
      {"wrong CRC, v1 only", "signed-v1-only.apk", changeCrc("classes.dex"), true, ""},
      {"wrong CRC, v1+v2+v3", "good-xiaomi.apk", changeCrc("classes.dex"), false, "content digest mismatch"},
      {"signing block stripped from a v1 signature naming v2 and v3", "good-xiaomi.apk", stripSigningBlock(), false,
       "signed with APK Signature Scheme v2, which is missing"},
      {"broken key rotation lineage", "signed-rotated.apk", breakLineage(), false,
       "APK Signature Scheme v3: signer #1: signing certificate lineage node #2: signature by the previous certificate "
       "did not verify"},
      {"v2 signed by another key than v3, without lineage", "signed-v2-v3.apk", signV2WithAnotherKey(), false,
       "v3 signer differs from v1/v2 signer without proper signing certificate lineage"},
      {"end record offset moved", "signed-v2-v3.apk", flipInLastBytes(22 - 16), false,
       "malformed zip: central directory"},
      // Local headers that disagree with the central directory, in entries the JAR signature check reads.
      {"local CRC, v1 only", "signed-v1-only.apk", changeLocalHeader("classes.dex", 14, 0x01), false,
       "CRC-32 differs between local header and central directory"},
      {"local compressed size, v1 only", "signed-v1-only.apk", changeLocalHeader("classes.dex", 18, 0x01), false,
       "compressed size differs"},
      {"local uncompressed size, v1 only", "signed-v1-only.apk", changeLocalHeader("assets/VeltoSDK.json", 22, 0x01),
       false, "uncompressed size differs"},
      {"local name, v1 only", "signed-v1-only.apk", changeLocalHeader("classes.dex", 30, 0x20), false,
       "name differs between local header and central directory"},
      {"local data descriptor flag, v1 only", "signed-v1-only.apk", changeLocalHeader("classes.dex", 6, 0x08), false,
       "data descriptor flag differs"},
      {"local signature file CRC, v1 only", "signed-v1-only.apk", changeLocalHeader("META-INF/DEMO.SF", 14, 0x01),
       false, "CRC-32 differs"},
      {"local manifest CRC, v2+v3", "signed-v2-v3.apk", changeLocalHeader("AndroidManifest.xml", 14, 0x01), false,
       "CRC-32 differs"},
      // Fields apksigner takes from the central directory alone.
      {"local method, v1 only", "signed-v1-only.apk", changeLocalHeader("classes.dex", 8, 0x01), true, ""},
      {"local time, v1 only", "signed-v1-only.apk", changeLocalHeader("classes.dex", 10, 0x01), true, ""},
      {"local version needed, v1 only", "signed-v1-only.apk", changeLocalHeader("classes.dex", 4, 0x01), true, ""},
  };
  testing::ScratchDir dir;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = readBytes(kApks + c.apk);
    c.tamper(bytes);
    // An ASSERT inside a tamper only returns from the lambda, so a fatal failure there ends the
    // test before half-tampered bytes are verified.
    if (HasFatalFailure()) return;
    const std::string path = dir / (c.name + ".apk");
    // Each copy is written under its case name, so the copies stay distinct in the scratch folder.
    dir.write(c.name + ".apk", bytes);
    auto verified = verifyApkSignatures(path);
    EXPECT_EQ(verified.has_value(), c.verifies) << (verified ? "verified" : verified.error().message());
    if (!verified) {
      EXPECT_NE(verified.error().message().find(c.reason), std::string::npos) << verified.error().message();
    }
    // The Java comparison covers every case, including those that still verify.
    expectSameAsJava(path);
  }
}

// ---- the E3 check ----------------------------------------------------------------------------------------------

TEST(NativeVerifier, ChecksE3LikeTheJavaVerifier) {
  const std::set<std::string> domains = {"sdk", "xiaomi"};
  // The check definition handed to Verify; by the cases below it passes when the APK's certificate
  // matches the keystore's.
  const CheckResult e3{false, "E3", "签名密钥错误或缺失",
                       "APK signing certificate does not match the registered fingerprint"};
  struct Case {
    std::string apk;
    bool passes;
    std::string error;
  };
  const Case cases[] = {
      {"good-xiaomi.apk", true, ""},
      {"signed-v1-only.apk", true, ""},
      {"signed-rotated.apk", true, ""},
      {"signed-other-key.apk", false,
       "Expecting Certificate fingerprints SHA1 \"" + kDemoSha1 + "\", got \"" + kStrangerSha1 +
           "\"\nExpecting Certificate fingerprints SHA256 \"" + kDemoSha256 + "\", got \"" + kStrangerSha256 + "\""},
      // The game's key beside a stranger's is not enough.
      {"signed-two-signers.apk", false,
       "Expecting Certificate fingerprints SHA1 \"" + kDemoSha1 + "\", got \"" + kStrangerSha1 +
           "\"\nExpecting Certificate fingerprints SHA256 \"" + kDemoSha256 + "\", got \"" + kStrangerSha256 + "\""},
      {"unsigned.apk", false, "failed to extract APK certificate: DOES NOT VERIFY: "},
  };
  // The same answers without preparation, prepared on the same APK, and prepared on another one.
  for (const auto &c : cases) {
    // The other APK prepared beforehand is unsigned.apk, or good-xiaomi.apk when the case itself
    // is unsigned.
    const std::string other = c.apk == "unsigned.apk" ? "good-xiaomi.apk" : "unsigned.apk";
    // Each case runs three times with a new verifier: without Prepare, prepared on its own APK and
    // prepared on the other; the answer must stay the same.
    for (const std::string &prepared : {std::string(), c.apk, other}) {
      SCOPED_TRACE(c.apk + ", prepared on " + (prepared.empty() ? "nothing" : prepared));
      auto fresh = NewNative();
      ASSERT_TRUE(fresh);
      if (!prepared.empty()) (*fresh)->Prepare(kApks + prepared);
      auto [result, status] = (*fresh)->Verify(e3, kApks + c.apk, kDemoKeystore, domains);
      EXPECT_EQ(result.Passed, c.passes);
      // A pass must come with an ok status and a failure with an error.
      ASSERT_EQ(status.has_value(), c.passes);
      if (!c.passes) {
        // Only the start of the message is compared, so the unsigned case matches whatever reason
        // follows "DOES NOT VERIFY: ".
        EXPECT_EQ(status.error().message().substr(0, c.error.size()), c.error);
      }
    }
  }
  // With both sides broken, the APK's problem is the one reported (the keystore is read first).
  auto fresh = NewNative();
  ASSERT_TRUE(fresh);
  // A wrong password together with an unsigned APK: the error must be about the APK, not the
  // keystore.
  const KeyStoreConfig wrongPassword{"demo", kDemoKeystore.KeystorePath, "wrong"};
  auto [result, status] = (*fresh)->Verify(e3, kApks + "unsigned.apk", wrongPassword, domains);
  ASSERT_FALSE(status);
  EXPECT_TRUE(status.error().message().starts_with("failed to extract APK certificate: ")) << status.error().message();
}

TEST(NativeVerifier, ReportsUnreadableFiles) {
  testing::ScratchDir dir;
  // An empty file and a text file both fail as "not a zip file"; a missing file fails with the
  // NotExist kind instead.
  dir.write("empty.apk", "");
  dir.write("text.apk", "not a zip at all");
  for (const std::string name : {"empty.apk", "text.apk"}) {
    SCOPED_TRACE(name);
    auto verified = verifyApkSignatures(dir / name);
    ASSERT_FALSE(verified);
    EXPECT_NE(verified.error().message().find("not a zip file"), std::string::npos) << verified.error().message();
  }
  auto missing = verifyApkSignatures(dir / "missing.apk");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is(base::ErrorKind::NotExist));
}

}  // namespace
}  // namespace velto::android::checker::apksigner
