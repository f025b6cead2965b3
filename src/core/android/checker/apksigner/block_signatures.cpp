/*
 * Verifies the v2, v3 and v3.1 blocks of an APK signing block, each read as nested length-prefixed
 * records. verifyBlockSignatures runs verifyBlock for each scheme present, in the order v3.1, v3,
 * v2. verifyBlock walks the signers, and verifyBlockSigner checks each one's signatures,
 * certificate, attributes, lineage and content digests. One ContentDigester is shared by all three
 * blocks, so each kind of content digest that succeeds is computed at most once per call. After
 * the blocks, the v3 and v3.1 SDK ranges are checked for coverage, and the stripping-protection
 * attributes are matched against the blocks that are present.
 */
#include "core/android/checker/apksigner/block_signatures.hpp"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <set>
#include <string_view>
#include <utility>

#include "base/parallel.hpp"
#include "core/android/checker/apksigner/openssl_util.hpp"

namespace velto::android::checker::apksigner {
namespace {

using base::errorf;
using base::fail;
using base::Result;
using base::Status;
using namespace base::apk;

// The chunked content digests split each section into pieces of this size; the last piece of a
// section may be shorter.
constexpr std::uint64_t kChunkSize = 1024 * 1024;
// The verity tree hashes 4096-byte blocks into 32-byte SHA-256 digests, so one block of a level
// holds 128 digests of the level below.
constexpr std::size_t kVerityBlock = 4096;
constexpr std::size_t kVerityDigestSize = 32;
// Additional attribute IDs, matched against the keys of BlockSigner::Attributes.
constexpr std::uint32_t kStrippingProtectionAttr = 0xbeeff00d;
constexpr std::uint32_t kRotationMinSdkAttr = 0x559f8b02;
constexpr std::uint32_t kLineageAttr = 0x3ba06f8c;  // proof of rotation: the signing certificate lineage

// Lower-case hex of raw bytes, two characters per byte, high nibble first: the byte 0x1f gives
// "1f".
std::string hex(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kHex[c >> 4];
    out += kHex[c & 0xf];
  }
  return out;
}

// ---- length-prefixed records of the signature blocks -----------------------------------------------------------

class Reader {
 public:
  // Sequential reader over one record. pos_ only grows and never passes data_.size(), so the
  // unsigned subtractions below cannot wrap.
  explicit Reader(std::string_view data) : data_(data) {}
  bool empty() const { return pos_ >= data_.size(); }
  // Reads a 32-bit little-endian value and advances by 4. If fewer than 4 bytes remain, it fails
  // without advancing.
  Result<std::uint32_t> u32() {
    if (data_.size() - pos_ < 4) return fail("record cut short");
    const std::uint32_t v = le32(data_, pos_);
    pos_ += 4;
    return v;
  }
  // Reads a 32-bit little-endian length, then that many bytes. The result is a view into the
  // constructor's data, so it lives only as long as that buffer. A length of 8 with 5 bytes left
  // fails, and the length word stays consumed.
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
// None is used for EC and DSA keys, where no RSA padding is set up.
enum class Padding { None, Pkcs1, Pss };
enum class ContentDigest { Sha256, Sha512, Verity };

// One row of kAlgorithms: the wire ID, the key type the signer's public key must have, and the RSA
// padding. It also holds the digest the signature uses, the PSS salt length in bytes (read only
// for Pss), and which content digest that ID's digest record holds.
struct SignatureAlgorithm {
  std::uint32_t Id;
  KeyKind Key;
  Padding Pad;
  const EVP_MD *(*Md)();
  int PssSalt;
  ContentDigest Content;
};

// Every algorithm ID this code can check. IDs not listed are skipped by the signer checks rather
// than rejected. Each PSS row's salt length equals its digest size: 32 for SHA-256, 64 for
// SHA-512.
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

// Linear search by ID; returns nullptr for an ID outside kAlgorithms.
const SignatureAlgorithm *findAlgorithm(std::uint32_t id) {
  for (const auto &a : kAlgorithms)
    if (a.Id == id) return &a;
  return nullptr;
}

// Checks `signature` over `data` with `key`. A key whose base type differs from the row's key kind
// is rejected first, so an EC key never reaches the RSA padding setup.
Status verifySignature(const SignatureAlgorithm &alg, EVP_PKEY *key, std::string_view data,
                       std::string_view signature) {
  const int type = EVP_PKEY_get_base_id(key);
  const bool keyFits = (alg.Key == KeyKind::Rsa && type == EVP_PKEY_RSA) ||
                       (alg.Key == KeyKind::Ec && type == EVP_PKEY_EC) ||
                       (alg.Key == KeyKind::Dsa && type == EVP_PKEY_DSA);
  if (!keyFits) return fail("public key does not fit the signature algorithm");
  MdCtx ctx(EVP_MD_CTX_new());
  EVP_PKEY_CTX *pctx = nullptr;
  // pctx belongs to ctx. The padding setters below must run after init and before the verify.
  bool ok = ctx && EVP_DigestVerifyInit(ctx.get(), &pctx, alg.Md(), nullptr, key) == 1;
  if (ok && alg.Pad == Padding::Pss) {
    // For PSS, both the salt length and the MGF1 digest come from the row, so 0x0101 uses a
    // 32-byte salt with SHA-256 MGF1.
    ok = EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PSS_PADDING) == 1 &&
         EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, alg.PssSalt) == 1 && EVP_PKEY_CTX_set_rsa_mgf1_md(pctx, alg.Md()) == 1;
  } else if (ok && alg.Pad == Padding::Pkcs1) {
    ok = EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) == 1;
  }
  ok = ok && EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char *>(signature.data()), signature.size(),
                              reinterpret_cast<const unsigned char *>(data.data()), data.size()) == 1;
  // Clears this thread's OpenSSL error queue whatever the outcome, so a failed verify leaves no
  // stale errors for later OpenSSL calls.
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
  // Holds references only: source, zip and block must outlive the digester.
  ContentDigester(const ByteSource &source, const ZipDirectory &zip, const SigningBlock &block)
      : source_(source), zip_(zip), block_(block) {}

  // Returns the cached digest when an earlier call computed this kind. Only successes are cached,
  // so a failed kind is computed again on the next call.
  Result<std::string> digest(ContentDigest kind) {
    if (auto it = cache_.find(kind); it != cache_.end()) return it->second;
    auto computed = kind == ContentDigest::Verity ? verityDigest() : chunkedDigest(kind);
    if (computed) cache_[kind] = *computed;
    return computed;
  }

 private:
  // The end record as it was signed: its central directory offset pointing at the signing block.
  Result<std::string> signedEndRecord() const {
    // Copies from the end record's offset to the end of the source, so any bytes after the record
    // are included too.
    auto eocd = source_.read(zip_.Eocd.Offset, source_.size() - zip_.Eocd.Offset);
    if (!eocd) return fail(eocd.error());
    // Overwrites the 4-byte central directory offset field, low byte first, with the signing
    // block's start: a start of 0x012345 writes 45 23 01 00.
    for (int i = 0; i < 4; ++i)
      (*eocd)[kEocdCentralDirectoryOffsetField + static_cast<std::size_t>(i)] =
          static_cast<char>((block_.Start >> (8 * i)) & 0xff);
    return eocd;
  }

  // Fills `out` with the `n` bytes at `offset` of the signed content: the entries, the central directory and the
  // signed end record, one after the other.
  Status readContent(std::uint64_t offset, char *out, std::size_t n, const std::string &eocd) const {
    // Each row is {start in the source, size}; the third start is unused, because those bytes come
    // from `eocd`. Logical offsets run across the sections in order: with 1000 bytes of entries
    // and a 200-byte directory, offset 1100 is byte 100 of the central directory.
    const std::uint64_t sections[3][2] = {
        {0, block_.Start}, {zip_.Eocd.CentralDirectoryOffset, zip_.Eocd.CentralDirectorySize}, {0, eocd.size()}};
    for (int s = 0; s < 3 && n > 0; ++s) {
      const auto [start, size] = std::pair{sections[s][0], sections[s][1]};
      // Skips each section that ends before `offset`, making `offset` relative to the next
      // section.
      if (offset >= size) {
        offset -= size;
        continue;
      }
      // Takes as much of the request as this section holds. A read that spans a boundary continues
      // at offset 0 of the next section. If `n` runs past the end record, the rest of `out` is
      // left untouched.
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
    // Only Sha512 selects SHA-512; any other kind passed here uses SHA-256.
    const EVP_MD *md = kind == ContentDigest::Sha512 ? EVP_sha512() : EVP_sha256();
    auto eocd = signedEndRecord();
    if (!eocd) return fail(eocd.error());
    struct Chunk {
      std::uint64_t offset, size;
      bool inEocd;
    };
    std::vector<Chunk> chunks;
    // Splits a section into 1 MB chunks, in order. An empty section adds none; a 2.5 MB section
    // adds chunks of 1, 1 and 0.5 MB.
    const auto addRange = [&](std::uint64_t offset, std::uint64_t size, bool inEocd) {
      for (std::uint64_t at = 0; at < size; at += kChunkSize)
        chunks.push_back({offset + at, std::min(size - at, kChunkSize), inEocd});
    };
    addRange(0, block_.Start, false);
    addRange(zip_.Eocd.CentralDirectoryOffset, zip_.Eocd.CentralDirectorySize, false);
    addRange(0, eocd->size(), true);

    // Chunk i's digest fills bytes [i*length, (i+1)*length) of chunkDigests. Threads therefore
    // write disjoint slices, and the result keeps chunk order whatever order the threads finish
    // in.
    const std::size_t length = static_cast<std::size_t>(EVP_MD_get_size(md));
    std::string chunkDigests(chunks.size() * length, '\0');
    // One status per chunk, checked after the parallel loop, so the error reported is the first
    // failing chunk in content order.
    std::vector<Status> failures(chunks.size());
    base::parallelFor(chunks.size(), [&](std::size_t i) {
      const Chunk &chunk = chunks[i];
      thread_local std::string buffer;
      std::string_view bytes;
      if (chunk.inEocd) {
        bytes = std::string_view(*eocd).substr(static_cast<std::size_t>(chunk.offset),
                                               static_cast<std::size_t>(chunk.size));
      } else if (auto inPlace = source_.view(chunk.offset, chunk.size)) {
        bytes = *inPlace;
      } else {
        buffer.resize(static_cast<std::size_t>(chunk.size));
        if (failures[i] = source_.readAt(chunk.offset, buffer.data(), buffer.size()); !failures[i]) return;
        bytes = buffer;
      }
      // Each chunk is digested after a 5-byte prefix: the byte 0xa5, then the chunk's length as
      // 32-bit little-endian. A full 1 MB chunk gives a5 00 00 10 00.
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

    // The final digest covers the byte 0x5a, the chunk count as 32-bit little-endian, then all
    // chunk digests in order. Three chunks give 5a 03 00 00 00 followed by three digests.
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
    // Size of the signed content across the three sections; this value also ends the output.
    const std::uint64_t total = block_.Start + zip_.Eocd.CentralDirectorySize + eocd->size();
    // Every block's digest starts from the same salted state, copied rather than set up again (the tree has one
    // digest per 4096 bytes).
    MdCtx salted(EVP_MD_CTX_new());
    // EVP_MD_fetch returns an owned digest object, released here by EVP_MD_free.
    std::unique_ptr<EVP_MD, decltype(&EVP_MD_free)> sha256(EVP_MD_fetch(nullptr, "SHA256", nullptr), EVP_MD_free);
    static constexpr unsigned char kSalt[8] = {};
    if (!salted || !sha256 || EVP_DigestInit_ex(salted.get(), sha256.get(), nullptr) != 1 ||
        EVP_DigestUpdate(salted.get(), kSalt, sizeof kSalt) != 1)
      return fail("cannot set up SHA-256");
    // Digests one 4096-byte block into 32 bytes at `out`. Each thread reuses its own context,
    // reset to the salted state by the copy.
    const auto blockDigest = [&](std::string_view block, char *out) {
      thread_local MdCtx ctx(EVP_MD_CTX_new());
      unsigned int written = 0;
      EVP_MD_CTX_copy_ex(ctx.get(), salted.get());
      EVP_DigestUpdate(ctx.get(), block.data(), block.size());
      EVP_DigestFinal_ex(ctx.get(), reinterpret_cast<unsigned char *>(out), &written);
    };
    // Leaf count, rounded up and at least one: 10000 bytes give 3 leaves, and empty content gives
    // one all-zero leaf.
    const std::uint64_t blocks = std::max<std::uint64_t>(1, (total + kVerityBlock - 1) / kVerityBlock);
    std::string level(static_cast<std::size_t>(blocks) * kVerityDigestSize, '\0');
    // The leaves in runs of 256 blocks (1 MB), spread over the cores.
    constexpr std::uint64_t kRun = 256;
    // Run r covers leaves [256r, 256r+count), and each run writes only its own slice of `level`.
    const std::uint64_t runs = (blocks + kRun - 1) / kRun;
    std::vector<Status> failures(static_cast<std::size_t>(runs));
    base::parallelFor(static_cast<std::size_t>(runs), [&](std::size_t r) {
      thread_local std::string buffer;
      const std::uint64_t first = r * kRun, count = std::min(kRun, blocks - first);
      const std::uint64_t offset = first * kVerityBlock;
      // Bytes of real content in this run; n falls below count*4096 only in the last run. The
      // buffer is zeroed first, so the tail of the last leaf is zero padding. For 10000 bytes, n
      // is 10000 and the last 2288 bytes of the third leaf stay zero.
      const std::size_t n = static_cast<std::size_t>(std::min(count * kVerityBlock, total - std::min(total, offset)));
      buffer.assign(static_cast<std::size_t>(count * kVerityBlock), '\0');
      if (failures[r] = readContent(offset, buffer.data(), n, *eocd); !failures[r]) return;
      for (std::uint64_t b = 0; b < count; ++b)
        blockDigest(std::string_view(buffer).substr(static_cast<std::size_t>(b * kVerityBlock), kVerityBlock),
                    level.data() + (first + b) * kVerityDigestSize);
    });
    for (auto &failure : failures)
      if (!failure) return fail(failure.error());
    // Each pass pads the level to whole blocks and digests each block, so the level shrinks 128
    // times. For example, 300 leaf digests (9600 bytes) are padded to 12288 bytes and become 3
    // digests of 96 bytes.
    while (level.size() > kVerityBlock) {
      level.resize((level.size() + kVerityBlock - 1) / kVerityBlock * kVerityBlock, '\0');
      std::string next(level.size() / kVerityBlock * kVerityDigestSize, '\0');
      for (std::size_t b = 0; b < level.size() / kVerityBlock; ++b)
        blockDigest(std::string_view(level).substr(b * kVerityBlock, kVerityBlock),
                    next.data() + b * kVerityDigestSize);
      level = std::move(next);
    }
    // A level of at most one block, even a single leaf digest, is padded to 4096 bytes and
    // digested once to give the root. For 3 leaves, the root is the digest of their 96 bytes
    // followed by zeros.
    level.resize(kVerityBlock, '\0');
    std::string out(kVerityDigestSize + 8, '\0');
    blockDigest(level, out.data());
    // Appends the content size, low byte first, giving a 40-byte result.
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

// Scheme names used as the prefix of every error from verifyBlock.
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
  // The previous node's certificate and the algorithm it names for signing the next node. Both are
  // unset for the first node, whose signature is not checked.
  X509Ptr parent;
  std::uint32_t parentAlgorithm = 0;
  std::set<std::string> seen;
  std::vector<std::string> certificates;
  for (int index = 1; !r.empty(); ++index) {
    auto node = r.prefixed();
    if (!node) return fail("malformed signing certificate lineage");
    Reader n(*node);
    auto signedData = n.prefixed();
    // Each field is read only when the one before it was read, so the first missing field makes
    // `signature` fail.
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
    // From the second node on, the algorithm in the node's signed data must equal the one its
    // parent named. The parent's public key must also verify the signature over the node's whole
    // signed data.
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
    // Rejects the same DER anywhere in the lineage, not only in adjacent nodes.
    if (!seen.insert(std::string(*der)).second)
      return fail(base::sprintf("signing certificate lineage node #%d: certificate repeated", index));
    parent = std::move(cert);
    parentAlgorithm = *algorithm;
    certificates.emplace_back(*der);
  }
  if (certificates.empty()) return fail("empty signing certificate lineage");
  // The lineage must end with the signer's own certificate, compared byte for byte as DER.
  if (certificates.back() != signerCertificate)
    return fail("the signer's certificate is not the last of its signing certificate lineage");
  return certificates;
}

// Reads a signer record: signed data, then (v3 and v3.1 only) a min and max SDK, then signatures
// and the public key DER. Checks run in a fixed order: signatures over the signed data, signed
// data layout, digest records against signature records, certificates, attributes and lineage. The
// content digests, which cost the most, come last.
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
    // A signature of an unknown algorithm is skipped, and its content digest goes unchecked too.
    if (!alg) continue;
    ++supported;
    if (auto st = verifySignature(*alg, key.get(), *signedData, *bytes); !st)
      return fail(base::sprintf("signature over signed data did not verify (algorithm 0x%s)",
                                hex(std::string{static_cast<char>(*id >> 8), static_cast<char>(*id & 0xff)})));
    contentKinds.insert(alg->Content);
  }
  // At least one signature of a known algorithm must be present, and it must have verified.
  if (supported == 0) return fail("no supported signatures");

  // The signed data: digests, certificates, (v3: SDK range), additional attributes.
  Reader sd(*signedData);
  auto digests = sd.prefixed();
  auto certificates = digests ? sd.prefixed() : digests;
  if (!digests || !certificates) return fail("malformed signed data");
  if (scheme != Scheme::V2) {
    auto minSdk = sd.u32(), maxSdk = sd.u32();
    if (!minSdk || !maxSdk) return fail("malformed signed data: SDK range cut short");
    // The SDK range inside the signed data must equal the unsigned range read above.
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
    // With a repeated ID, the last value is the one compared later.
    digestValues[*id] = *value;
  }
  // Compared as sequences: the same IDs, in the same order, with the same repeats.
  if (digestAlgorithms != signatureAlgorithms)
    return fail(
        "signature algorithms do not match between digests and "
        "signatures records");

  Reader cs(*certificates);
  std::optional<std::string> firstCertificate;
  // Every certificate must parse, but only the first is kept and compared with the public key.
  while (!cs.empty()) {
    auto der = cs.prefixed();
    if (!der) return fail("malformed certificate record");
    if (!parseCertificate(*der)) return fail("malformed certificate");
    if (!firstCertificate) firstCertificate = std::string(*der);
  }
  if (!firstCertificate) return fail("no certificates");
  X509Ptr cert = parseCertificate(*firstCertificate);
  // The first certificate's public key, as DER, must equal the signer's public key bytes exactly.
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
    // The value is the record after its 4-byte ID; a repeated ID keeps the last value.
    out.Attributes[*id] = std::string(record->substr(4));
  }
  // v2 signers keep the lineage attribute in Attributes, but it is not verified.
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
    // digestValues holds every id seen here, since both come from the same digest records.
    if (*computed != digestValues[id]) return fail("APK integrity check failed: content digest mismatch");
  }
  return out;
}

// The block value is a length-prefixed list of length-prefixed signers; bytes after that list are
// not read. Signers are checked in order, and the first failure ends the walk, with signers
// numbered from 1.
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

// Copies each signer's SDK range, in signer order.
std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges(const std::vector<BlockSigner> &signers) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
  for (const auto &s : signers) out.emplace_back(s.MinSdk, s.MaxSdk);
  return out;
}

// The v3 (and v3.1) signers must cover every platform from max(minSdk, 28) up without overlapping.
Status checkV3Coverage(std::vector<std::pair<std::uint32_t, std::uint32_t>> spans, int minSdk) {
  // Sorting by lower bound, then upper bound, lets one pass track `next`: the first SDK not yet
  // covered, starting at the larger of minSdk and 28.
  std::sort(spans.begin(), spans.end());
  std::uint64_t next = static_cast<std::uint64_t>(std::max(minSdk, kSdkP));
  for (const auto &[lo, hi] : spans) {
    if (lo > hi)
      return fail(
          "APK Signature Scheme v3: signer with minSdkVersion above "
          "maxSdkVersion");
    // A span ending below `next` is ignored if it lies wholly below the start. If it ends at or
    // above the start, it is rejected as an overlap.
    if (hi < next) {
      if (hi >= static_cast<std::uint64_t>(std::max(minSdk, kSdkP)))
        return fail("APK Signature Scheme v3: signers overlap");
      continue;
    }
    // A gap: with next at 31 and a span starting at 33, SDKs 31 to 32 have no signer.
    if (lo > next)
      return fail(base::sprintf("APK Signature Scheme v3: no signer for SDK versions %d to %d", next, lo - 1));
    next = static_cast<std::uint64_t>(hi) + 1;
  }
  // Coverage must reach past INT32_MAX. Because `next` is 64-bit, a last span ending at UINT32_MAX
  // leaves `next` at 2^32 without wrapping.
  if (next <= INT32_MAX)
    return fail(base::sprintf("APK Signature Scheme v3: no signer for SDK versions from %d", next));
  return {};
}

}  // namespace

Result<BlockSignatures> verifyBlockSignatures(const ByteSource &source, const ZipDirectory &zip,
                                              const SigningBlock &block, const BlockSignatureValues &values,
                                              int minSdk) {
  // No block at all is not an error; the result then holds three empty lists.
  BlockSignatures out;
  if (!values.V2 && !values.V3 && !values.V31) return out;
  ContentDigester digester(source, zip, block);
  // v3.1 is verified before v3 so that its spans can join the v3 coverage check.
  if (values.V31) {
    auto signers = verifyBlock(*values.V31, Scheme::V31, digester);
    if (!signers) return fail(signers.error());
    out.V31 = std::move(*signers);
  }
  if (values.V3) {
    auto signers = verifyBlock(*values.V3, Scheme::V3, digester);
    if (!signers) return fail(signers.error());
    out.V3 = std::move(*signers);
    auto spans = ranges(out.V3);
    for (const auto &s : ranges(out.V31)) spans.push_back(s);
    // The v3 and v3.1 spans together must cover every SDK from max(minSdk, 28) on.
    VELTO_TRY(checkV3Coverage(spans, minSdk));
    // A v3 signer carrying kRotationMinSdkAttr requires a v3.1 block to be present.
    for (const auto &s : out.V3)
      if (s.Attributes.contains(kRotationMinSdkAttr) && !values.V31)
        return fail(
            "APK Signature Scheme v3.1 signature was "
            "stripped: the v3 signer names it");
  } else if (values.V31) {
    return fail("APK Signature Scheme v3.1 block without a v3 block");
  }
  if (values.V2) {
    auto signers = verifyBlock(*values.V2, Scheme::V2, digester);
    if (!signers) return fail(signers.error());
    out.V2 = std::move(*signers);
    for (const auto &s : out.V2) {
      // A v2 signer whose kStrippingProtectionAttr value starts with the 32-bit little-endian
      // value 3 requires a v3 block. Values shorter than 4 bytes are ignored.
      auto it = s.Attributes.find(kStrippingProtectionAttr);
      if (it != s.Attributes.end() && it->second.size() >= 4 && le32(it->second) == 3 && !values.V3)
        return fail(
            "APK Signature Scheme v3 signature was "
            "stripped: the v2 signer names it");
    }
  }
  return out;
}

}  // namespace velto::android::checker::apksigner
