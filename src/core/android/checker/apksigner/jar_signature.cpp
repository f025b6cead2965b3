/*
 * Checks an APK's v1 JAR signature against its zip directory and entry contents. The manifest is
 * parsed into sections. Each top-level META-INF signature block (.RSA, .DSA or .EC) is verified
 * over its .SF file with PKCS#7, its algorithms are checked against minSdk, and its .SF digests
 * are checked against the manifest, collecting the entry names that signer covers. Then every
 * entry outside META-INF that is not a directory must be listed in the manifest, covered by every
 * signer, and match its digests, computed in parallel. Last, every name the manifest lists must be
 * in the APK.
 */
#include "core/android/checker/apksigner/jar_signature.hpp"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <string_view>
#include <utility>

#include "base/parallel.hpp"
#include "base/text.hpp"
#include "core/android/checker/apksigner/openssl_util.hpp"

namespace velto::android::checker::apksigner {
namespace {

using base::errorf;
using base::fail;
using base::Result;
using base::Status;
using namespace base::apk;

// Upper bound passed to contents.read for each META-INF file read here.
constexpr std::uint64_t kMetaFileLimit = 16 * 1024 * 1024;  // manifest, .SF and signature block files

// Name repeats the section's "name" attribute.
struct ManifestSection {
  std::string Name;                               // "Name:" value; empty for the main section
  std::map<std::string, std::string> Attributes;  // lower-cased names
  // Bytes views the text given to parseManifest, so a section must not outlive it. These are the
  // bytes the .SF section digests are computed over.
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
    // Accepts LF, CR or CRLF line ends. `next` is the start of the following line, so CRLF counts
    // as one break.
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
    // A blank line ends the current section, and Bytes runs through that blank line. Blank lines
    // before any section give one empty main section; later blank lines between sections are
    // skipped.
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
    // A continuation line appends its text after the single leading space to the last attribute:
    // "Name: a/b" followed by " c.txt" gives a/bc.txt.
    if (line[0] == ' ') {
      if (lastKey.empty()) return fail("malformed manifest: continuation line without an attribute");
      current.Attributes[lastKey] += std::string(line.substr(1));
      if (lastKey == "name") current.Name = current.Attributes[lastKey];
    } else {
      // Names are split at the first ": " and lower-cased; a repeated name in one section keeps
      // the last value.
      const auto colon = line.find(": ");
      if (colon == std::string_view::npos) return fail(base::sprintf("malformed manifest line %q", line));
      lastKey = base::asciiLower(line.substr(0, colon));
      current.Attributes[lastKey] = std::string(line.substr(colon + 2));
      if (lastKey == "name") current.Name = current.Attributes[lastKey];
    }
    pos = next;
  }
  // A final section with no trailing blank line still counts, ending at the end of the text.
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

// EVP_DecodeBlock writes 3 bytes for every 4 input characters, padding included, so one byte is
// dropped per trailing '=': "AAA=" gives 2 bytes. Input it cannot decode gives an empty string.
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
  // Keys are already lower-case, so only the suffix is lowered. With suffix -Digest-Manifest, the
  // key sha-256-digest-manifest yields SHA-256; a key no longer than the suffix is skipped.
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

// False when no known digest is given; otherwise every listed digest must match.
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

// Entries whose digests Android checks: all but directories and what is in META-INF.
bool needsManifestDigest(std::string_view name) { return !startsWith(name, "META-INF/") && !endsWith(name, "/"); }

// The entry digests of a manifest section that Android checks, as apksigner picks them: below API 18 the first
// digest named by "Digest-Algorithms" (default "SHA SHA1") that the platform knows; from API 18 on the strongest of
// SHA-512, SHA-384, SHA-256 and SHA-1 the section holds (not twice when both picks agree). Empty when the section
// holds none of them.
std::vector<std::pair<const EVP_MD *, std::string>> digestsToVerify(
    const std::map<std::string, std::string> &attributes, int minSdk) {
  constexpr int kSdkJellyBeanMr2 = 18, kSdkGingerbread = 9;
  const auto attribute = [&](const std::string &name) -> const std::string * {
    auto it = attributes.find(base::asciiLower(name));
    return it == attributes.end() ? nullptr : &it->second;
  };
  std::vector<std::pair<const EVP_MD *, std::string>> out;
  if (minSdk < kSdkJellyBeanMr2) {
    const std::string *listed = attribute("Digest-Algorithms");
    std::string_view names = listed ? std::string_view(*listed) : "SHA SHA1";
    // Walks the whitespace-separated names and keeps the first one that has a -Digest attribute
    // with a known algorithm; MD5 counts here. Below API 9, SHA-384 and SHA-512 are skipped. With
    // the default list and only a SHA1-Digest, SHA1 is picked.
    while (!names.empty()) {
      const std::size_t start = names.find_first_not_of(" \t\r\n\f");
      if (start == std::string_view::npos) break;
      const std::size_t end = names.find_first_of(" \t\r\n\f", start);
      const std::string name(names.substr(start, end - start));
      names = end == std::string_view::npos ? std::string_view() : names.substr(end);
      const std::string *value = attribute(name + "-Digest");
      const std::string lower = base::asciiLower(name);
      const EVP_MD *md = !value ? nullptr : lower == "md5" ? EVP_md5() : jarDigest(name);
      if (!md || ((lower == "sha-384" || lower == "sha-512") && minSdk < kSdkGingerbread)) continue;
      out.emplace_back(md, base64Decode(*value));
      break;
    }
    // Below API 18, if no listed digest is usable, the section gives nothing to check.
    if (out.empty()) return out;
  }
  // Takes only the first of these that is present. Below API 18, it is added unless it equals the
  // earlier pick in both algorithm and value, so MD5 plus SHA-256 gives two digests to check.
  for (const char *name : {"SHA-512", "SHA-384", "SHA-256", "SHA1"}) {
    const std::string *value = attribute(std::string(name) + "-Digest");
    if (!value) continue;
    const EVP_MD *md = jarDigest(name);
    std::string digest = base64Decode(*value);
    if (std::none_of(out.begin(), out.end(), [&](const auto &d) { return d.first == md && d.second == digest; }))
      out.emplace_back(md, std::move(digest));
    break;
  }
  return out;
}

// The first API level that verifies JAR signatures made with this digest and key, as apksigner judges them: EC keys,
// and SHA-2 digests with RSA, came with API 18; 1 for the rest, which every platform knows (or which are left to
// other checks).
int jarSignatureMinSdk(int digestNid, int keyType) {
  // SHA-256 with RSA gives 18, SHA-1 with RSA or DSA gives 1, and any EC key gives 18.
  const bool sha2 = digestNid == NID_sha256 || digestNid == NID_sha384 || digestNid == NID_sha512;
  if (keyType == EVP_PKEY_EC) return 18;
  return keyType == EVP_PKEY_RSA && sha2 ? 18 : 1;
}

}  // namespace

// Entries the v1 check reads: those needing a manifest digest, the manifest itself, and signature
// files directly in META-INF (no further '/' after its 9 characters).
bool jarReadsEntry(std::string_view name) {
  if (needsManifestDigest(name) || name == "META-INF/MANIFEST.MF") return true;
  if (!startsWith(name, "META-INF/") || name.find('/', 9) != std::string_view::npos) return false;
  return endsWith(name, ".SF") || endsWith(name, ".RSA") || endsWith(name, ".DSA") || endsWith(name, ".EC");
}

Result<JarResult> verifyJarSignature(const ZipDirectory &zip, const ZipContents &contents, int minSdk) {
  const auto manifestIndex = zip.find("META-INF/MANIFEST.MF");
  if (!manifestIndex) return fail("v1: missing META-INF/MANIFEST.MF");
  auto manifestBytes = contents.read(*manifestIndex, "META-INF/MANIFEST.MF", kMetaFileLimit);
  if (!manifestBytes) return fail(errorf("v1: %v", manifestBytes.error()));
  auto manifest = parseManifest(*manifestBytes);
  if (!manifest) return fail(errorf("v1: META-INF/MANIFEST.MF: %v", manifest.error()));
  // Maps each named section to its place in *manifest, which stays unchanged for the rest of the
  // call, so the pointers stay valid.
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
    // Only files directly inside META-INF. base is the name without its .RSA, .DSA or .EC
    // extension; other files are skipped.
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
    // NOVERIFY skips checking the signer certificate's chain, BINARY keeps the .SF bytes without
    // newline translation, and NOCHAIN stops the embedded certificates being used as a chain.
    const int verified =
        PKCS7_verify(p7.get(), nullptr, nullptr, data.get(), nullptr, PKCS7_NOVERIFY | PKCS7_BINARY | PKCS7_NOCHAIN);
    ERR_clear_error();
    if (verified != 1) return fail(base::sprintf("v1: %s: signature over %s did not verify", name, sfName));
    // The returned stack is freed with sk_X509_free on each path below; the certificates
    // themselves stay with the PKCS7 object.
    STACK_OF(X509) *signers = PKCS7_get0_signers(p7.get(), nullptr, 0);
    ERR_clear_error();
    if (!signers || sk_X509_num(signers) == 0) {
      sk_X509_free(signers);
      return fail(base::sprintf("v1: %s: no signer certificate", name));
    }
    // Every platform from the APK's minSdkVersion on must know the signature's algorithms.
    X509_ALGOR *digestAlgorithm = nullptr;
    // Only the first signer info and the first signer certificate are consulted.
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
    // i2d_X509 allocates the DER, which is copied into the result and freed right after.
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
      // Splits the X-Android-APK-Signed value at commas and drops spaces. Items of at most 5
      // digits are kept, so "2, 3" adds 2 and 3, and "v3" is ignored.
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
    // When the .SF digests of the whole manifest match, per-section digests are not checked, and
    // every manifest section counts as signed by this signer.
    const bool wholeManifest = digestsMatch(digestAttributes(sfMain, "-Digest-Manifest"), *manifestBytes);
    if (!wholeManifest) {
      const auto mainDigests = digestAttributes(sfMain, "-Digest-Manifest-Main-Attributes");
      // The main-attributes digest is checked only when the .SF holds one.
      if (!mainDigests.empty() && !digestsMatch(mainDigests, manifest->front().Bytes))
        return fail(base::sprintf("v1: %s: digest of the manifest's main attributes does not match", sfName));
    }
    for (std::size_t s = 1; s < sfSections->size(); ++s) {
      const auto &section = (*sfSections)[s];
      // Every .SF section must name a manifest section, even when the whole-manifest digest
      // matched.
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
  // The checks that need no reading come first, and they fail in directory order before any digest
  // is computed.
  for (std::size_t i = 0; i < zip.Entries.size(); ++i) {
    const std::string &name = zip.Entries[i].Name;
    if (!needsManifestDigest(name)) continue;
    auto section = manifestSections.find(name);
    if (section == manifestSections.end())
      return fail(base::sprintf("v1: entry %q is not protected by the signature (not in the manifest)", name));
    for (const auto &names : signedBySigner)
      if (!names.contains(name)) return fail(base::sprintf("v1: entry %q is not signed by every signer", name));
    auto expected = digestsToVerify(section->second->Attributes, minSdk);
    if (expected.empty()) return fail(base::sprintf("v1: manifest section of %q holds no known digest", name));
    digests.push_back({i, std::move(expected)});
  }
  // The largest entries first, so that the last one to finish is a small one.
  std::vector<std::size_t> order(digests.size());
  for (std::size_t d = 0; d < order.size(); ++d) order[d] = d;
  // Sorts by uncompressed size, largest first; stable_sort keeps directory order among entries of
  // equal size.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return zip.Entries[digests[a].index].UncompressedSize > zip.Entries[digests[b].index].UncompressedSize;
  });
  // Indexed by position in `digests`, not by run order, so the loop after the parallel pass
  // reports the first failure in directory order.
  std::vector<Status> outcomes(digests.size());
  base::parallelFor(digests.size(), [&](std::size_t k) {
    const std::size_t d = order[k];
    const auto &[index, expected] = digests[d];
    const std::string &name = zip.Entries[index].Name;
    // One context per expected digest, all fed from a single pass over the entry's stream.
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
  // Views into the names in zip.Entries. Directories are left out, so a manifest section that
  // names a directory fails below.
  std::set<std::string_view> present;
  for (const auto &entry : zip.Entries)
    if (!endsWith(entry.Name, "/")) present.insert(entry.Name);
  for (const auto &[name, section] : manifestSections)
    if (!present.contains(name)) return fail(base::sprintf("v1: the manifest lists %q, which is not in the APK", name));
  return result;
}

}  // namespace velto::android::checker::apksigner
