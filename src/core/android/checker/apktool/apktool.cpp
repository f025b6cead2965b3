#include "core/android/checker/apktool/apktool.hpp"

#include <charconv>
#include <cstdio>
#include <memory>
#include <span>
#include <string_view>

#include <yaml-cpp/yaml.h>

#include "base/apk/binary_xml.hpp"
#include "base/apk/resource_table.hpp"
#include "base/apk/zip_directory.hpp"
#include "base/file.hpp"
#include "base/process.hpp"
#include "base/text.hpp"
#include "base/ticker.hpp"
#include "core/android/checker/apktool/compiled_manifest.hpp"
#include "core/android/checker/embedded_jar.hpp"
#include "core/settings.hpp"

namespace velto::android::checker::apktool {
namespace {

namespace apk = base::apk;
using base::Error;
using base::errorf;
using base::fail;

// Exceptions whose message alone does not say that the input is no zip archive.
bool isZipFailure(std::string_view exceptionClass) {
  return exceptionClass == "java.util.zip.ZipException" || exceptionClass == "java.io.EOFException" ||
         exceptionClass == "java.util.zip.DataFormatException";
}

// What the decoder's error output says went wrong, in one line: the innermost cause when Java reports an
// exception ("Caused by: java.util.zip.ZipException: zip END header not found"), else the tool's own message lines.
// Progress lines ("I: ...") and stack frames are left out.
std::string toolComplaint(std::string_view errorOutput) {
  std::string innermost;
  std::vector<std::string> messages;
  std::size_t start = 0;
  while (start <= errorOutput.size()) {
    std::size_t end = errorOutput.find('\n', start);
    if (end == std::string_view::npos) end = errorOutput.size();
    const std::string_view raw = errorOutput.substr(start, end - start);
    start = end + 1;
    const std::string_view line = base::trimAsciiSpace(raw);
    if (line.empty()) continue;
    constexpr std::string_view kCausedBy = "Caused by: ";
    constexpr std::string_view kThread = "Exception in thread ";
    if (line.starts_with(kCausedBy)) {
      innermost = line.substr(kCausedBy.size());
    } else if (line.starts_with(kThread)) {
      // Exception in thread "main" some.Class: message
      std::string_view rest = line.substr(kThread.size());
      if (auto closing = rest.find("\" "); rest.starts_with('"') && closing != std::string_view::npos)
        rest = rest.substr(closing + 2);
      innermost = rest;
    } else if (raw.starts_with('\t') || line.starts_with("at ") || line.starts_with("... ") ||
               line.starts_with("I: ") || line.starts_with("W: ")) {
      continue;
    } else {
      messages.emplace_back(line);
    }
  }

  if (!innermost.empty()) {
    // "some.pkg.SomeException: message" -> the message, saying when the input is no zip archive.
    const auto colon = innermost.find(": ");
    const std::string exceptionClass = innermost.substr(0, colon);
    const std::string message = colon == std::string::npos ? "" : innermost.substr(colon + 2);
    if (isZipFailure(exceptionClass))
      return "the file is not a readable APK (zip) archive" + (message.empty() ? "" : " (" + message + ")");
    return message.empty() ? exceptionClass : message;
  }
  std::string joined;
  for (const auto& m : messages) joined += (joined.empty() ? "" : "; ") + m;
  return joined;
}

// Why the Java decoder cannot decode the APK at `apkPath`, when the APK itself shows it: a resource table without a
// package, which the Java decoder takes for a broken file. Empty when nothing is found.
std::string decoderObstacle(const std::string& apkPath, std::uint64_t entryLimit) {
  auto archive = apk::ZipArchive::open(apkPath);
  if (!archive) return {};
  auto index = archive->Directory.find("resources.arsc");
  if (!index) return {};
  auto bytes = archive->contents().read(*index, "resources.arsc", entryLimit);
  if (!bytes) return {};
  auto owned = std::make_shared<const std::string>(std::move(*bytes));
  auto table =
      apk::ResourceTable::parse(std::span(reinterpret_cast<const std::uint8_t*>(owned->data()), owned->size()), owned);
  if (!table || !table->packages().empty()) return {};
  return "the APK's resources.arsc holds no package, which the Java decoder cannot read";
}

// Makes `package` the root element's package attribute in the decoded manifest at `path`, written as the decoder
// writes attribute values, when the decoder wrote another one there.
base::Status setDecodedPackage(const std::string& path, const std::string& package) {
  auto text = base::readFile(path);
  if (!text) return fail(text.error());
  const std::size_t root = text->find("<manifest ");
  if (root == std::string::npos) return {};
  // The attribute in the root's start tag, whose values may hold '>'.
  std::size_t valueStart = std::string::npos;
  for (std::size_t at = root; at < text->size() && (*text)[at] != '>'; ++at) {
    if ((*text)[at] == '"') {
      at = text->find('"', at + 1);
      if (at == std::string::npos) return {};
    } else if (text->compare(at, 10, " package=\"") == 0) {
      valueStart = at + 10;
      break;
    }
  }
  if (valueStart == std::string::npos) return {};
  const std::size_t valueEnd = text->find('"', valueStart);
  if (valueEnd == std::string::npos) return {};
  const std::string value = apk::escapeXml(apk::decoderStringText(package));
  if (text->compare(valueStart, valueEnd - valueStart, value) == 0) return {};
  text->replace(valueStart, valueEnd - valueStart, value);
  return base::writeFileAtomic(path, *text, 0644);
}

// Refuses an APK whose entries, assets aside, unpack to more than `limit` bytes together: what the Java decoder
// writes to disk grows with them. Each entry is inflated (and dropped) to hold it to the size it records. An archive
// this reader cannot read is left to the decoder, which explains the problem in its own words.
base::Status checkUnpackedSize(const std::string& apkPath, std::uint64_t limit) {
  auto archive = apk::ZipArchive::open(apkPath);
  if (!archive) return {};
  const auto& entries = archive->Directory.Entries;
  std::uint64_t total = 0;
  for (const auto& entry : entries)
    if (!entry.Name.starts_with("assets/")) total += entry.UncompressedSize;
  const auto tooLarge = [&] {
    return fail(
        base::sprintf("%s unpacks to more than the %d bytes that VELTO_APK_MAX_UNPACKED_BYTES allows", apkPath, limit));
  };
  if (total > limit) return tooLarge();
  const apk::ZipContents contents = archive->contents(apk::CrcCheck::Ignore);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].Name.starts_with("assets/")) continue;
    std::uint64_t produced = 0;
    auto streamed = contents.stream(i, entries[i].Name, [&](std::string_view chunk) -> base::Status {
      produced += chunk.size();
      return {};
    });
    // Stopped at its recorded size with more to come: the data is longer than the directory says.
    if (!streamed && produced == entries[i].UncompressedSize) return tooLarge();
  }
  return {};
}

// The Apktool decoder run as a Java tool.
class apktoolImpl final : public Apktool {
 public:
  apktoolImpl(TempJar jar, std::uint64_t entryLimit, std::uint64_t unpackedLimit)
      : jar_(std::move(jar)), tempJarPath(jar_.path()), entryLimit_(entryLimit), unpackedLimit_(unpackedLimit) {}

  DecodeReturn Decode(const std::string& apkPath, const std::string& outputDir, bool force) override {
    auto started = startDecoding(outputDir);
    if (!started) return {std::nullopt, fail(started.error())};
    ApktoolResult result = std::move(*started);
    if (auto bounded = checkUnpackedSize(apkPath, unpackedLimit_); !bounded) {
      result.Errors.push_back(bounded.error().message());
      return {std::move(result), fail(errorf("apktool decode failed: %v", bounded.error()))};
    }

    // No assets: the check reads VeltoSDK.json from the APK itself, and the rest is of no use to it.
    std::vector<std::string> args = {"d", apkPath, "-o", outputDir, "--no-assets"};
    if (force) args.emplace_back("-f");
    base::ProcessSpec launch;
    launch.argv = jar_.JavaCommand(args);
    launch.out = base::StreamMode::Discard;
    launch.err = base::StreamMode::Capture;
    auto run = [&] {
      // The Java decoder can take a minute on a large APK and prints nothing meanwhile.
      base::ProgressTicker ticker(base::sprintf("decoding %s", base::baseName(apkPath)));
      return base::runProcess(launch);
    }();
    if (!run) return {std::move(result), fail(errorf("apktool decode failed: %v", run.error()))};
    if (!run->ok()) {
      result.Errors.push_back(run->err);
      std::string reason = base::describeExit(*run);
      std::string complaint = decoderObstacle(apkPath, entryLimit_);
      if (complaint.empty()) complaint = toolComplaint(run->err);
      if (!complaint.empty()) reason += ": " + complaint;
      return {std::move(result), fail(errorf("apktool decode failed: %v", Error(reason)))};
    }

    if (auto parsed = parseYml(base::joinPath(outputDir, "apktool.yml"), result); !parsed)
      result.Errors.push_back(base::sprintf("parse yml failed: %v", parsed.error()));
    // The package the APK installs as and its SDK levels are the compiled manifest's: the decoder writes the
    // resource table's package into the manifest when aapt renamed the manifest's, and leaves the levels out of
    // apktool.yml when <uses-sdk> holds an attribute it does not know.
    const std::string manifestPath = base::joinPath(outputDir, "AndroidManifest.xml");
    if (base::pathExists(manifestPath)) {
      if (auto facts = readManifestFacts(apkPath); !facts) {
        result.Errors.push_back(base::sprintf("compiled manifest not read: %v", facts.error()));
      } else {
        result.MinSdkVersion = facts->MinSdkVersion;
        result.TargetSdkVersion = facts->TargetSdkVersion;
        if (auto set = setDecodedPackage(manifestPath, facts->Package); !set)
          result.Errors.push_back(base::sprintf("package not written: %v", set.error()));
      }
    }
    finishDecoding(result);
    return {std::move(result), {}};
  }

 private:
  TempJar jar_;
  std::string tempJarPath;
  std::uint64_t entryLimit_;
  std::uint64_t unpackedLimit_;
};

// The part of apktool.yml that is read.
struct apktoolYml {
  int MinSdkVersion = 0;
  int TargetSdkVersion = 0;
  int VersionCode = 0;
  std::string VersionName;
};

// The member `key` of a mapping node; an undefined node when `node` is no mapping or lacks the member.
YAML::Node member(const YAML::Node& node, const char* key) {
  if (!node || !node.IsMap()) return YAML::Node(YAML::NodeType::Undefined);
  return node[key];
}

base::Status expectMapping(const YAML::Node& node, std::string_view path) {
  if (!node || node.IsNull() || node.IsMap()) return {};
  return fail(base::sprintf("%s is not a mapping", path));
}

// A whole number written plain (23) or quoted ('23'); absent or null reads as 0.
base::Status readNumber(const YAML::Node& node, std::string_view path, int& out) {
  if (!node || node.IsNull()) return {};
  if (!node.IsScalar()) return fail(base::sprintf("%s is not a number", path));
  const std::string text(base::trimAsciiSpace(node.Scalar()));
  int value = 0;
  const char* first = text.data();
  const char* last = text.data() + text.size();
  if (first != last && *first == '+') ++first;
  auto [end, ec] = std::from_chars(first, last, value);
  if (text.empty() || ec != std::errc() || end != last)
    return fail(base::sprintf("%s: cannot read %q as a whole number", path, node.Scalar()));
  out = value;
  return {};
}

base::Status readText(const YAML::Node& node, std::string_view path, std::string& out) {
  if (!node || node.IsNull()) return {};
  if (!node.IsScalar()) return fail(base::sprintf("%s is not a text", path));
  out = node.Scalar();
  return {};
}

base::Result<apktoolYml> decodeApktoolYml(const std::string& text) {
  YAML::Node root;
  try {
    root = YAML::Load(text);
  } catch (const YAML::Exception& e) {
    return fail(Error(e.what()));
  }
  apktoolYml yml;
  VELTO_TRY(expectMapping(root, "apktool.yml"));
  const YAML::Node sdkInfo = member(root, "sdkInfo");
  const YAML::Node versionInfo = member(root, "versionInfo");
  for (auto status : {expectMapping(sdkInfo, "sdkInfo"), expectMapping(versionInfo, "versionInfo")})
    if (!status) return fail(status.error());
  for (auto status : {readNumber(member(sdkInfo, "minSdkVersion"), "sdkInfo.minSdkVersion", yml.MinSdkVersion),
                      readNumber(member(sdkInfo, "targetSdkVersion"), "sdkInfo.targetSdkVersion", yml.TargetSdkVersion),
                      readNumber(member(versionInfo, "versionCode"), "versionInfo.versionCode", yml.VersionCode),
                      readText(member(versionInfo, "versionName"), "versionInfo.versionName", yml.VersionName)})
    if (!status) return fail(status.error());
  return yml;
}

}  // namespace

base::Result<ApktoolResult> startDecoding(const std::string& outputDir) {
  std::fputs("Start unpacking the apk file\n", stdout);
  std::fflush(stdout);
  if (auto made = base::makeDirs(outputDir, 0755); !made)
    return fail(errorf("failed to create temp directory: %v", made.error()));
  ApktoolResult result;
  result.OutputDir = outputDir;
  return result;
}

void finishDecoding(ApktoolResult& result) {
  result.ManifestPath = base::joinPath(result.OutputDir, "AndroidManifest.xml");
  result.AssetsDir = base::joinPath(result.OutputDir, "assets");
  result.Success = base::pathExists(result.ManifestPath);
  if (!result.Success) result.Errors.emplace_back("AndroidManifest.xml not found");
}

base::Result<std::unique_ptr<Apktool>> New() {
  const settings::ApkReadLimits limits = settings::ApkLimits();
  return New(limits.EntryBytes, limits.UnpackedBytes);
}

base::Result<std::unique_ptr<Apktool>> New(std::uint64_t entryLimit, std::uint64_t unpackedLimit) {
  auto jar = MaterializeJar(kApktoolJar);
  if (!jar) return fail(jar.error());
  return std::make_unique<apktoolImpl>(std::move(*jar), entryLimit, unpackedLimit);
}

base::Status parseYml(const std::string& path, ApktoolResult& result) {
  auto text = base::readFile(path);
  if (!text) return fail(errorf("failed to read apktool.yml: %w", text.error()));
  auto yml = decodeApktoolYml(*text);
  if (!yml) return fail(errorf("failed to parse yml: %w", yml.error()));
  result.MinSdkVersion = yml->MinSdkVersion;
  result.TargetSdkVersion = yml->TargetSdkVersion;
  result.VersionCode = yml->VersionCode;
  result.VersionName = yml->VersionName;
  return {};
}

}  // namespace velto::android::checker::apktool
