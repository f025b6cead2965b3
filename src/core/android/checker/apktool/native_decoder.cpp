#include "core/android/checker/apktool/native_decoder.hpp"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <set>
#include <vector>

#include "base/apk/binary_xml.hpp"
#include "base/apk/dex.hpp"
#include "base/apk/resource_index.hpp"
#include "base/apk/resource_table.hpp"
#include "base/apk/zip_directory.hpp"
#include "base/file.hpp"
#include "core/android/checker/apktool/compiled_manifest.hpp"
#include "core/android/checker/dex/dex.hpp"
#include "core/settings.hpp"

namespace velto::android::checker::apktool {
namespace {

namespace apk = base::apk;
using base::Error;
using base::errorf;
using base::fail;
using base::Status;

// The uncompressed bytes of entry `index`; entries recorded as larger than `limit` bytes are refused before anything
// is read (and data longer than its record fails as it is inflated).
base::Result<std::string> readEntry(const apk::ZipArchive& archive, std::size_t index, std::uint64_t limit) {
  const std::string& name = archive.Directory.Entries[index].Name;
  if (const std::uint64_t size = archive.Directory.Entries[index].UncompressedSize; size > limit)
    return fail(base::sprintf("%s: %s holds %d bytes, more than the %d that VELTO_APK_MAX_ENTRY_BYTES allows",
                              archive.Source->path(), name, size, limit));
  auto bytes = archive.contents().read(index, name, limit);
  if (!bytes) return fail(errorf("%s: %w", archive.Source->path(), bytes.error()));
  return bytes;
}

// The Android framework's table (31 MB) comes from the system, not from the APK checked.
constexpr std::uint64_t kFrameworkTableLimit = 512ull << 20;

std::span<const std::uint8_t> asBytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// True for the entries that are code: every dex file at the APK's root, whatever its name (a loader may load
// "extra.dex" as well as "classes2.dex"), as the Java decoder decodes them.
bool isRootDex(std::string_view entry) { return entry.ends_with(".dex") && entry.find('/') == std::string_view::npos; }

class nativeDecoder final : public Apktool {
 public:
  nativeDecoder(std::string frameworkApk, std::string indexDir, std::uint64_t entryLimit)
      : frameworkApk_(std::move(frameworkApk)), indexDir_(std::move(indexDir)), entryLimit_(entryLimit) {}

  DecodeReturn Decode(const std::string& apkPath, const std::string& outputDir, bool force) override {
    auto started = startDecoding(outputDir);
    if (!started) return {std::nullopt, fail(started.error())};
    ApktoolResult result = std::move(*started);

    if (auto decoded = decodeInto(apkPath, outputDir, force, result); !decoded) {
      result.Errors.push_back(decoded.error().message());
      return {std::move(result), fail(errorf("apktool decode failed: %v", decoded.error()))};
    }

    finishDecoding(result);
    return {std::move(result), {}};
  }

 private:
  Status prepareOutput(const std::string& outputDir, bool force) {
    std::error_code ec;
    std::vector<std::filesystem::path> present;
    for (std::filesystem::directory_iterator it(outputDir, ec), end; !ec && it != end; it.increment(ec))
      present.push_back(it->path());
    if (ec) return fail(base::sysError("open", outputDir, ec.value()));
    if (present.empty()) return {};
    if (!force)
      return fail(base::sprintf("destination directory %s is not empty; decode with force to replace it", outputDir));
    for (const auto& p : present) VELTO_TRY(base::removeAll(p.string()));
    return {};
  }

  Status decodeInto(const std::string& apkPath, const std::string& outputDir, bool force, ApktoolResult& result) {
    VELTO_TRY(prepareOutput(outputDir, force));
    auto archive = apk::ZipArchive::open(apkPath);
    if (!archive) return fail(archive.error());

    if (auto manifest = archive->Directory.find("AndroidManifest.xml")) {
      VELTO_TRY(writeManifest(*archive, *manifest, outputDir, result));
    }
    // The code checks are handed the packages of the classes; no smali tree is written.
    std::set<std::string> packages;
    const auto& entries = archive->Directory.Entries;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (!isRootDex(entries[i].Name)) continue;
      VELTO_TRY(readCodePackages(*archive, i, packages));
    }
    result.CodePackages = std::move(packages);
    return {};
  }

  // Adds the package folders of the classes of dex entry `index` to `packages`.
  Status readCodePackages(const apk::ZipArchive& archive, std::size_t index, std::set<std::string>& packages) const {
    const std::string& entry = archive.Directory.Entries[index].Name;
    auto bytes = readEntry(archive, index, entryLimit_);
    if (!bytes) return fail(bytes.error());
    auto dex = apk::DexFile::parse(asBytes(*bytes));
    if (!dex) return fail(errorf("%s: %w", entry, dex.error()));
    auto classes = dex->classDescriptors();
    if (!classes) return fail(errorf("%s: %w", entry, classes.error()));
    for (const auto& descriptor : *classes)
      if (auto path = apk::packagePath(descriptor); !path.empty()) dex::recordPackageFolders(path, packages);
    return {};
  }

  // True when printing the document needs the framework's table: attributes named only by ID, framework
  // references, and integers of framework attributes (which may be enum or flag values).
  static bool needsFramework(const apk::XmlElement& e) {
    for (const auto& a : e.attributes) {
      const bool frameworkAttr = (a.resourceId >> 24) == 0x01;
      const bool isInt = a.value.is(apk::ValueType::IntDec) || a.value.is(apk::ValueType::IntHex);
      const bool isRef = a.value.is(apk::ValueType::Reference) || a.value.is(apk::ValueType::Attribute);
      if (a.name.empty() || (frameworkAttr && isInt) || (isRef && (a.value.data >> 24) == 0x01)) return true;
    }
    for (const auto& c : e.children)
      if (needsFramework(c)) return true;
    return false;
  }

  // The framework's resources, read on first need; nullptr when there are none to read.
  const apk::ResourceNames* framework(ApktoolResult& result) {
    if (frameworkTried_) return framework_.get();
    frameworkTried_ = true;
    if (frameworkApk_.empty() || !base::pathExists(frameworkApk_)) return nullptr;
    auto loaded = loadFramework();
    if (!loaded) {
      result.Errors.push_back(base::sprintf("framework resources not read: %v", loaded.error()));
      return nullptr;
    }
    framework_ = std::move(*loaded);
    return framework_.get();
  }

  // The index of the framework's table from the index folder, when one was built for this table (the resources.arsc
  // of the same size and CRC-32); else the table itself, read in place from the mapped APK when stored, whose index
  // is then written for the runs to come (a folder that cannot be written costs only that).
  base::Result<std::unique_ptr<apk::ResourceNames>> loadFramework() const {
    auto mapped = apk::MappedFile::open(frameworkApk_);
    if (!mapped) return fail(mapped.error());
    std::shared_ptr<const apk::MappedFile> file = std::move(*mapped);
    auto directory = apk::readZipDirectory(*file);
    if (!directory) return fail(errorf("%s: %w", frameworkApk_, directory.error()));
    auto index = directory->find("resources.arsc");
    if (!index) return fail(base::sprintf("%s has no resources.arsc", frameworkApk_));
    const apk::CentralDirectoryEntry& entry = directory->Entries[*index];
    const apk::ResourceIndexKey key{entry.UncompressedSize, entry.Crc32};

    const std::string indexPath =
        indexDir_.empty()
            ? std::string()
            : base::joinPath(indexDir_, base::sprintf("framework-%d-%08x.index", key.tableSize, key.tableCrc));
    if (!indexPath.empty() && base::pathExists(indexPath)) {
      if (auto indexFile = apk::MappedFile::open(indexPath)) {
        std::shared_ptr<const apk::MappedFile> owner = std::move(*indexFile);
        if (auto opened = apk::ResourceIndex::open(asBytes(*owner->view(0, owner->size())), owner, key))
          return std::make_unique<apk::ResourceIndex>(std::move(*opened));
      }
    }

    base::Result<apk::ResourceTable> table = fail("no table");
    if (entry.Method == 0 && entry.CompressedSize == entry.UncompressedSize) {
      auto local = apk::readLocalHeader(*file, entry);
      if (!local) return fail(errorf("%s: %w", frameworkApk_, local.error()));
      table = apk::ResourceTable::parse(asBytes(*file->view(local->DataOffset, entry.UncompressedSize)), file);
    } else {
      auto bytes = apk::ZipContents(*file, *directory).read(*index, "resources.arsc", kFrameworkTableLimit);
      if (!bytes) return fail(errorf("%s: %w", frameworkApk_, bytes.error()));
      auto owned = std::make_shared<const std::string>(std::move(*bytes));
      table = apk::ResourceTable::parse(asBytes(*owned), owned);
    }
    if (!table) return fail(table.error());
    if (!indexPath.empty() && base::makeDirs(indexDir_, 0755))
      (void)base::writeFileAtomic(indexPath, apk::ResourceIndex::build(*table, key), 0644);
    return std::make_unique<apk::ResourceTable>(std::move(*table));
  }

  Status writeManifest(const apk::ZipArchive& archive, std::size_t index, const std::string& outputDir,
                       ApktoolResult& result) {
    auto bytes = readEntry(archive, index, entryLimit_);
    if (!bytes) return fail(bytes.error());
    auto doc = apk::parseBinaryXml(asBytes(*bytes));
    if (!doc) return fail(errorf("AndroidManifest.xml: %w", doc.error()));
    bytes->clear();

    std::optional<apk::ResourceTable> appTable;
    if (auto arsc = archive.Directory.find("resources.arsc")) {
      auto raw = readEntry(archive, *arsc, entryLimit_);
      std::shared_ptr<const std::string> owned = raw ? std::make_shared<const std::string>(std::move(*raw)) : nullptr;
      auto table = owned ? apk::ResourceTable::parse(asBytes(*owned), owned)
                         : base::Result<apk::ResourceTable>(fail(raw.error()));
      if (table) {
        appTable = std::move(*table);
      } else {
        result.Errors.push_back(base::sprintf("resources.arsc not read: %v", table.error()));
      }
    }
    apk::ResourceContext context;
    context.app = appTable ? &*appTable : nullptr;
    if (needsFramework(doc->root)) context.framework = framework(result);

    // The SDK levels move into the result, as the Java decoder moves them into apktool.yml.
    apk::XmlElement& root = doc->root;
    const ManifestFacts facts = manifestFacts(root);
    result.MinSdkVersion = facts.MinSdkVersion;
    result.TargetSdkVersion = facts.TargetSdkVersion;
    std::erase_if(root.children,
                  [](const apk::XmlElement& e) { return e.name == "uses-sdk" && e.namespaceUri.empty(); });
    if (auto v = intValue(root.androidAttribute("versionCode", kAttrVersionCode))) result.VersionCode = *v;
    if (const auto* name = root.androidAttribute("versionName", kAttrVersionName))
      result.VersionName = apk::formatValue(name->value, name->rawValue, name->resourceId, context);

    const auto valueText = [&](const apk::XmlAttribute& a) {
      return apk::formatValue(a.value, a.rawValue, a.resourceId, context);
    };
    const auto nameText = [&](const apk::XmlAttribute& a) -> std::string {
      if (const apk::ResourceNames* t = context.tableFor(a.resourceId))
        if (auto n = t->name(a.resourceId)) return n->entry;
      if (a.resourceId == kAttrName) return "name";
      return base::sprintf("attr_%s", fmtId(a.resourceId));
    };
    const std::string text = apk::toTextXml(*doc, valueText, nameText);
    return base::writeFileAtomic(base::joinPath(outputDir, "AndroidManifest.xml"), text, 0644);
  }

  static std::string fmtId(std::uint32_t id) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08x", id);
    return buf;
  }

  std::string frameworkApk_;
  std::string indexDir_;
  std::uint64_t entryLimit_;
  bool frameworkTried_ = false;
  std::unique_ptr<apk::ResourceNames> framework_;
};

}  // namespace

base::Result<std::unique_ptr<Apktool>> NewNative() { return NewNative(std::string(kFrameworkResApk)); }

base::Result<std::unique_ptr<Apktool>> NewNative(std::string frameworkApk, std::string indexDir) {
  return NewNative(std::move(frameworkApk), std::move(indexDir), settings::ApkLimits().EntryBytes);
}

base::Result<std::unique_ptr<Apktool>> NewNative(std::string frameworkApk, std::string indexDir,
                                                 std::uint64_t entryLimit) {
  return std::make_unique<nativeDecoder>(std::move(frameworkApk), std::move(indexDir), entryLimit);
}

}  // namespace velto::android::checker::apktool
