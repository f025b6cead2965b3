#include "core/android/checker/apktool/native_decoder.hpp"

#include <zip.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <set>
#include <vector>

#include "base/apk/binary_xml.hpp"
#include "base/apk/dex.hpp"
#include "base/apk/resource_table.hpp"
#include "base/file.hpp"

namespace velto::android::checker::apktool {
namespace {

namespace apk = base::apk;
using base::Error;
using base::errorf;
using base::fail;
using base::Status;

// Entries larger than this are refused rather than read into memory.
constexpr zip_uint64_t kMaxEntrySize = 512ull << 20;
// Resource IDs of the framework attributes read from the manifest (used when a file kept no attribute names).
constexpr std::uint32_t kAttrName = 0x01010003;
constexpr std::uint32_t kAttrVersionCode = 0x0101021b;
constexpr std::uint32_t kAttrVersionName = 0x0101021c;
constexpr std::uint32_t kAttrMinSdkVersion = 0x0101020c;
constexpr std::uint32_t kAttrTargetSdkVersion = 0x01010270;

// An open zip archive, closed (read-only, nothing written) when it goes away.
class Archive {
 public:
  static base::Result<Archive> open(const std::string& path) {
    int code = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_RDONLY, &code);
    if (za == nullptr) {
      zip_error_t error;
      zip_error_init_with_code(&error, code);
      Error e(base::sprintf("open %s: %s", path, zip_error_strerror(&error)));
      zip_error_fini(&error);
      return fail(std::move(e));
    }
    return Archive(za, path);
  }
  Archive(Archive&& o) noexcept : za_(std::exchange(o.za_, nullptr)), path_(std::move(o.path_)) {}
  Archive& operator=(Archive&&) = delete;
  ~Archive() {
    if (za_ != nullptr) zip_discard(za_);
  }

  // The index of the entry of that name, if the archive has it.
  std::optional<zip_uint64_t> find(const std::string& name) const {
    const zip_int64_t index = zip_name_locate(za_, name.c_str(), 0);
    if (index < 0) return std::nullopt;
    return static_cast<zip_uint64_t>(index);
  }

  // The names of all entries, in directory order.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    const zip_int64_t count = zip_get_num_entries(za_, 0);
    for (zip_int64_t i = 0; i < count; ++i)
      if (const char* n = zip_get_name(za_, static_cast<zip_uint64_t>(i), 0)) out.emplace_back(n);
    return out;
  }

  // Streams entry `index` through `sink`, checking that it yields exactly its recorded size.
  Status stream(zip_uint64_t index, const std::string& name,
                const std::function<Status(std::string_view)>& sink) const {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za_, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
      return fail(base::sprintf("%s: cannot read entry %s: %s", path_, name, zip_strerror(za_)));
    zip_file_t* file = zip_fopen_index(za_, index, 0);
    if (file == nullptr) return fail(base::sprintf("%s: cannot open entry %s: %s", path_, name, zip_strerror(za_)));
    char buffer[64 * 1024];
    zip_uint64_t total = 0;
    Status status;
    while (status) {
      const zip_int64_t n = zip_fread(file, buffer, sizeof buffer);
      if (n < 0) {
        status = fail(base::sprintf("%s: cannot read entry %s: %s", path_, name, zip_file_strerror(file)));
        break;
      }
      if (n == 0) break;
      total += static_cast<zip_uint64_t>(n);
      if (total > st.size) {
        status = fail(base::sprintf("%s: entry %s is longer than recorded", path_, name));
        break;
      }
      status = sink(std::string_view(buffer, static_cast<std::size_t>(n)));
    }
    zip_fclose(file);
    if (status && total != st.size) return fail(base::sprintf("%s: entry %s is shorter than recorded", path_, name));
    return status;
  }

  // The bytes of entry `index`; entries over kMaxEntrySize are refused.
  base::Result<std::vector<std::uint8_t>> read(zip_uint64_t index, const std::string& name) const {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za_, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
      return fail(base::sprintf("%s: cannot read entry %s: %s", path_, name, zip_strerror(za_)));
    if (st.size > kMaxEntrySize) return fail(base::sprintf("%s: entry %s is too large (%d bytes)", path_, name, st.size));
    std::vector<std::uint8_t> bytes;
    bytes.reserve(static_cast<std::size_t>(st.size));
    auto streamed = stream(index, name, [&](std::string_view chunk) -> Status {
      bytes.insert(bytes.end(), chunk.begin(), chunk.end());
      return {};
    });
    if (!streamed) return fail(streamed.error());
    return bytes;
  }

 private:
  Archive(zip_t* za, std::string path) : za_(za), path_(std::move(path)) {}
  zip_t* za_;
  std::string path_;
};

// The folder a dex file's classes are decoded into: "classes.dex" -> "smali", "classes3.dex" -> "smali_classes3";
// nullopt for other entries.
std::optional<std::string> smaliFolder(std::string_view entry) {
  if (entry == "classes.dex") return std::string("smali");
  if (!entry.starts_with("classes") || !entry.ends_with(".dex")) return std::nullopt;
  const std::string_view number = entry.substr(7, entry.size() - 11);
  if (number.empty() || number.front() == '0') return std::nullopt;
  for (char c : number)
    if (c < '0' || c > '9') return std::nullopt;
  return "smali_classes" + std::string(number);
}

// An integer attribute value: typed integers, or decimal text.
std::optional<int> intValue(const apk::XmlAttribute* attr) {
  if (attr == nullptr) return std::nullopt;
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

class nativeDecoder final : public Apktool {
 public:
  explicit nativeDecoder(std::string frameworkApk) : frameworkApk_(std::move(frameworkApk)) {}

  DecodeReturn Decode(const std::string& apkPath, const std::string& outputDir, bool force) override {
    std::fputs("Start unpacking the apk file\n", stdout);
    std::fflush(stdout);

    ApktoolResult result;
    result.OutputDir = outputDir;
    if (auto made = base::makeDirs(outputDir, 0755); !made)
      return {std::nullopt, fail(errorf("failed to create temp directory: %v", made.error()))};

    if (auto decoded = decodeInto(apkPath, outputDir, force, result); !decoded) {
      result.Errors.push_back(decoded.error().message());
      return {std::move(result), fail(errorf("apktool decode failed: %v", decoded.error()))};
    }

    result.ManifestPath = base::joinPath(outputDir, "AndroidManifest.xml");
    result.AssetsDir = base::joinPath(outputDir, "assets");
    if (!base::pathExists(result.ManifestPath)) {
      result.Success = false;
      result.Errors.emplace_back("AndroidManifest.xml not found");
    } else {
      result.Success = true;
    }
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
    for (const auto& p : present)
      if (auto removed = base::removeAll(p.string()); !removed) return removed;
    return {};
  }

  Status decodeInto(const std::string& apkPath, const std::string& outputDir, bool force, ApktoolResult& result) {
    if (auto prepared = prepareOutput(outputDir, force); !prepared) return prepared;
    auto archive = Archive::open(apkPath);
    if (!archive) return fail(archive.error());

    if (auto manifest = archive->find("AndroidManifest.xml")) {
      if (auto written = writeManifest(*archive, *manifest, outputDir, result); !written) return written;
    }
    if (auto json = archive->find("assets/VeltoSDK.json")) {
      const std::string assets = base::joinPath(outputDir, "assets");
      if (auto made = base::makeDirs(assets, 0755); !made) return made;
      auto copied = base::writeFileAtomicStream(
          base::joinPath(assets, "VeltoSDK.json"), 0644,
          [&](const std::function<Status(std::string_view)>& write) {
            return archive->stream(*json, "assets/VeltoSDK.json", write);
          });
      if (!copied) return copied;
    }
    for (const auto& name : archive->names()) {
      auto folder = smaliFolder(name);
      if (!folder) continue;
      if (auto made = writeSmaliSkeleton(*archive, name, base::joinPath(outputDir, *folder)); !made) return made;
    }
    return {};
  }

  Status writeSmaliSkeleton(const Archive& archive, const std::string& entry, const std::string& folder) {
    auto bytes = archive.read(*archive.find(entry), entry);
    if (!bytes) return fail(bytes.error());
    auto dex = apk::DexFile::parse(*bytes);
    if (!dex) return fail(errorf("%s: %w", entry, dex.error()));
    auto classes = dex->classDescriptors();
    if (!classes) return fail(errorf("%s: %w", entry, classes.error()));
    std::set<std::string> packages;
    for (const auto& descriptor : *classes)
      if (auto path = apk::packagePath(descriptor); !path.empty()) packages.insert(std::move(path));
    if (auto made = base::makeDirs(folder, 0755); !made) return made;
    for (const auto& path : packages)
      if (auto made = base::makeDirs(base::joinPath(folder, path), 0755); !made) return made;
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

  // The framework's table, read on first need; nullptr when there is none to read.
  const apk::ResourceTable* framework(ApktoolResult& result) {
    if (frameworkTried_) return framework_ ? &*framework_ : nullptr;
    frameworkTried_ = true;
    if (frameworkApk_.empty() || !base::pathExists(frameworkApk_)) return nullptr;
    auto loaded = [&]() -> base::Result<apk::ResourceTable> {
      auto archive = Archive::open(frameworkApk_);
      if (!archive) return fail(archive.error());
      auto index = archive->find("resources.arsc");
      if (!index) return fail(base::sprintf("%s has no resources.arsc", frameworkApk_));
      auto bytes = archive->read(*index, "resources.arsc");
      if (!bytes) return fail(bytes.error());
      return apk::ResourceTable::parse(std::move(*bytes));
    }();
    if (!loaded) {
      result.Errors.push_back(base::sprintf("framework resources not read: %v", loaded.error()));
      return nullptr;
    }
    framework_ = std::move(*loaded);
    return &*framework_;
  }

  Status writeManifest(const Archive& archive, zip_uint64_t index, const std::string& outputDir,
                       ApktoolResult& result) {
    auto bytes = archive.read(index, "AndroidManifest.xml");
    if (!bytes) return fail(bytes.error());
    auto doc = apk::parseBinaryXml(*bytes);
    if (!doc) return fail(errorf("AndroidManifest.xml: %w", doc.error()));
    bytes->clear();

    std::optional<apk::ResourceTable> appTable;
    if (auto arsc = archive.find("resources.arsc")) {
      auto raw = archive.read(*arsc, "resources.arsc");
      auto table = raw ? apk::ResourceTable::parse(std::move(*raw)) : base::Result<apk::ResourceTable>(fail(raw.error()));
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
    for (auto it = root.children.begin(); it != root.children.end();) {
      if (it->name != "uses-sdk" || !it->namespaceUri.empty()) {
        ++it;
        continue;
      }
      if (auto v = intValue(it->androidAttribute("minSdkVersion", kAttrMinSdkVersion))) result.MinSdkVersion = *v;
      if (auto v = intValue(it->androidAttribute("targetSdkVersion", kAttrTargetSdkVersion)))
        result.TargetSdkVersion = *v;
      it = root.children.erase(it);
    }
    if (auto v = intValue(root.androidAttribute("versionCode", kAttrVersionCode))) result.VersionCode = *v;
    if (const auto* name = root.androidAttribute("versionName", kAttrVersionName))
      result.VersionName = apk::formatValue(name->value, name->rawValue, name->resourceId, context);

    const auto valueText = [&](const apk::XmlAttribute& a) {
      return apk::formatValue(a.value, a.rawValue, a.resourceId, context);
    };
    const auto nameText = [&](const apk::XmlAttribute& a) -> std::string {
      if (const apk::ResourceTable* t = context.tableFor(a.resourceId))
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
  bool frameworkTried_ = false;
  std::optional<apk::ResourceTable> framework_;
};

}  // namespace

base::Result<std::unique_ptr<Apktool>> NewNative() { return NewNative(std::string(kFrameworkResApk)); }

base::Result<std::unique_ptr<Apktool>> NewNative(std::string frameworkApk) {
  return std::make_unique<nativeDecoder>(std::move(frameworkApk));
}

}  // namespace velto::android::checker::apktool
