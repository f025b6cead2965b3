/*
 * Verifies an APK's signatures natively. It opens the file, refuses duplicate entry names, reads
 * minSdkVersion and targetSdkVersion from the compiled manifest, and checks the signing block's
 * v2, v3 and v3.1 values while the JAR signature, when needed, is verified on a separate task. The
 * results are combined under platform rules: schemes claimed by the JAR signature must be present,
 * v1-only APKs are refused from a target level on, and older signers must match the v3 lineage.
 * readNativeApkCertificates turns the deciding scheme's DER certificates into descriptions, and
 * nativeApksigner passes them to verifyCertificate, optionally from a run started early by
 * Prepare.
 */
#include "core/android/checker/apksigner/native_verifier.hpp"

#include <algorithm>
#include <cstdint>
#include <future>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "base/apk/byte_source.hpp"
#include "base/apk/signing_block.hpp"
#include "base/apk/zip_directory.hpp"
#include "core/android/checker/apksigner/block_signatures.hpp"
#include "core/android/checker/apksigner/jar_signature.hpp"
#include "core/android/checker/apksigner/openssl_util.hpp"

namespace velto::android::checker::apksigner {
namespace {

using base::Error;
using base::errorf;
using base::fail;
using base::Result;
using namespace base::apk;

constexpr int kSdkN = 24;  // first platform that checks v2
constexpr int kSdkR = 30;  // targetSdkVersion from which a v1 signature alone is refused

// Every failure of verifyApk goes through this prefix, except a file that fails to open.
Error notVerified(const std::string &reason) { return Error("DOES NOT VERIFY: " + reason); }

// ---- the manifest's SDK levels ------------------------------------------------------------------------------------

struct SdkLevels {
  // These defaults stand when the manifest names no level: minSdk 1, targetSdk 0.
  int Min = 1;
  int Target = 0;
};

// minSdkVersion and targetSdkVersion from the compiled AndroidManifest.xml, found by the framework attribute IDs.
Result<SdkLevels> readSdkLevels(std::string_view xml) {
  constexpr std::uint32_t kMinSdkAttr = 0x0101020c, kTargetSdkAttr = 0x01010270;
  // The file's first 16-bit word must be 0x0003, and its header size says where the first child
  // chunk begins. The declared total is clamped to the bytes present, so a larger claim cannot
  // read past the buffer.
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
    // Each chunk must hold at least its 8-byte header and fit in the rest of the file. The walk
    // advances by size, so a size of 0 would loop forever and an oversized one would run past the
    // end.
    if (size < 8 || size > total - pos || chunkHeader > size) return fail("malformed compiled XML chunk");
    const std::string_view chunk = xml.substr(pos, size);
    if (type == 0x0180) {
      // The 32-bit words after this chunk's header form the resource ID list. An attribute's name
      // index points into it, and a name with no ID is skipped.
      for (std::size_t at = chunkHeader; at + 4 <= size; at += 4) resourceIds.push_back(le32(chunk, at));
    } else if (type == 0x0102 && size >= chunkHeader + 20) {
      const std::string_view ext = chunk.substr(chunkHeader);
      // The header extension gives the attribute start, size and count at bytes 8, 10 and 12. For
      // example, start 20, size 20 and count 3 place the attributes at chunkHeader+20, +40 and
      // +60.
      const std::size_t start = le16(ext, 8), attrSize = le16(ext, 10), count = le16(ext, 12);
      for (std::size_t a = 0; a < count; ++a) {
        const std::size_t at = chunkHeader + start + a * attrSize;
        // An attribute smaller than 20 bytes or running past its chunk fails the whole parse
        // rather than being skipped.
        if (attrSize < 20 || at + 20 > size) return fail("malformed compiled XML attribute");
        const std::uint32_t nameIndex = le32(chunk, at + 4);
        if (nameIndex >= resourceIds.size()) continue;
        // Byte 15 of an attribute holds its value type, and bytes 16 to 19 hold its data.
        const std::uint8_t dataType = static_cast<std::uint8_t>(chunk[at + 15]);
        const std::uint32_t data = le32(chunk, at + 16);
        if (dataType < 0x10 || dataType > 0x1f) continue;  // codenames and references are left at their default
        // A later matching attribute overwrites an earlier one, so the last declaration of a level
        // wins.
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

Result<ApkVerification> verifyApk(const std::string &apkPath) {
  // Read with pread into small buffers: on virtual machines a page fault of a mapping costs more than copying the
  // page, and the process does not grow by the APK's size.
  auto source = FileSource::open(apkPath);
  if (!source) return fail(source.error());
  auto zip = readZipDirectory(**source);
  if (!zip) return fail(notVerified(zip.error().message()));
  std::set<std::string> names;
  // A name seen twice fails the APK at once, before any entry is read.
  for (const auto &e : zip->Entries)
    if (!names.insert(e.Name).second) return fail(notVerified(base::sprintf("duplicate zip entry %q", e.Name)));
  // Like apksigner, entries are not held to their CRC-32: the signatures cover their bytes.
  const ZipContents contents(**source, *zip, CrcCheck::Ignore);

  ApkVerification out;
  const auto manifestIndex = zip->find("AndroidManifest.xml");
  if (!manifestIndex) return fail(notVerified("missing AndroidManifest.xml"));
  // Every entry read is first held to what the central directory records of it, as apksigner does.
  if (auto st = checkLocalHeader(**source, *zip, zip->Entries[*manifestIndex]); !st)
    return fail(notVerified(st.error().message()));
  // The manifest is read with a 64 MiB cap. A read failure and a parse failure both end in the
  // same minimum-platform error.
  auto manifestXml = contents.read(*manifestIndex, "AndroidManifest.xml", 64 * 1024 * 1024);
  auto levels = manifestXml ? readSdkLevels(*manifestXml) : Result<SdkLevels>(fail(manifestXml.error()));
  if (!levels)
    return fail(notVerified(errorf("failed to determine the APK's minimum "
                                   "supported Android platform version: %v",
                                   levels.error())
                                .message()));
  out.MinSdkVersion = levels->Min;
  out.TargetSdkVersion = levels->Target;

  // A malformed signing block fails here, but an absent one is not an error: its inner value is
  // empty, and only the JAR signature can then verify the APK.
  auto block = readSigningBlock(**source, *zip);
  if (!block) return fail(notVerified(block.error().message()));
  std::optional<std::string> v2Value, v3Value, v31Value;
  if (*block) {
    // A slot is filled only when the block holds that ID; a missing ID leaves it empty.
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
  // For example, minSdk 21 with v2 and v3 still needs the JAR signature, while minSdk 24 with a v2
  // block does not. With only a v3 block, the JAR signature is needed while minSdk is below kSdkP.
  const bool needJar = levels->Min < kSdkN || !hasBlockSignature || (!v2Value && levels->Min < kSdkP);
  std::future<Result<JarResult>> jarVerification;
  if (needJar) {
    // The local header of each entry the JAR check will read is compared with the central
    // directory on this thread, before that check starts.
    for (const auto &e : zip->Entries) {
      if (!jarReadsEntry(e.Name)) continue;
      if (auto st = checkLocalHeader(**source, *zip, e); !st) return fail(notVerified(st.error().message()));
    }
  }
  if (needJar)
    jarVerification = std::async(std::launch::async | std::launch::deferred,
                                 [&] { return verifyJarSignature(*zip, contents, levels->Min); });

  BlockSignatures blocks;
  if (*block) {
    // Each out flag is set only when its scheme has at least one verified signer.
    auto verified = verifyBlockSignatures(**source, *zip, **block, {v2Value, v3Value, v31Value}, levels->Min);
    if (!verified) return fail(notVerified(verified.error().message()));
    blocks = std::move(*verified);
    out.V2 = !blocks.V2.empty();
    out.V3 = !blocks.V3.empty();
    out.V31 = !blocks.V31.empty();
  }
  const std::vector<BlockSigner> &v2Signers = blocks.V2, &v3Signers = blocks.V3;

  std::vector<std::string> jarCertificates;
  if (needJar) {
    auto jar = jarVerification.get();
    if (!jar) {
      // Without a block signature, a missing JAR manifest means the APK is unsigned. This branch
      // depends on the exact message from verifyJarSignature.
      if (!hasBlockSignature && jar.error().message() == "v1: missing META-INF/MANIFEST.MF")
        return fail(notVerified("no signatures found (missing META-INF/MANIFEST.MF)"));
      return fail(notVerified(jar.error().message()));
    }
    out.V1 = true;
    for (int scheme : jar->SignedSchemes) {
      // A signer's X-Android-APK-Signed naming v2 or v3 when that scheme did not verify means a
      // block was stripped. Other scheme numbers are not checked.
      if ((scheme == 2 && !out.V2) || (scheme == 3 && !out.V3))
        return fail(
            notVerified(base::sprintf("v1: the signature file says the APK was signed with "
                                      "APK Signature Scheme v%d, which is missing",
                                      scheme)));
    }
    if (!hasBlockSignature) {
      // Only v1-only APKs are held to the target level: targetSdkVersion 30 fails and 29 passes.
      if (levels->Target >= kSdkR)
        return fail(
            notVerified(base::sprintf("targetSdkVersion %d requires APK Signature Scheme "
                                      "v2 or later, the APK has only a JAR signature",
                                      levels->Target)));
    }
    jarCertificates = std::move(jar->Certificates);
    // The JAR certificates decide only when no block exists; otherwise they serve only the lineage
    // check below.
    if (!hasBlockSignature) out.SignerCertificates = jarCertificates;
  }
  // The older schemes' signers must be the v3 signer, or be in its signing certificate lineage (a rotated key).
  if (out.V3 && (out.V2 || out.V1)) {
    std::vector<std::string> older = jarCertificates;
    if (out.V2) {
      older.clear();
      for (const auto &s : v2Signers) older.push_back(s.Certificate);
    }
    // The v3 signer with the lowest MinSdk stands for the scheme. v3Signers is non-empty here
    // because out.V3 is set only when it is.
    const BlockSigner &oldest = *std::min_element(v3Signers.begin(), v3Signers.end(),
                                                  [](const auto &a, const auto &b) { return a.MinSdk < b.MinSdk; });
    for (const auto &cert : older) {
      const bool inLineage = std::find(oldest.Lineage.begin(), oldest.Lineage.end(), cert) != oldest.Lineage.end();
      // Without a lineage, each older certificate must equal the v3 signer's own; with one, it
      // must appear in it. v2 signers replace the JAR ones when both exist.
      if (oldest.Lineage.empty() ? cert != oldest.Certificate : !inLineage)
        return fail(notVerified("v3 signer differs from v1/v2 signer without proper signing certificate lineage"));
    }
  }
  // v3 signers take precedence, then v2. When neither holds, SignerCertificates keeps the JAR
  // certificates set above.
  if (out.V3) {
    for (const auto &s : v3Signers) out.SignerCertificates.push_back(s.Certificate);
  } else if (out.V2) {
    for (const auto &s : v2Signers) out.SignerCertificates.push_back(s.Certificate);
  }
  return out;
}

// Adapts verifyApk to the Apksigner interface, optionally reusing one verification started ahead
// of time.
class nativeApksigner final : public Apksigner {
 public:
  CheckReturn Verify(CheckResult result, const std::string &apkPath, const std::optional<KeyStoreConfig> &keyStore,
                     const std::set<std::string> &domains) override {
    return verifyCertificate(std::move(result), apkPath, keyStore, domains,
                             [&](const std::string &path) -> Result<std::vector<Certificate>> {
                               // A verification prepared for the same path is reused through its
                               // shared future; any other path is verified now.
                               if (prepared_ && prepared_->first == path) return prepared_->second.get();
                               return readNativeApkCertificates(path);
                             });
  }

  // Verification runs on threads of its own while the caller decodes the APK and asks the build server.
  void Prepare(const std::string &apkPath) override {
    // The lambda copies apkPath, so the task does not depend on the caller's string.
    prepared_.emplace(apkPath, std::async(std::launch::async | std::launch::deferred, [apkPath] {
                                 return readNativeApkCertificates(apkPath);
                               }).share());
  }

 private:
  // Holds the path and shared result of the latest Prepare; a new Prepare replaces the old one.
  std::optional<std::pair<std::string, std::shared_future<Result<std::vector<Certificate>>>>> prepared_;
};

}  // namespace

base::Result<ApkVerification> verifyApkSignatures(const std::string &apkPath) { return verifyApk(apkPath); }

base::Result<Certificate> describeCertificateDer(const std::string &der) {
  // parseCertificate rejects trailing bytes after the certificate, so they fail here too.
  X509Ptr cert = parseCertificate(der);
  if (!cert) return fail("malformed X.509 certificate");
  return describeCertificate(cert.get());
}

base::Result<std::vector<Certificate>> readNativeApkCertificates(const std::string &apkPath) {
  auto verified = verifyApk(apkPath);
  if (!verified) return fail(verified.error());
  // An APK can verify without any signer certificate collected, and that case fails here. It also
  // guarantees back() below sees a non-empty list.
  if (verified->SignerCertificates.empty()) return fail("未找到有效的证书指纹");
  std::vector<Certificate> out;
  for (const auto &der : verified->SignerCertificates) {
    auto described = describeCertificateDer(der);
    if (!described) return fail(described.error());
    out.push_back(std::move(*described));
  }
  return out;
}

base::Result<Certificate> readNativeApkCertificate(const std::string &apkPath) {
  auto signers = readNativeApkCertificates(apkPath);
  if (!signers) return fail(signers.error());
  // The last signer is taken, in the order the deciding scheme listed its signers.
  return signers->back();
}

base::Result<std::unique_ptr<Apksigner>> NewNative() { return std::make_unique<nativeApksigner>(); }

}  // namespace velto::android::checker::apksigner
