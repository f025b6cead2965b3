#include "core/android/checker/apksigner/native_verifier.hpp"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <future>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "base/apk/byte_source.hpp"
#include "base/apk/signing_block.hpp"
#include "base/apk/zip_directory.hpp"
#include "base/parallel.hpp"
#include "base/text.hpp"

namespace velto::android::checker::apksigner {
namespace {

using base::Error;
using base::errorf;
using base::fail;
using base::Result;
using base::Status;
using namespace base::apk;

constexpr int kSdkN = 24;  // first platform that checks v2
constexpr int kSdkP = 28;  // first platform that checks v3
constexpr int kSdkR = 30;  // targetSdkVersion from which a v1 signature alone is refused
constexpr std::uint64_t kChunkSize = 1024 * 1024;
constexpr std::size_t kVerityBlock = 4096;
constexpr std::size_t kVerityDigestSize = 32;
constexpr std::uint64_t kMetaFileLimit = 16 * 1024 * 1024;  // manifest, .SF and signature block files
constexpr std::uint32_t kStrippingProtectionAttr = 0xbeeff00d;
constexpr std::uint32_t kRotationMinSdkAttr = 0x559f8b02;
constexpr std::uint32_t kLineageAttr = 0x3ba06f8c;  // proof of rotation: the signing certificate lineage

Error notVerified(const std::string &reason) { return Error("DOES NOT VERIFY: " + reason); }

std::string hex(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kHex[c >> 4];
    out += kHex[c & 0xf];
  }
  return out;
}

// ---- OpenSSL helpers ------------------------------------------------------------------------------------------

struct FreeMdCtx {
  void operator()(EVP_MD_CTX *p) const { EVP_MD_CTX_free(p); }
};
struct FreePkey {
  void operator()(EVP_PKEY *p) const { EVP_PKEY_free(p); }
};
struct FreeX509 {
  void operator()(X509 *p) const { X509_free(p); }
};
struct FreePkcs7 {
  void operator()(PKCS7 *p) const { PKCS7_free(p); }
};
struct FreeBio {
  void operator()(BIO *p) const { BIO_free(p); }
};
using MdCtx = std::unique_ptr<EVP_MD_CTX, FreeMdCtx>;
using Pkey = std::unique_ptr<EVP_PKEY, FreePkey>;
using X509Ptr = std::unique_ptr<X509, FreeX509>;

std::string digestOf(const EVP_MD *md, std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(data.data(), data.size(), out, &length, md, nullptr);
  return std::string(reinterpret_cast<char *>(out), length);
}

X509Ptr parseCertificate(std::string_view der) {
  const auto *p = reinterpret_cast<const unsigned char *>(der.data());
  X509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
  if (cert && p != reinterpret_cast<const unsigned char *>(der.data() + der.size())) cert.reset();
  ERR_clear_error();
  return cert;
}

std::string publicKeyDer(X509 *cert) {
  unsigned char *out = nullptr;
  const int length = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(cert), &out);
  if (length <= 0) return {};
  std::string der(reinterpret_cast<char *>(out), static_cast<std::size_t>(length));
  OPENSSL_free(out);
  return der;
}

// ---- length-prefixed records of the signature blocks -----------------------------------------------------------

class Reader {
 public:
  explicit Reader(std::string_view data) : data_(data) {}
  bool empty() const { return pos_ >= data_.size(); }
  Result<std::uint32_t> u32() {
    if (data_.size() - pos_ < 4) return fail("record cut short");
    const std::uint32_t v = le32(data_, pos_);
    pos_ += 4;
    return v;
  }
  Result<std::string_view> prefixed() {
    auto length = u32();
    if (!length) return fail(length.error());
    if (*length > data_.size() - pos_) return fail(base::sprintf("record of %d bytes runs past its parent", *length));
    std::string_view out = data_.substr(pos_, *length);
    pos_ += *length;
    return out;
  }

 private:
  std::string_view data_;
  std::size_t pos_ = 0;
};

// ---- signature algorithms of the v2/v3 blocks -------------------------------------------------------------------

enum class KeyKind { Rsa, Ec, Dsa };
enum class Padding { None, Pkcs1, Pss };
enum class ContentDigest { Sha256, Sha512, Verity };

struct SignatureAlgorithm {
  std::uint32_t Id;
  KeyKind Key;
  Padding Pad;
  const EVP_MD *(*Md)();
  int PssSalt;
  ContentDigest Content;
};

constexpr SignatureAlgorithm kAlgorithms[] = {
    {0x0101, KeyKind::Rsa, Padding::Pss, EVP_sha256, 32, ContentDigest::Sha256},
    {0x0102, KeyKind::Rsa, Padding::Pss, EVP_sha512, 64, ContentDigest::Sha512},
    {0x0103, KeyKind::Rsa, Padding::Pkcs1, EVP_sha256, 0, ContentDigest::Sha256},
    {0x0104, KeyKind::Rsa, Padding::Pkcs1, EVP_sha512, 0, ContentDigest::Sha512},
    {0x0201, KeyKind::Ec, Padding::None, EVP_sha256, 0, ContentDigest::Sha256},
    {0x0202, KeyKind::Ec, Padding::None, EVP_sha512, 0, ContentDigest::Sha512},
    {0x0301, KeyKind::Dsa, Padding::None, EVP_sha256, 0, ContentDigest::Sha256},
    {0x0421, KeyKind::Rsa, Padding::Pkcs1, EVP_sha256, 0, ContentDigest::Verity},
    {0x0423, KeyKind::Ec, Padding::None, EVP_sha256, 0, ContentDigest::Verity},
    {0x0425, KeyKind::Dsa, Padding::None, EVP_sha256, 0, ContentDigest::Verity},
};

const SignatureAlgorithm *findAlgorithm(std::uint32_t id) {
  for (const auto &a : kAlgorithms)
    if (a.Id == id) return &a;
  return nullptr;
}

Status verifySignature(const SignatureAlgorithm &alg, EVP_PKEY *key, std::string_view data,
                       std::string_view signature) {
  const int type = EVP_PKEY_get_base_id(key);
  const bool keyFits = (alg.Key == KeyKind::Rsa && type == EVP_PKEY_RSA) ||
                       (alg.Key == KeyKind::Ec && type == EVP_PKEY_EC) ||
                       (alg.Key == KeyKind::Dsa && type == EVP_PKEY_DSA);
  if (!keyFits) return fail("public key does not fit the signature algorithm");
  MdCtx ctx(EVP_MD_CTX_new());
  EVP_PKEY_CTX *pctx = nullptr;
  bool ok = ctx && EVP_DigestVerifyInit(ctx.get(), &pctx, alg.Md(), nullptr, key) == 1;
  if (ok && alg.Pad == Padding::Pss) {
    ok = EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PSS_PADDING) == 1 &&
         EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, alg.PssSalt) == 1 && EVP_PKEY_CTX_set_rsa_mgf1_md(pctx, alg.Md()) == 1;
  } else if (ok && alg.Pad == Padding::Pkcs1) {
    ok = EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) == 1;
  }
  ok = ok && EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char *>(signature.data()), signature.size(),
                              reinterpret_cast<const unsigned char *>(data.data()), data.size()) == 1;
  ERR_clear_error();
  if (!ok) return fail("signature does not verify");
  return {};
}

// ---- content digests ----------------------------------------------------------------------------------------------

// The content digests (chunked SHA-256 or SHA-512, verity) of the APK's three signed sections: the entries before the
// signing block, the central directory, and the end record with its central directory offset pointing at the signing
// block. Each kind is computed once and shared by the v2 and v3 blocks.
class ContentDigester {
 public:
  ContentDigester(const ByteSource &source, const ZipDirectory &zip, const SigningBlock &block)
      : source_(source), zip_(zip), block_(block) {}

  Result<std::string> digest(ContentDigest kind) {
    if (auto it = cache_.find(kind); it != cache_.end()) return it->second;
    auto computed = kind == ContentDigest::Verity ? verityDigest() : chunkedDigest(kind);
    if (computed) cache_[kind] = *computed;
    return computed;
  }

 private:
  // The end record as it was signed: its central directory offset pointing at the signing block.
  Result<std::string> signedEndRecord() const {
    auto eocd = source_.read(zip_.Eocd.Offset, source_.size() - zip_.Eocd.Offset);
    if (!eocd) return fail(eocd.error());
    for (int i = 0; i < 4; ++i)
      (*eocd)[kEocdCentralDirectoryOffsetField + static_cast<std::size_t>(i)] =
          static_cast<char>((block_.Start >> (8 * i)) & 0xff);
    return eocd;
  }

  // Fills `out` with the `n` bytes at `offset` of the signed content: the entries, the central directory and the
  // signed end record, one after the other.
  Status readContent(std::uint64_t offset, char *out, std::size_t n, const std::string &eocd) const {
    const std::uint64_t sections[3][2] = {
        {0, block_.Start}, {zip_.Eocd.CentralDirectoryOffset, zip_.Eocd.CentralDirectorySize}, {0, eocd.size()}};
    for (int s = 0; s < 3 && n > 0; ++s) {
      const auto [start, size] = std::pair{sections[s][0], sections[s][1]};
      if (offset >= size) {
        offset -= size;
        continue;
      }
      const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(n, size - offset));
      if (s == 2) {
        std::memcpy(out, eocd.data() + offset, take);
      } else if (auto st = source_.readAt(start + offset, out, take); !st) {
        return st;
      }
      out += take;
      n -= take;
      offset = 0;
    }
    return {};
  }

  // The chunked digest: every 1 MB chunk of each section digested on its own (spread over the cores), then the
  // digest of the chunk digests in order.
  Result<std::string> chunkedDigest(ContentDigest kind) const {
    const EVP_MD *md = kind == ContentDigest::Sha512 ? EVP_sha512() : EVP_sha256();
    auto eocd = signedEndRecord();
    if (!eocd) return fail(eocd.error());
    struct Chunk {
      std::uint64_t offset, size;
      bool inEocd;
    };
    std::vector<Chunk> chunks;
    const auto addRange = [&](std::uint64_t offset, std::uint64_t size, bool inEocd) {
      for (std::uint64_t at = 0; at < size; at += kChunkSize)
        chunks.push_back({offset + at, std::min(size - at, kChunkSize), inEocd});
    };
    addRange(0, block_.Start, false);
    addRange(zip_.Eocd.CentralDirectoryOffset, zip_.Eocd.CentralDirectorySize, false);
    addRange(0, eocd->size(), true);

    const std::size_t length = static_cast<std::size_t>(EVP_MD_get_size(md));
    std::string chunkDigests(chunks.size() * length, '\0');
    std::vector<Status> failures(chunks.size());
    base::parallelFor(chunks.size(), [&](std::size_t i) {
      const Chunk &chunk = chunks[i];
      thread_local std::string buffer;
      std::string_view bytes;
      if (chunk.inEocd) {
        bytes = std::string_view(*eocd).substr(static_cast<std::size_t>(chunk.offset),
                                               static_cast<std::size_t>(chunk.size));
      } else {
        buffer.resize(static_cast<std::size_t>(chunk.size));
        if (failures[i] = source_.readAt(chunk.offset, buffer.data(), buffer.size()); !failures[i]) return;
        bytes = buffer;
      }
      unsigned char prefix[5] = {0xa5};
      for (int b = 0; b < 4; ++b) prefix[1 + b] = static_cast<unsigned char>((bytes.size() >> (8 * b)) & 0xff);
      MdCtx ctx(EVP_MD_CTX_new());
      unsigned int written = 0;
      EVP_DigestInit_ex(ctx.get(), md, nullptr);
      EVP_DigestUpdate(ctx.get(), prefix, sizeof prefix);
      EVP_DigestUpdate(ctx.get(), bytes.data(), bytes.size());
      EVP_DigestFinal_ex(ctx.get(), reinterpret_cast<unsigned char *>(chunkDigests.data() + i * length), &written);
    });
    for (auto &failure : failures)
      if (!failure) return fail(failure.error());

    std::string top(5, '\0');
    top[0] = 0x5a;
    for (int i = 0; i < 4; ++i) top[1 + i] = static_cast<char>((chunks.size() >> (8 * i)) & 0xff);
    return digestOf(md, top + chunkDigests);
  }

  // The verity digest: the root of a SHA-256 Merkle tree over 4096-byte blocks of the content (the last one padded
  // with zeros), each block digested after an 8-byte zero salt; each level's digests, padded to whole blocks, are
  // the blocks of the next, up to a single block. The root is followed by the content's size (64-bit little-endian).
  Result<std::string> verityDigest() const {
    auto eocd = signedEndRecord();
    if (!eocd) return fail(eocd.error());
    const std::uint64_t total = block_.Start + zip_.Eocd.CentralDirectorySize + eocd->size();
    // Every block's digest starts from the same salted state, copied rather than set up again (the tree has one
    // digest per 4096 bytes).
    MdCtx salted(EVP_MD_CTX_new());
    std::unique_ptr<EVP_MD, decltype(&EVP_MD_free)> sha256(EVP_MD_fetch(nullptr, "SHA256", nullptr), EVP_MD_free);
    static constexpr unsigned char kSalt[8] = {};
    if (!salted || !sha256 || EVP_DigestInit_ex(salted.get(), sha256.get(), nullptr) != 1 ||
        EVP_DigestUpdate(salted.get(), kSalt, sizeof kSalt) != 1)
      return fail("cannot set up SHA-256");
    const auto blockDigest = [&](std::string_view block, char *out) {
      thread_local MdCtx ctx(EVP_MD_CTX_new());
      unsigned int written = 0;
      EVP_MD_CTX_copy_ex(ctx.get(), salted.get());
      EVP_DigestUpdate(ctx.get(), block.data(), block.size());
      EVP_DigestFinal_ex(ctx.get(), reinterpret_cast<unsigned char *>(out), &written);
    };
    const std::uint64_t blocks = std::max<std::uint64_t>(1, (total + kVerityBlock - 1) / kVerityBlock);
    std::string level(static_cast<std::size_t>(blocks) * kVerityDigestSize, '\0');
    // The leaves in runs of 256 blocks (1 MB), spread over the cores.
    constexpr std::uint64_t kRun = 256;
    const std::uint64_t runs = (blocks + kRun - 1) / kRun;
    std::vector<Status> failures(static_cast<std::size_t>(runs));
    base::parallelFor(static_cast<std::size_t>(runs), [&](std::size_t r) {
      thread_local std::string buffer;
      const std::uint64_t first = r * kRun, count = std::min(kRun, blocks - first);
      const std::uint64_t offset = first * kVerityBlock;
      const std::size_t n = static_cast<std::size_t>(std::min(count * kVerityBlock, total - std::min(total, offset)));
      buffer.assign(static_cast<std::size_t>(count * kVerityBlock), '\0');
      if (failures[r] = readContent(offset, buffer.data(), n, *eocd); !failures[r]) return;
      for (std::uint64_t b = 0; b < count; ++b)
        blockDigest(std::string_view(buffer).substr(static_cast<std::size_t>(b * kVerityBlock), kVerityBlock),
                    level.data() + (first + b) * kVerityDigestSize);
    });
    for (auto &failure : failures)
      if (!failure) return fail(failure.error());
    while (level.size() > kVerityBlock) {
      level.resize((level.size() + kVerityBlock - 1) / kVerityBlock * kVerityBlock, '\0');
      std::string next(level.size() / kVerityBlock * kVerityDigestSize, '\0');
      for (std::size_t b = 0; b < level.size() / kVerityBlock; ++b)
        blockDigest(std::string_view(level).substr(b * kVerityBlock, kVerityBlock),
                    next.data() + b * kVerityDigestSize);
      level = std::move(next);
    }
    level.resize(kVerityBlock, '\0');
    std::string out(kVerityDigestSize + 8, '\0');
    blockDigest(level, out.data());
    for (std::size_t i = 0; i < 8; ++i) out[kVerityDigestSize + i] = static_cast<char>((total >> (8 * i)) & 0xff);
    return out;
  }

  const ByteSource &source_;
  const ZipDirectory &zip_;
  const SigningBlock &block_;
  std::map<ContentDigest, std::string> cache_;
};

// ---- v2 / v3 / v3.1 blocks ----------------------------------------------------------------------------------------

enum class Scheme { V2, V3, V31 };

std::string schemeName(Scheme s) {
  switch (s) {
    case Scheme::V2: return "APK Signature Scheme v2";
    case Scheme::V3: return "APK Signature Scheme v3";
    case Scheme::V31: return "APK Signature Scheme v3.1";
  }
  return {};
}

// The signing certificate lineage of a v3 signer: version 1, then one node per certificate, oldest first. A node is
// its signed data (the certificate and the algorithm its parent signed it with), its flags, the algorithm it signs
// the next node with, and its parent's signature over the signed data (none for the first). Every signature must
// hold, the algorithms must agree from node to node, and the last certificate must be the signer's own. Gives the
// certificates (DER), oldest first.
Result<std::vector<std::string>> verifyLineage(std::string_view value, std::string_view signerCertificate) {
  Reader r(value);
  auto version = r.u32();
  if (!version) return fail("malformed signing certificate lineage");
  if (*version != 1) return fail(base::sprintf("signing certificate lineage of unknown version %d", *version));
  X509Ptr parent;
  std::uint32_t parentAlgorithm = 0;
  std::set<std::string> seen;
  std::vector<std::string> certificates;
  for (int index = 1; !r.empty(); ++index) {
    auto node = r.prefixed();
    if (!node) return fail("malformed signing certificate lineage");
    Reader n(*node);
    auto signedData = n.prefixed();
    auto flags = signedData ? n.u32() : Result<std::uint32_t>(fail("cut short"));
    auto algorithm = flags ? n.u32() : flags;
    auto signature = algorithm ? n.prefixed() : Result<std::string_view>(fail("cut short"));
    if (!signature) return fail(base::sprintf("malformed signing certificate lineage node #%d", index));
    Reader sd(*signedData);
    auto der = sd.prefixed();
    auto signedWith = der ? sd.u32() : Result<std::uint32_t>(fail("cut short"));
    if (!signedWith) return fail(base::sprintf("malformed signing certificate lineage node #%d", index));
    X509Ptr cert = parseCertificate(*der);
    if (!cert) return fail(base::sprintf("signing certificate lineage node #%d: malformed certificate", index));
    if (parent) {
      if (*signedWith != parentAlgorithm)
        return fail(
            base::sprintf("signing certificate lineage node #%d: signed with another algorithm than its "
                          "parent names",
                          index));
      const SignatureAlgorithm *alg = findAlgorithm(parentAlgorithm);
      if (!alg) return fail(base::sprintf("signing certificate lineage node #%d: unknown signature algorithm", index));
      Pkey key(X509_get_pubkey(parent.get()));
      if (!key || !verifySignature(*alg, key.get(), *signedData, *signature))
        return fail(
            base::sprintf("signing certificate lineage node #%d: signature by the previous certificate did "
                          "not verify",
                          index));
    }
    if (!seen.insert(std::string(*der)).second)
      return fail(base::sprintf("signing certificate lineage node #%d: certificate repeated", index));
    parent = std::move(cert);
    parentAlgorithm = *algorithm;
    certificates.emplace_back(*der);
  }
  if (certificates.empty()) return fail("empty signing certificate lineage");
  if (certificates.back() != signerCertificate)
    return fail("the signer's certificate is not the last of its signing certificate lineage");
  return certificates;
}

struct BlockSigner {
  std::string Certificate;  // DER of the first certificate
  std::uint32_t MinSdk = 0, MaxSdk = UINT32_MAX;
  std::map<std::uint32_t, std::string> Attributes;  // additional attributes of the signed data
  std::vector<std::string> Lineage;  // v3: the certificates of its signing certificate lineage, oldest first
};

Result<BlockSigner> verifyBlockSigner(std::string_view signer, Scheme scheme, ContentDigester &digester) {
  Reader r(signer);
  auto signedData = r.prefixed();
  if (!signedData) return fail(errorf("malformed signer: %v", signedData.error()));
  BlockSigner out;
  if (scheme != Scheme::V2) {
    auto minSdk = r.u32(), maxSdk = r.u32();
    if (!minSdk || !maxSdk) return fail("malformed signer: SDK range cut short");
    out.MinSdk = *minSdk;
    out.MaxSdk = *maxSdk;
  }
  auto signatures = r.prefixed();
  auto publicKey = signatures ? r.prefixed() : signatures;
  if (!signatures || !publicKey) return fail("malformed signer: signatures or public key cut short");

  const auto *keyBytes = reinterpret_cast<const unsigned char *>(publicKey->data());
  Pkey key(d2i_PUBKEY(nullptr, &keyBytes, static_cast<long>(publicKey->size())));
  ERR_clear_error();
  if (!key) return fail("malformed public key");

  // Signatures over the signed data: every one of a known algorithm must hold.
  std::vector<std::uint32_t> signatureAlgorithms;
  std::set<ContentDigest> contentKinds;
  Reader sigs(*signatures);
  int supported = 0;
  while (!sigs.empty()) {
    auto record = sigs.prefixed();
    if (!record) return fail(errorf("malformed signature record: %v", record.error()));
    Reader rec(*record);
    auto id = rec.u32();
    auto bytes = id ? rec.prefixed() : Result<std::string_view>(fail(id.error()));
    if (!bytes) return fail(errorf("malformed signature record: %v", bytes.error()));
    signatureAlgorithms.push_back(*id);
    const SignatureAlgorithm *alg = findAlgorithm(*id);
    if (!alg) continue;
    ++supported;
    if (auto st = verifySignature(*alg, key.get(), *signedData, *bytes); !st)
      return fail(base::sprintf("signature over signed data did not verify (algorithm 0x%s)",
                                hex(std::string{static_cast<char>(*id >> 8), static_cast<char>(*id & 0xff)})));
    contentKinds.insert(alg->Content);
  }
  if (supported == 0) return fail("no supported signatures");

  // The signed data: digests, certificates, (v3: SDK range), additional attributes.
  Reader sd(*signedData);
  auto digests = sd.prefixed();
  auto certificates = digests ? sd.prefixed() : digests;
  if (!digests || !certificates) return fail("malformed signed data");
  if (scheme != Scheme::V2) {
    auto minSdk = sd.u32(), maxSdk = sd.u32();
    if (!minSdk || !maxSdk) return fail("malformed signed data: SDK range cut short");
    if (*minSdk != out.MinSdk || *maxSdk != out.MaxSdk) return fail("SDK versions of signer and signed data differ");
  }
  auto attributes = sd.prefixed();
  if (!attributes) return fail("malformed signed data: additional attributes cut short");

  std::vector<std::uint32_t> digestAlgorithms;
  std::map<std::uint32_t, std::string_view> digestValues;
  Reader ds(*digests);
  while (!ds.empty()) {
    auto record = ds.prefixed();
    if (!record) return fail("malformed digest record");
    Reader rec(*record);
    auto id = rec.u32();
    auto value = id ? rec.prefixed() : Result<std::string_view>(fail(id.error()));
    if (!value) return fail("malformed digest record");
    digestAlgorithms.push_back(*id);
    digestValues[*id] = *value;
  }
  if (digestAlgorithms != signatureAlgorithms)
    return fail(
        "signature algorithms do not match between digests and "
        "signatures records");

  Reader cs(*certificates);
  std::optional<std::string> firstCertificate;
  while (!cs.empty()) {
    auto der = cs.prefixed();
    if (!der) return fail("malformed certificate record");
    if (!parseCertificate(*der)) return fail("malformed certificate");
    if (!firstCertificate) firstCertificate = std::string(*der);
  }
  if (!firstCertificate) return fail("no certificates");
  X509Ptr cert = parseCertificate(*firstCertificate);
  if (publicKeyDer(cert.get()) != *publicKey)
    return fail("public key mismatch between certificate and signature record");
  out.Certificate = std::move(*firstCertificate);

  Reader as(*attributes);
  while (!as.empty()) {
    auto record = as.prefixed();
    if (!record) return fail("malformed additional attribute");
    Reader rec(*record);
    auto id = rec.u32();
    if (!id) return fail("malformed additional attribute");
    out.Attributes[*id] = std::string(record->substr(4));
  }
  if (auto lineage = out.Attributes.find(kLineageAttr); scheme != Scheme::V2 && lineage != out.Attributes.end()) {
    auto certificates = verifyLineage(lineage->second, out.Certificate);
    if (!certificates) return fail(certificates.error());
    out.Lineage = std::move(*certificates);
  }

  // Content digests, for each algorithm whose signature holds.
  for (std::uint32_t id : digestAlgorithms) {
    const SignatureAlgorithm *alg = findAlgorithm(id);
    if (!alg) continue;
    auto computed = digester.digest(alg->Content);
    if (!computed) return fail(computed.error());
    if (*computed != digestValues[id]) return fail("APK integrity check failed: content digest mismatch");
  }
  return out;
}

Result<std::vector<BlockSigner>> verifyBlock(std::string_view value, Scheme scheme, ContentDigester &digester) {
  Reader r(value);
  auto signers = r.prefixed();
  if (!signers) return fail(errorf("%s: malformed block: %v", schemeName(scheme), signers.error()));
  std::vector<BlockSigner> out;
  Reader each(*signers);
  while (!each.empty()) {
    auto signer = each.prefixed();
    if (!signer) return fail(base::sprintf("%s: malformed signer #%d", schemeName(scheme), out.size() + 1));
    auto verified = verifyBlockSigner(*signer, scheme, digester);
    if (!verified)
      return fail(base::sprintf("%s: signer #%d: %s", schemeName(scheme), out.size() + 1, verified.error().message()));
    out.push_back(std::move(*verified));
  }
  if (out.empty()) return fail(schemeName(scheme) + ": no signers");
  return out;
}

// ---- v1 JAR signature -----------------------------------------------------------------------------------------------

struct ManifestSection {
  std::string Name;                               // "Name:" value; empty for the main section
  std::map<std::string, std::string> Attributes;  // lower-cased names
  std::string_view Bytes;                         // raw bytes including the blank line that ends it
};

// Splits a manifest or signature file into sections (lines of at most 72 bytes with continuation lines that begin with
// a space; sections end with a blank line).
Result<std::vector<ManifestSection>> parseManifest(std::string_view text) {
  std::vector<ManifestSection> sections;
  ManifestSection current;
  std::size_t sectionStart = 0, pos = 0;
  bool inSection = false;
  std::string lastKey;
  auto finish = [&](std::size_t end) {
    current.Bytes = text.substr(sectionStart, end - sectionStart);
    sections.push_back(std::move(current));
    current = ManifestSection{};
    inSection = false;
    lastKey.clear();
  };
  while (pos < text.size()) {
    std::size_t eol = text.find_first_of("\r\n", pos);
    std::size_t next;
    if (eol == std::string_view::npos) {
      eol = text.size();
      next = eol;
    } else {
      next = eol + 1;
      if (text[eol] == '\r' && next < text.size() && text[next] == '\n') ++next;
    }
    const std::string_view line = text.substr(pos, eol - pos);
    if (line.empty()) {
      if (inSection) {
        finish(next);
      } else if (sections.empty()) {
        // An empty main section.
        current.Bytes = text.substr(pos, next - pos);
        sections.push_back(std::move(current));
        current = ManifestSection{};
      }
      pos = next;
      sectionStart = next;
      continue;
    }
    if (!inSection) {
      inSection = true;
      sectionStart = pos;
    }
    if (line[0] == ' ') {
      if (lastKey.empty()) return fail("malformed manifest: continuation line without an attribute");
      current.Attributes[lastKey] += std::string(line.substr(1));
      if (lastKey == "name") current.Name = current.Attributes[lastKey];
    } else {
      const auto colon = line.find(": ");
      if (colon == std::string_view::npos) return fail(base::sprintf("malformed manifest line %q", line));
      lastKey = base::asciiLower(line.substr(0, colon));
      current.Attributes[lastKey] = std::string(line.substr(colon + 2));
      if (lastKey == "name") current.Name = current.Attributes[lastKey];
    }
    pos = next;
  }
  if (inSection) finish(text.size());
  if (sections.empty()) return fail("malformed manifest: no main section");
  if (!sections.front().Name.empty()) {
    // The first section is always the main one, even when it names something.
    return fail("malformed manifest: main section holds a Name attribute");
  }
  return sections;
}

// The digest algorithm of a JAR digest attribute name's prefix ("SHA-256", "SHA1", ...).
const EVP_MD *jarDigest(std::string_view name) {
  const std::string n = base::asciiLower(name);
  if (n == "sha1" || n == "sha-1" || n == "sha") return EVP_sha1();
  if (n == "sha-256") return EVP_sha256();
  if (n == "sha-384") return EVP_sha384();
  if (n == "sha-512") return EVP_sha512();
  return nullptr;
}

std::string base64Decode(std::string_view text) {
  std::string out(text.size(), '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char *>(out.data()),
                                reinterpret_cast<const unsigned char *>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return {};
  std::size_t length = static_cast<std::size_t>(n);
  for (auto it = text.rbegin(); it != text.rend() && *it == '='; ++it) --length;
  out.resize(length);
  return out;
}

// The digest attributes "<ALG><suffix>" of `attributes` whose algorithm is known, with their decoded values.
std::vector<std::pair<const EVP_MD *, std::string>> digestAttributes(
    const std::map<std::string, std::string> &attributes, std::string_view suffix) {
  std::vector<std::pair<const EVP_MD *, std::string>> out;
  const std::string lowSuffix = base::asciiLower(suffix);
  for (const auto &[key, value] : attributes) {
    if (key.size() <= lowSuffix.size() || key.compare(key.size() - lowSuffix.size(), lowSuffix.size(), lowSuffix) != 0)
      continue;
    const std::string alg = key.substr(0, key.size() - lowSuffix.size());
    if (const EVP_MD *md = jarDigest(alg)) out.emplace_back(md, base64Decode(value));
  }
  return out;
}

bool digestsMatch(const std::vector<std::pair<const EVP_MD *, std::string>> &expected, std::string_view data) {
  if (expected.empty()) return false;
  for (const auto &[md, value] : expected)
    if (digestOf(md, data) != value) return false;
  return true;
}

bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool endsWith(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

// Entries that the manifest must list: all but directories and the signature files in META-INF.
bool needsManifestDigest(std::string_view name) {
  if (endsWith(name, "/")) return false;
  if (!startsWith(name, "META-INF/")) return true;
  const std::string_view file = name.substr(9);
  if (file.find('/') != std::string_view::npos) return true;
  if (file == "MANIFEST.MF" || startsWith(file, "SIG-")) return false;
  return !(endsWith(file, ".SF") || endsWith(file, ".RSA") || endsWith(file, ".DSA") || endsWith(file, ".EC"));
}

struct JarResult {
  std::vector<std::string> Certificates;  // one per signer, in the order of their signature files
  std::set<int> SignedSchemes;            // X-Android-APK-Signed of every signer
};

// The first API level that verifies JAR signatures made with this digest and key, as apksigner judges them: EC keys,
// and SHA-2 digests with RSA, came with API 18; 1 for the rest, which every platform knows (or which are left to
// other checks).
int jarSignatureMinSdk(int digestNid, int keyType) {
  const bool sha2 = digestNid == NID_sha256 || digestNid == NID_sha384 || digestNid == NID_sha512;
  if (keyType == EVP_PKEY_EC) return 18;
  return keyType == EVP_PKEY_RSA && sha2 ? 18 : 1;
}

Result<JarResult> verifyJarSignature(const ZipDirectory &zip, const ZipContents &contents, int minSdk) {
  const auto manifestIndex = zip.find("META-INF/MANIFEST.MF");
  if (!manifestIndex) return fail("v1: missing META-INF/MANIFEST.MF");
  auto manifestBytes = contents.read(*manifestIndex, "META-INF/MANIFEST.MF", kMetaFileLimit);
  if (!manifestBytes) return fail(errorf("v1: %v", manifestBytes.error()));
  auto manifest = parseManifest(*manifestBytes);
  if (!manifest) return fail(errorf("v1: META-INF/MANIFEST.MF: %v", manifest.error()));
  std::map<std::string, const ManifestSection *> manifestSections;
  for (std::size_t i = 1; i < manifest->size(); ++i) {
    const auto &section = (*manifest)[i];
    if (section.Name.empty()) return fail("v1: META-INF/MANIFEST.MF: section without a Name");
    if (!manifestSections.emplace(section.Name, &section).second)
      return fail(base::sprintf("v1: META-INF/MANIFEST.MF: duplicate section %q", section.Name));
  }

  JarResult result;
  std::vector<std::set<std::string>> signedBySigner;
  for (std::size_t i = 0; i < zip.Entries.size(); ++i) {
    const std::string &name = zip.Entries[i].Name;
    if (!startsWith(name, "META-INF/") || name.find('/', 9) != std::string::npos) continue;
    std::string_view base;
    for (std::string_view ext : {".RSA", ".DSA", ".EC"})
      if (endsWith(name, ext)) base = std::string_view(name).substr(0, name.size() - ext.size());
    if (base.empty()) continue;
    const std::string sfName = std::string(base) + ".SF";
    const auto sfIndex = zip.find(sfName);
    if (!sfIndex) return fail(base::sprintf("v1: %s has no signature file %s", name, sfName));
    auto block = contents.read(i, name, kMetaFileLimit);
    auto sf = block ? contents.read(*sfIndex, sfName, kMetaFileLimit) : block;
    if (!block || !sf) return fail(errorf("v1: %v", (!block ? block : sf).error()));

    // The PKCS#7 signature block over the signature file.
    const auto *p = reinterpret_cast<const unsigned char *>(block->data());
    std::unique_ptr<PKCS7, FreePkcs7> p7(d2i_PKCS7(nullptr, &p, static_cast<long>(block->size())));
    if (!p7 || !PKCS7_type_is_signed(p7.get())) {
      ERR_clear_error();
      return fail(base::sprintf("v1: %s: malformed PKCS#7 signature block", name));
    }
    std::unique_ptr<BIO, FreeBio> data(BIO_new_mem_buf(sf->data(), static_cast<int>(sf->size())));
    const int verified =
        PKCS7_verify(p7.get(), nullptr, nullptr, data.get(), nullptr, PKCS7_NOVERIFY | PKCS7_BINARY | PKCS7_NOCHAIN);
    ERR_clear_error();
    if (verified != 1) return fail(base::sprintf("v1: %s: signature over %s did not verify", name, sfName));
    STACK_OF(X509) *signers = PKCS7_get0_signers(p7.get(), nullptr, 0);
    ERR_clear_error();
    if (!signers || sk_X509_num(signers) == 0) {
      sk_X509_free(signers);
      return fail(base::sprintf("v1: %s: no signer certificate", name));
    }
    // Every platform from the APK's minSdkVersion on must know the signature's algorithms.
    X509_ALGOR *digestAlgorithm = nullptr;
    PKCS7_SIGNER_INFO *info = sk_PKCS7_SIGNER_INFO_value(PKCS7_get_signer_info(p7.get()), 0);
    if (info) PKCS7_SIGNER_INFO_get0_algs(info, nullptr, &digestAlgorithm, nullptr);
    const int digestNid = digestAlgorithm ? OBJ_obj2nid(digestAlgorithm->algorithm) : NID_undef;
    const int keyType = EVP_PKEY_get_base_id(X509_get0_pubkey(sk_X509_value(signers, 0)));
    if (const int needed = jarSignatureMinSdk(digestNid, keyType); minSdk < needed) {
      sk_X509_free(signers);
      return fail(
          base::sprintf("v1: JAR signature %s uses digest algorithm %s and signature algorithm %s, which API "
                        "levels %d-%d do not support",
                        name, OBJ_nid2sn(digestNid), keyType == EVP_PKEY_EC ? "ECDSA" : "RSA", minSdk, needed - 1));
    }
    unsigned char *der = nullptr;
    const int length = i2d_X509(sk_X509_value(signers, 0), &der);
    sk_X509_free(signers);
    if (length <= 0) return fail(base::sprintf("v1: %s: unreadable signer certificate", name));
    result.Certificates.emplace_back(reinterpret_cast<char *>(der), static_cast<std::size_t>(length));
    OPENSSL_free(der);

    // The signature file's digests of the manifest.
    auto sfSections = parseManifest(*sf);
    if (!sfSections) return fail(errorf("v1: %s: %v", sfName, sfSections.error()));
    const auto &sfMain = sfSections->front().Attributes;
    if (auto it = sfMain.find("x-android-apk-signed"); it != sfMain.end()) {
      std::string_view list = it->second;
      while (!list.empty()) {
        const auto comma = list.find(',');
        std::string item(list.substr(0, comma));
        item.erase(std::remove(item.begin(), item.end(), ' '), item.end());
        if (!item.empty() && std::all_of(item.begin(), item.end(), ::isdigit) && item.size() < 6)
          result.SignedSchemes.insert(std::stoi(item));
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
      }
    }
    std::set<std::string> signedNames;
    const bool wholeManifest = digestsMatch(digestAttributes(sfMain, "-Digest-Manifest"), *manifestBytes);
    if (!wholeManifest) {
      const auto mainDigests = digestAttributes(sfMain, "-Digest-Manifest-Main-Attributes");
      if (!mainDigests.empty() && !digestsMatch(mainDigests, manifest->front().Bytes))
        return fail(base::sprintf("v1: %s: digest of the manifest's main attributes does not match", sfName));
    }
    for (std::size_t s = 1; s < sfSections->size(); ++s) {
      const auto &section = (*sfSections)[s];
      auto target = manifestSections.find(section.Name);
      if (target == manifestSections.end())
        return fail(base::sprintf("v1: %s names %q, which the manifest does not list", sfName, section.Name));
      if (!wholeManifest && !digestsMatch(digestAttributes(section.Attributes, "-Digest"), target->second->Bytes))
        return fail(base::sprintf("v1: %s: digest of the manifest section of %q does not match", sfName, section.Name));
      signedNames.insert(section.Name);
    }
    if (wholeManifest)
      for (const auto &[entryName, section] : manifestSections) signedNames.insert(entryName);
    signedBySigner.push_back(std::move(signedNames));
  }
  if (result.Certificates.empty()) return fail("v1: no JAR signatures");

  // Every entry: listed in the manifest with a matching digest, and signed by every signer. The digests spread
  // over the cores; the first failing entry in directory order is the one reported.
  struct EntryDigest {
    std::size_t index;
    std::vector<std::pair<const EVP_MD *, std::string>> expected;
  };
  std::vector<EntryDigest> digests;
  std::set<std::string> seen;
  for (std::size_t i = 0; i < zip.Entries.size(); ++i) {
    const std::string &name = zip.Entries[i].Name;
    if (!needsManifestDigest(name)) continue;
    seen.insert(name);
    auto section = manifestSections.find(name);
    if (section == manifestSections.end())
      return fail(base::sprintf("v1: entry %q is not protected by the signature (not in the manifest)", name));
    for (const auto &names : signedBySigner)
      if (!names.contains(name)) return fail(base::sprintf("v1: entry %q is not signed by every signer", name));
    auto expected = digestAttributes(section->second->Attributes, "-Digest");
    if (expected.empty()) return fail(base::sprintf("v1: manifest section of %q holds no known digest", name));
    digests.push_back({i, std::move(expected)});
  }
  std::vector<Status> outcomes(digests.size());
  base::parallelFor(digests.size(), [&](std::size_t d) {
    const auto &[index, expected] = digests[d];
    const std::string &name = zip.Entries[index].Name;
    std::vector<MdCtx> contexts;
    for (const auto &[md, value] : expected) {
      contexts.emplace_back(EVP_MD_CTX_new());
      EVP_DigestInit_ex(contexts.back().get(), md, nullptr);
    }
    auto st = contents.stream(index, name, [&](std::string_view chunk) -> Status {
      for (auto &ctx : contexts) EVP_DigestUpdate(ctx.get(), chunk.data(), chunk.size());
      return {};
    });
    if (!st) {
      outcomes[d] = fail(errorf("v1: %v", st.error()));
      return;
    }
    for (std::size_t k = 0; k < expected.size(); ++k) {
      unsigned char out[EVP_MAX_MD_SIZE];
      unsigned int length = 0;
      EVP_DigestFinal_ex(contexts[k].get(), out, &length);
      if (std::string_view(reinterpret_cast<char *>(out), length) != expected[k].second) {
        outcomes[d] = fail(base::sprintf("v1: digest of %q does not match the manifest", name));
        return;
      }
    }
  });
  for (auto &outcome : outcomes)
    if (!outcome) return fail(outcome.error());
  for (const auto &[name, section] : manifestSections)
    if (needsManifestDigest(name) && !seen.contains(name))
      return fail(base::sprintf("v1: the manifest lists %q, which is not in the APK", name));
  return result;
}

// ---- the manifest's SDK levels ------------------------------------------------------------------------------------

struct SdkLevels {
  int Min = 1;
  int Target = 0;
};

// minSdkVersion and targetSdkVersion from the compiled AndroidManifest.xml, found by the framework attribute IDs.
Result<SdkLevels> readSdkLevels(std::string_view xml) {
  constexpr std::uint32_t kMinSdkAttr = 0x0101020c, kTargetSdkAttr = 0x01010270;
  if (xml.size() < 8 || le16(xml) != 0x0003) return fail("not a compiled XML file");
  const std::size_t headerSize = le16(xml, 2);
  const std::size_t total = std::min<std::size_t>(le32(xml, 4), xml.size());
  std::vector<std::uint32_t> resourceIds;
  SdkLevels levels;
  std::size_t pos = headerSize;
  while (pos + 8 <= total) {
    const std::uint16_t type = le16(xml, pos);
    const std::size_t chunkHeader = le16(xml, pos + 2);
    const std::size_t size = le32(xml, pos + 4);
    if (size < 8 || size > total - pos || chunkHeader > size) return fail("malformed compiled XML chunk");
    const std::string_view chunk = xml.substr(pos, size);
    if (type == 0x0180) {
      for (std::size_t at = chunkHeader; at + 4 <= size; at += 4) resourceIds.push_back(le32(chunk, at));
    } else if (type == 0x0102 && size >= chunkHeader + 20) {
      const std::string_view ext = chunk.substr(chunkHeader);
      const std::size_t start = le16(ext, 8), attrSize = le16(ext, 10), count = le16(ext, 12);
      for (std::size_t a = 0; a < count; ++a) {
        const std::size_t at = chunkHeader + start + a * attrSize;
        if (attrSize < 20 || at + 20 > size) return fail("malformed compiled XML attribute");
        const std::uint32_t nameIndex = le32(chunk, at + 4);
        if (nameIndex >= resourceIds.size()) continue;
        const std::uint8_t dataType = static_cast<std::uint8_t>(chunk[at + 15]);
        const std::uint32_t data = le32(chunk, at + 16);
        if (dataType < 0x10 || dataType > 0x1f) continue;  // codenames and references are left at their default
        if (resourceIds[nameIndex] == kMinSdkAttr) {
          levels.Min = static_cast<int>(data);
        } else if (resourceIds[nameIndex] == kTargetSdkAttr) {
          levels.Target = static_cast<int>(data);
        }
      }
    }
    pos += size;
  }
  return levels;
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges(const std::vector<BlockSigner> &signers) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
  for (const auto &s : signers) out.emplace_back(s.MinSdk, s.MaxSdk);
  return out;
}

// The v3 (and v3.1) signers must cover every platform from max(minSdk, 28) up without overlapping.
Status checkV3Coverage(std::vector<std::pair<std::uint32_t, std::uint32_t>> spans, int minSdk) {
  std::sort(spans.begin(), spans.end());
  std::uint64_t next = static_cast<std::uint64_t>(std::max(minSdk, kSdkP));
  for (const auto &[lo, hi] : spans) {
    if (lo > hi)
      return fail(
          "APK Signature Scheme v3: signer with minSdkVersion above "
          "maxSdkVersion");
    if (hi < next) {
      if (hi >= static_cast<std::uint64_t>(std::max(minSdk, kSdkP)))
        return fail("APK Signature Scheme v3: signers overlap");
      continue;
    }
    if (lo > next)
      return fail(base::sprintf("APK Signature Scheme v3: no signer for SDK versions %d to %d", next, lo - 1));
    next = static_cast<std::uint64_t>(hi) + 1;
  }
  if (next <= INT32_MAX)
    return fail(base::sprintf("APK Signature Scheme v3: no signer for SDK versions from %d", next));
  return {};
}

Result<ApkVerification> verifyApk(const std::string &apkPath) {
  auto source = FileSource::open(apkPath);
  if (!source) return fail(source.error());
  auto zip = readZipDirectory(**source);
  if (!zip) return fail(notVerified(zip.error().message()));
  std::set<std::string> names;
  for (const auto &e : zip->Entries)
    if (!names.insert(e.Name).second) return fail(notVerified(base::sprintf("duplicate zip entry %q", e.Name)));
  for (const auto &e : zip->Entries) {
    auto local = readLocalHeader(**source, e);
    if (!local) return fail(notVerified(local.error().message()));
    if (local->Name != e.Name)
      return fail(notVerified(
          base::sprintf("local header name %q differs from central directory name %q", local->Name, e.Name)));
  }
  // Like apksigner, entries are not held to their CRC-32: the signatures cover their bytes.
  const ZipContents contents(**source, *zip, CrcCheck::Ignore);

  ApkVerification out;
  const auto manifestIndex = zip->find("AndroidManifest.xml");
  if (!manifestIndex) return fail(notVerified("missing AndroidManifest.xml"));
  auto manifestXml = contents.read(*manifestIndex, "AndroidManifest.xml", 64 * 1024 * 1024);
  auto levels = manifestXml ? readSdkLevels(*manifestXml) : Result<SdkLevels>(fail(manifestXml.error()));
  if (!levels)
    return fail(notVerified(errorf("failed to determine the APK's minimum "
                                   "supported Android platform version: %v",
                                   levels.error())
                                .message()));
  out.MinSdkVersion = levels->Min;
  out.TargetSdkVersion = levels->Target;

  auto block = readSigningBlock(**source, *zip);
  if (!block) return fail(notVerified(block.error().message()));
  std::optional<std::string> v2Value, v3Value, v31Value;
  if (*block) {
    for (auto [id, slot] : {std::pair{kV2SignatureBlockId, &v2Value}, std::pair{kV3SignatureBlockId, &v3Value},
                            std::pair{kV31SignatureBlockId, &v31Value}}) {
      if (const auto *pair = (*block)->find(id)) {
        auto value = readPairValue(**source, *pair);
        if (!value) return fail(notVerified(value.error().message()));
        *slot = std::move(*value);
      }
    }
  }

  // Platforms below 24 check only the JAR signature, and 24 to 27 fall back to it when there is no v2 block. The
  // JAR entry digests read every entry once more, so they run beside the block schemes' content digests; a block
  // that does not verify fails the APK before their result is looked at.
  const bool hasBlockSignature = v2Value || v3Value;
  const bool needJar = levels->Min < kSdkN || !hasBlockSignature || (!v2Value && levels->Min < kSdkP);
  std::future<Result<JarResult>> jarVerification;
  if (needJar)
    jarVerification = std::async(std::launch::async | std::launch::deferred,
                                 [&] { return verifyJarSignature(*zip, contents, levels->Min); });

  std::vector<BlockSigner> v2Signers, v3Signers, v31Signers;
  if (*block && (v2Value || v3Value || v31Value)) {
    ContentDigester digester(**source, *zip, **block);
    if (v31Value) {
      auto signers = verifyBlock(*v31Value, Scheme::V31, digester);
      if (!signers) return fail(notVerified(signers.error().message()));
      v31Signers = std::move(*signers);
      out.V31 = true;
    }
    if (v3Value) {
      auto signers = verifyBlock(*v3Value, Scheme::V3, digester);
      if (!signers) return fail(notVerified(signers.error().message()));
      v3Signers = std::move(*signers);
      out.V3 = true;
      auto spans = ranges(v3Signers);
      for (const auto &s : ranges(v31Signers)) spans.push_back(s);
      if (auto st = checkV3Coverage(spans, levels->Min); !st) return fail(notVerified(st.error().message()));
      for (const auto &s : v3Signers)
        if (s.Attributes.contains(kRotationMinSdkAttr) && !v31Value)
          return fail(
              notVerified("APK Signature Scheme v3.1 signature was "
                          "stripped: the v3 signer names it"));
    } else if (v31Value) {
      return fail(notVerified("APK Signature Scheme v3.1 block without a v3 block"));
    }
    if (v2Value) {
      auto signers = verifyBlock(*v2Value, Scheme::V2, digester);
      if (!signers) return fail(notVerified(signers.error().message()));
      v2Signers = std::move(*signers);
      out.V2 = true;
      for (const auto &s : v2Signers) {
        auto it = s.Attributes.find(kStrippingProtectionAttr);
        if (it != s.Attributes.end() && it->second.size() >= 4 && le32(it->second) == 3 && !v3Value)
          return fail(
              notVerified("APK Signature Scheme v3 signature was "
                          "stripped: the v2 signer names it"));
      }
    }
  }

  std::vector<std::string> jarCertificates;
  if (needJar) {
    auto jar = jarVerification.get();
    if (!jar) {
      if (!hasBlockSignature && jar.error().message() == "v1: missing META-INF/MANIFEST.MF")
        return fail(notVerified("no signatures found (missing META-INF/MANIFEST.MF)"));
      return fail(notVerified(jar.error().message()));
    }
    out.V1 = true;
    for (int scheme : jar->SignedSchemes) {
      if ((scheme == 2 && !out.V2) || (scheme == 3 && !out.V3))
        return fail(
            notVerified(base::sprintf("v1: the signature file says the APK was signed with "
                                      "APK Signature Scheme v%d, which is missing",
                                      scheme)));
    }
    if (!hasBlockSignature) {
      if (levels->Target >= kSdkR)
        return fail(
            notVerified(base::sprintf("targetSdkVersion %d requires APK Signature Scheme "
                                      "v2 or later, the APK has only a JAR signature",
                                      levels->Target)));
    }
    jarCertificates = std::move(jar->Certificates);
    if (!hasBlockSignature) out.SignerCertificates = jarCertificates;
  }
  // The older schemes' signers must be the v3 signer, or be in its signing certificate lineage (a rotated key).
  if (out.V3 && (out.V2 || out.V1)) {
    std::vector<std::string> older = jarCertificates;
    if (out.V2) {
      older.clear();
      for (const auto &s : v2Signers) older.push_back(s.Certificate);
    }
    const BlockSigner &oldest = *std::min_element(v3Signers.begin(), v3Signers.end(),
                                                  [](const auto &a, const auto &b) { return a.MinSdk < b.MinSdk; });
    for (const auto &cert : older) {
      const bool inLineage = std::find(oldest.Lineage.begin(), oldest.Lineage.end(), cert) != oldest.Lineage.end();
      if (oldest.Lineage.empty() ? cert != oldest.Certificate : !inLineage)
        return fail(notVerified("v3 signer differs from v1/v2 signer without proper signing certificate lineage"));
    }
  }
  if (out.V3) {
    for (const auto &s : v3Signers) out.SignerCertificates.push_back(s.Certificate);
  } else if (out.V2) {
    for (const auto &s : v2Signers) out.SignerCertificates.push_back(s.Certificate);
  }
  return out;
}

class nativeApksigner final : public Apksigner {
 public:
  CheckReturn Verify(CheckResult result, const std::string &apkPath, const std::optional<KeyStoreConfig> &keyStore,
                     const std::set<std::string> &domains) override {
    return verifyCertificate(std::move(result), apkPath, keyStore, domains,
                             [&](const std::string &path) -> Result<Certificate> {
                               if (prepared_ && prepared_->first == path) return prepared_->second.get();
                               return readNativeApkCertificate(path);
                             });
  }

  // Verification runs on threads of its own while the caller decodes the APK and asks the build server.
  void Prepare(const std::string &apkPath) override {
    prepared_.emplace(apkPath, std::async(std::launch::async | std::launch::deferred, [apkPath] {
                                 return readNativeApkCertificate(apkPath);
                               }).share());
  }

 private:
  std::optional<std::pair<std::string, std::shared_future<Result<Certificate>>>> prepared_;
};

}  // namespace

base::Result<ApkVerification> verifyApkSignatures(const std::string &apkPath) { return verifyApk(apkPath); }

base::Result<Certificate> describeCertificateDer(const std::string &der) {
  X509Ptr cert = parseCertificate(der);
  if (!cert) return fail("malformed X.509 certificate");
  return describeCertificate(cert.get());
}

base::Result<Certificate> readNativeApkCertificate(const std::string &apkPath) {
  auto verified = verifyApk(apkPath);
  if (!verified) return fail(verified.error());
  if (verified->SignerCertificates.empty()) return fail("未找到有效的证书指纹");
  return describeCertificateDer(verified->SignerCertificates.back());
}

base::Result<std::unique_ptr<Apksigner>> NewNative() { return std::make_unique<nativeApksigner>(); }

}  // namespace velto::android::checker::apksigner
