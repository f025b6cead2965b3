/*
 * Reads the package and SDK levels from an APK's compiled manifest. readManifestFacts opens the
 * archive, reads AndroidManifest.xml within a 64 MiB cap, parses the binary XML and passes the
 * root to manifestFacts, which takes the root's package text and the integer values of uses-sdk
 * children through intValue.
 */
#include "core/android/checker/apktool/compiled_manifest.hpp"

#include <charconv>
#include <span>

#include "base/apk/zip_directory.hpp"

namespace velto::android::checker::apktool {

namespace apk = base::apk;
using base::errorf;
using base::fail;

// Compiled manifests beyond this size are refused rather than read into memory.
constexpr std::uint64_t kMaxManifestSize = 64 << 20;

std::optional<int> intValue(const apk::XmlAttribute* attr) {
  if (attr == nullptr) return std::nullopt;
  // A typed integer's 32-bit data is read as signed, so 0xFFFFFFFF gives -1; otherwise the raw
  // text must be decimal with nothing after it, so "23a" gives nullopt.
  if (attr->value.is(apk::ValueType::IntDec) || attr->value.is(apk::ValueType::IntHex))
    return static_cast<int>(static_cast<std::int32_t>(attr->value.data));
  if (attr->rawValue) {
    int v = 0;
    const auto& s = *attr->rawValue;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec == std::errc() && end == s.data() + s.size()) return v;
  }
  return std::nullopt;
}

ManifestFacts manifestFacts(const apk::XmlElement& root) {
  ManifestFacts facts;
  if (const apk::XmlAttribute* package = root.attribute("", "package"); package && package->rawValue)
    facts.Package = *package->rawValue;
  for (const apk::XmlElement& child : root.children) {
    // Each un-namespaced uses-sdk child is read in turn; a later one overrides only the levels it
    // holds as integers, and levels that none of them gives stay 0.
    if (child.name != "uses-sdk" || !child.namespaceUri.empty()) continue;
    if (auto v = intValue(child.androidAttribute("minSdkVersion", kAttrMinSdkVersion))) facts.MinSdkVersion = *v;
    if (auto v = intValue(child.androidAttribute("targetSdkVersion", kAttrTargetSdkVersion)))
      facts.TargetSdkVersion = *v;
  }
  return facts;
}

base::Result<ManifestFacts> readManifestFacts(const std::string& apkPath) {
  auto archive = apk::ZipArchive::open(apkPath);
  if (!archive) return fail(archive.error());
  auto index = archive->Directory.find("AndroidManifest.xml");
  if (!index) return fail("the APK has no AndroidManifest.xml");
  auto bytes = archive->contents().read(*index, "AndroidManifest.xml", kMaxManifestSize);
  if (!bytes) return fail(errorf("AndroidManifest.xml: %w", bytes.error()));
  auto doc = apk::parseBinaryXml(std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
  if (!doc) return fail(errorf("AndroidManifest.xml: %w", doc.error()));
  return manifestFacts(doc->root);
}

}  // namespace velto::android::checker::apktool
