/*
 * Tests the native APK decoder, first against the Java apktool decoder on every fixture APK, then
 * on its own. On its own it is checked for output layout, typed values, the framework index,
 * output folder replacement, broken input and dex discovery. Helpers read archives with libzip and
 * write copies with entries replaced, dropped or added. They also reduce a decode result to what
 * the checks consume: the parsed manifest as text, and the set of code packages. decodeNative
 * always decodes with force and returns an empty result on failure, so later expectations fail
 * instead of crashing.
 */
#include "core/android/checker/apktool/native_decoder.hpp"

#include <zip.h>

#include <cstdio>

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/file.hpp"
#include "base/process.hpp"
#include "core/android/checker/dex/dex.hpp"
#include "core/android/checker/embedded_jar.hpp"
#include "core/android/checker/manifest/manifest_checker.hpp"
#include "support/java.hpp"
#include "support/temp_dir.hpp"

namespace velto::android::checker::apktool {
namespace {

namespace fs = std::filesystem;

// VELTO_SOURCE_DIR comes from the build; the trailing slash lets fixture names be appended
// directly, as in kApks + "good-xiaomi.apk".
const std::string kApks = std::string(VELTO_SOURCE_DIR) + "/tests/fixtures/android/apks/";

// The comparisons need both the apktool jar embedded in the binary and a java that runs; otherwise
// they skip rather than fail.
bool javaDecoderReady() { return HasEmbeddedJar(kApktoolJar) && testing::javaRuns(); }

// The one fixture the Java decoder cannot decode: its resource table has no package.
const std::string kNoResourcePackage = "no-resource-package.apk";

// Sorted because directory_iterator order is unspecified, which keeps the generated test names and
// their order the same between runs.
std::vector<std::string> fixtureApks() {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(kApks))
    if (e.path().extension() == ".apk" && e.path().filename() != kNoResourcePackage)
      names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The entries of a zip file by name, in order (test fixtures are small).
std::vector<std::pair<std::string, std::string>> zipEntries(const std::string& path) {
  std::vector<std::pair<std::string, std::string>> out;
  // A file that libzip cannot open yields an empty list, which writeTamperedApk turns into a
  // failed assertion.
  zip_t* za = zip_open(path.c_str(), ZIP_RDONLY, nullptr);
  if (za == nullptr) return out;
  for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
    std::string data;
    // An entry that cannot be opened keeps its name with empty data, so the list still matches the
    // archive's order entry for entry.
    zip_file_t* f = zip_fopen_index(za, i, 0);
    char buf[4096];
    for (zip_int64_t n; f && (n = zip_fread(f, buf, sizeof buf)) > 0;) data.append(buf, n);
    if (f) zip_fclose(f);
    out.emplace_back(zip_get_name(za, i, 0), std::move(data));
  }
  // zip_discard releases the read-only handle without writing anything back.
  zip_discard(za);
  return out;
}

// Writes a copy of `from` to `to` with entries replaced (a value) or dropped (nullopt).
void writeTamperedApk(const std::string& from, const std::string& to,
                      const std::map<std::string, std::optional<std::string>>& changes) {
  auto entries = zipEntries(from);
  ASSERT_FALSE(entries.empty());
  // Names given a value that the source lacks are appended after the existing entries as
  // placeholders, so the loop below adds them with their new contents; a nullopt for a missing
  // name changes nothing.
  for (const auto& [name, data] : changes)
    if (data && std::none_of(entries.begin(), entries.end(), [&](const auto& e) { return e.first == name; }))
      entries.emplace_back(name, "");
  int error = 0;
  zip_t* za = zip_open(to.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(za, nullptr);
  std::vector<std::string> keep;  // buffers must live until zip_close
  // Reserving up front keeps push_back from reallocating, which would move the strings and leave
  // earlier zip_source_buffer pointers dangling for short, inline-stored contents.
  keep.reserve(entries.size());
  for (auto& [name, data] : entries) {
    auto change = changes.find(name);
    // A nullopt change drops the entry by simply not adding it to the new archive.
    if (change != changes.end() && !change->second) continue;
    keep.push_back(change != changes.end() ? *change->second : data);
    zip_source_t* src = zip_source_buffer(za, keep.back().data(), keep.back().size(), 0);
    ASSERT_NE(src, nullptr);
    ASSERT_GE(zip_file_add(za, name.c_str(), src, ZIP_FL_OVERWRITE), 0);
  }
  // libzip reads the kept buffers and writes the archive only at zip_close, so the copy exists
  // only once this succeeds.
  ASSERT_EQ(zip_close(za), 0) << zip_strerror(za);
}

// The manifest as the manifest checks read it, as comparable text.
std::string describeManifest(const ApktoolResult& r) {
  // Parses the written manifest with the levels the decoder reported, as the manifest checks do; a
  // parse failure becomes text starting with "error: ", so two failing decoders compare equal only
  // when their messages match.
  auto m = manifest::NewAndroidManifest({r.ManifestPath, r.MinSdkVersion, r.TargetSdkVersion});
  if (!m) return "error: " + m.error().message();
  std::ostringstream out;
  // One line per fact in a fixed order, so a failed EXPECT_EQ on two descriptions points at the
  // differing element.
  out << "package " << m->PackageName << "\nsdk " << m->MinSdkVersion << " " << m->TargetSdkVersion << "\n";
  for (const auto& p : m->Permissions) out << "permission " << p.Name << " " << p.MaxSdkVersion << "\n";
  for (const auto& d : m->MetaData) out << "meta-data " << d.Name << "=" << d.Value << "\n";
  for (const auto& a : m->Activities) {
    out << "activity " << a.Name << " exported=" << a.Exported << "\n";
    for (const auto& d : a.MetaData) out << "  meta-data " << d.Name << "=" << d.Value << "\n";
    // Activities without an intent filter contribute only their name, export flag and meta-data.
    if (!a.IntentFilter) continue;
    for (const auto& x : a.IntentFilter->Actions) out << "  action " << x << "\n";
    for (const auto& x : a.IntentFilter->Categories) out << "  category " << x << "\n";
    for (const auto& x : a.IntentFilter->Data) out << "  data " << x.Scheme << "://" << x.Host << "\n";
  }
  for (const auto& q : m->Queries.Packages) out << "query package " << q << "\n";
  for (const auto& q : m->Queries.Intents) out << "query intent " << q << "\n";
  return out.str();
}

// The code packages the checks see: handed over by the decoder, or found in its smali folders.
std::set<std::string> codePackages(const ApktoolResult& r) {
  // The native decoder hands the packages over directly; a result without them, as the Java
  // decoder gives, is scanned through the smali folders under OutputDir.
  if (r.CodePackages) return *r.CodePackages;
  auto processor = dex::NewCheckDexProcessor(r.OutputDir);
  auto loaded = processor.LoadCodePackages();
  // A load failure is recorded as a non-fatal failure and yields an empty set, so the comparison
  // still runs.
  EXPECT_TRUE(loaded) << loaded.error().message();
  return processor.CodePackages.value_or(std::set<std::string>{});
}

// The default framework path lets typed values be named; passing "" decodes without framework
// resources, as WithoutFrameworkResourcesValuesStayNumbers does.
ApktoolResult decodeNative(const std::string& apk, const std::string& out,
                           std::string framework = std::string(kFrameworkResApk)) {
  auto decoder = NewNative(std::move(framework));
  EXPECT_TRUE(decoder);
  // Force is always on here, so tests can decode into a folder that already exists.
  auto [result, status] = (*decoder)->Decode(apk, out, true);
  EXPECT_TRUE(status) << status.error().message();
  EXPECT_TRUE(result.has_value());
  // On failure a default ApktoolResult comes back; the expectations above have already reported
  // why.
  return result.value_or(ApktoolResult{});
}

// --- the two decoders agree on every fixture ---------------------------------------------------------------------

class BothDecoders : public ::testing::TestWithParam<std::string> {};

TEST_P(BothDecoders, AgreeOnWhatTheChecksRead) {
  if (!javaDecoderReady()) GTEST_SKIP() << "velto was built without its Java tools, or java is missing";
  const std::string apk = kApks + GetParam();
  testing::ScratchDir dir;
  auto java = New();
  ASSERT_TRUE(java) << java.error().message();
  // Both decoders write into separate subfolders of one scratch directory, so neither sees the
  // other's output.
  auto [expected, javaStatus] = (*java)->Decode(apk, dir / "java", true);
  ASSERT_TRUE(javaStatus) << javaStatus.error().message();
  ASSERT_TRUE(expected && expected->Success);
  const ApktoolResult got = decodeNative(apk, dir / "native");
  ASSERT_TRUE(got.Success) << ::testing::PrintToString(got.Errors);

  EXPECT_EQ(got.MinSdkVersion, expected->MinSdkVersion);
  EXPECT_EQ(got.TargetSdkVersion, expected->TargetSdkVersion);
  EXPECT_EQ(got.VersionCode, expected->VersionCode);
  EXPECT_EQ(got.VersionName, expected->VersionName);
  EXPECT_EQ(describeManifest(got), describeManifest(*expected));
  // Neither unpacks assets: the check reads VeltoSDK.json from the APK.
  EXPECT_FALSE(fs::exists(got.AssetsDir));
  EXPECT_FALSE(fs::exists(expected->AssetsDir));
  EXPECT_EQ(codePackages(got), codePackages(*expected));

  // The text itself matches too, typed values included, for APKs without a resource table: with one, the Java
  // decoder writes the manifest in another layout (attributes sorted, the version moved to apktool.yml).
  const auto entries = zipEntries(apk);
  // Only APKs without resources.arsc are compared byte for byte, as the comment above explains.
  const bool hasTable =
      std::any_of(entries.begin(), entries.end(), [](const auto& e) { return e.first == "resources.arsc"; });
  // Also only when the framework resources exist, since without them the native decoder writes
  // typed values as plain numbers.
  if (!hasTable && fs::exists(std::string(kFrameworkResApk))) {
    EXPECT_EQ(*base::readFile(got.ManifestPath), *base::readFile(expected->ManifestPath));
  }
}

// Test names are the file name without its 4-character ".apk", with '-' replaced because gtest
// parameter names allow only letters, digits and underscores: "ads-unity-classes2.apk" becomes
// ads_unity_classes2.
INSTANTIATE_TEST_SUITE_P(Fixtures, BothDecoders, ::testing::ValuesIn(fixtureApks()), [](const auto& info) {
  std::string name = info.param.substr(0, info.param.size() - 4);
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
});

// --- the native decoder on its own -------------------------------------------------------------------------------

TEST(NativeDecoder, WritesOnlyWhatTheChecksRead) {
  testing::ScratchDir dir;
  const ApktoolResult r = decodeNative(kApks + "ads-unity-classes2.apk", dir / "out");
  EXPECT_TRUE(r.Success);
  EXPECT_EQ(r.OutputDir, dir / "out");
  EXPECT_EQ(r.ManifestPath, dir / "out/AndroidManifest.xml");
  EXPECT_EQ(r.AssetsDir, dir / "out/assets");
  EXPECT_EQ(r.MinSdkVersion, 23);
  EXPECT_EQ(r.TargetSdkVersion, 33);
  EXPECT_EQ(r.VersionCode, 100);
  EXPECT_EQ(r.VersionName, "1.0.0");
  EXPECT_TRUE(r.Errors.empty()) << ::testing::PrintToString(r.Errors);

  std::set<std::string> files, folders;
  // Every path under the output folder is sorted into files or folders by relative path, so any
  // extra output, even an empty folder, shows up.
  for (const auto& e : fs::recursive_directory_iterator(r.OutputDir)) {
    const std::string rel = fs::relative(e.path(), r.OutputDir).string();
    (e.is_directory() ? folders : files).insert(rel);
  }
  EXPECT_EQ(files, std::set<std::string>{"AndroidManifest.xml"});
  EXPECT_EQ(folders, std::set<std::string>{}) << "no smali tree, no assets";
  ASSERT_TRUE(r.CodePackages);
  // Each package comes with its parents: com.ostrel.sdk.api brings com.ostrel.sdk, com.ostrel and
  // com.
  const std::set<std::string> packages = {"com",         "com.ostrel",     "com.ostrel.sdk", "com.ostrel.sdk.api",
                                          "com.unity3d", "com.unity3d.ads"};
  EXPECT_EQ(*r.CodePackages, packages);
  // The levels live in the result; the manifest has no uses-sdk, as the Java decoder writes it.
  EXPECT_EQ(base::readFile(r.ManifestPath)->find("uses-sdk"), std::string::npos);
}

// With an empty framework path there are no framework resources, so attribute values keep their
// raw numbers, e.g. screenOrientation stays "6", while string values such as the meta-data below
// come through unchanged.
TEST(NativeDecoder, WithoutFrameworkResourcesValuesStayNumbers) {
  testing::ScratchDir dir;
  const ApktoolResult r = decodeNative(kApks + "good-xiaomi.apk", dir / "out", "");
  ASSERT_TRUE(r.Success);
  const std::string text = *base::readFile(r.ManifestPath);
  EXPECT_NE(text.find("android:screenOrientation=\"6\""), std::string::npos) << text;
  EXPECT_NE(text.find("<meta-data android:name=\"miGameAppId\" android:value=\"mi_2882303761520298765\" />"),
            std::string::npos);
}

TEST(NativeDecoder, KeepsAnIndexOfTheFrameworkForLaterRuns) {
  // The index is built from the framework resources, so without them there is nothing to test.
  if (!fs::exists(std::string(kFrameworkResApk))) GTEST_SKIP() << "no Android framework resources installed";
  testing::ScratchDir dir;
  // The reference text comes from a decoder given no index folder.
  const std::string expected = *base::readFile(decodeNative(kApks + "typed-values.apk", dir / "plain").ManifestPath);
  const auto indexFiles = [&] {
    std::vector<fs::path> files;
    if (fs::exists(dir / "index"))
      for (const auto& e : fs::directory_iterator(dir / "index")) files.push_back(e.path());
    return files;
  };
  // Each call builds a new decoder over the same index folder, so anything reused across calls
  // must come from the files on disk.
  const auto decodeWithIndex = [&](const std::string& out) {
    auto decoder = NewNative(std::string(kFrameworkResApk), dir / "index");
    EXPECT_TRUE(decoder);
    auto [result, status] = (*decoder)->Decode(kApks + "typed-values.apk", dir / out, true);
    EXPECT_TRUE(status && result && result->Errors.empty());
    return *base::readFile(dir / out + "/AndroidManifest.xml");
  };
  // Built on the first run, read on the second, and made again when it cannot be read: the same text each time.
  EXPECT_EQ(decodeWithIndex("first"), expected);
  // The first run leaves exactly one index file, named with the "framework-" prefix.
  ASSERT_EQ(indexFiles().size(), 1u);
  EXPECT_TRUE(indexFiles()[0].filename().string().starts_with("framework-"));
  EXPECT_EQ(decodeWithIndex("second"), expected);
  // Overwrites the index with 12 bytes of text; the third run must notice it cannot read them and
  // rebuild the index.
  dir.write("index/" + indexFiles()[0].filename().string(), "not an index");
  EXPECT_EQ(decodeWithIndex("third"), expected);
  // More than 1000 bytes shows the 12-byte junk was replaced by a rebuilt index.
  EXPECT_GT(fs::file_size(indexFiles()[0]), 1000u);
}

// Without force a non-empty output folder is an error and is left as it was; with force it is
// replaced; an empty existing folder is accepted without force.
TEST(NativeDecoder, OutputFolderIsReplacedOnlyWithForce) {
  testing::ScratchDir dir;
  dir.write("out/stale/file.txt", "old");
  auto decoder = NewNative();
  ASSERT_TRUE(decoder);
  {
    auto [result, status] = (*decoder)->Decode(kApks + "good-xiaomi.apk", dir / "out", false);
    ASSERT_FALSE(status);
    EXPECT_TRUE(status.error().message().starts_with("apktool decode failed: ")) << status.error().message();
    EXPECT_TRUE(fs::exists(dir / "out/stale/file.txt"));
  }
  {
    auto [result, status] = (*decoder)->Decode(kApks + "good-xiaomi.apk", dir / "out", true);
    ASSERT_TRUE(status) << status.error().message();
    // The stale subfolder being gone shows that force replaces the folder rather than writing into
    // it.
    EXPECT_FALSE(fs::exists(dir / "out/stale"));
    EXPECT_TRUE(result->Success);
  }
  // An empty folder needs no force.
  fs::create_directories(dir / "empty");
  auto [result, status] = (*decoder)->Decode(kApks + "good-xiaomi.apk", dir / "empty", false);
  EXPECT_TRUE(status);
}

// Each broken input must fail with the "apktool decode failed: " prefix and name the bad file or
// entry in the status, yet still return a result whose last error holds the same part.
TEST(NativeDecoder, BrokenApksFailWithTheReasonInErrors) {
  testing::ScratchDir dir;
  const std::string good = kApks + "ads-google-classes3.apk";
  dir.write("not-a-zip.apk", "this is no zip archive");
  struct Case {
    std::string name;
    std::map<std::string, std::optional<std::string>> changes;  // empty: use not-a-zip.apk
    std::string messagePart;
  };
  // A plain text file; the compiled manifest replaced by source text; classes3.dex cut to 8 bytes,
  // the trailing NUL kept by the explicit length; classes2.dex replaced by 200 'x' bytes.
  const Case cases[] = {
      {"not a zip", {}, "not-a-zip.apk"},
      {"manifest not compiled", {{"AndroidManifest.xml", std::string("<manifest/>")}}, "AndroidManifest.xml"},
      {"dex cut short", {{"classes3.dex", std::string("dex\n035\0", 8)}}, "classes3.dex"},
      {"dex that is no dex", {{"classes2.dex", std::string(200, 'x')}}, "classes2.dex: dex: bad magic"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string apk = dir / "not-a-zip.apk";
    // Cases with changes decode a tampered copy of a good APK; an empty map decodes the not-a-zip
    // file as is.
    if (!c.changes.empty()) {
      apk = dir / "tampered.apk";
      writeTamperedApk(good, apk, c.changes);
    }
    // A new decoder per case, always into the same output folder with force.
    auto decoder = NewNative();
    ASSERT_TRUE(decoder);
    auto [result, status] = (*decoder)->Decode(apk, dir / "out", true);
    ASSERT_FALSE(status);
    const std::string message = status.error().message();
    EXPECT_TRUE(message.starts_with("apktool decode failed: ")) << message;
    EXPECT_NE(message.find(c.messagePart), std::string::npos) << message;
    ASSERT_TRUE(result.has_value());
    ASSERT_FALSE(result->Errors.empty());
    EXPECT_NE(result->Errors.back().find(c.messagePart), std::string::npos);
  }
}

// A missing manifest is not a decode error: the status is ok, but Success is false, the reason is
// the last error and no manifest file is written.
TEST(NativeDecoder, ApkWithoutManifestIsNoSuccessButNoError) {
  testing::ScratchDir dir;
  writeTamperedApk(kApks + "good-xiaomi.apk", dir / "bare.apk", {{"AndroidManifest.xml", std::nullopt}});
  auto decoder = NewNative();
  ASSERT_TRUE(decoder);
  auto [result, status] = (*decoder)->Decode(dir / "bare.apk", dir / "out", true);
  ASSERT_TRUE(status) << status.error().message();
  ASSERT_TRUE(result);
  EXPECT_FALSE(result->Success);
  ASSERT_FALSE(result->Errors.empty());
  EXPECT_EQ(result->Errors.back(), "AndroidManifest.xml not found");
  EXPECT_FALSE(fs::exists(dir / "out/AndroidManifest.xml"));
}

// Any .dex at the archive root counts as code whatever its name, while .dex files in subfolders do
// not; the dex bodies come from two other fixtures and are placed into good-xiaomi.apk.
TEST(NativeDecoder, EveryDexAtTheRootIsCode) {
  testing::ScratchDir dir;
  // Returns the named entry's bytes, or an empty string when the APK has no such entry, which the
  // assertion below catches.
  const auto dexOf = [](const std::string& apk, const std::string& entry) {
    for (const auto& [name, data] : zipEntries(kApks + apk))
      if (name == entry) return data;
    return std::string();
  };
  const std::string unityDex = dexOf("ads-unity-classes2.apk", "classes2.dex");
  const std::string googleDex = dexOf("ads-google-classes3.apk", "classes3.dex");
  ASSERT_FALSE(unityDex.empty() || googleDex.empty());
  struct Case {
    std::string name;
    std::map<std::string, std::optional<std::string>> entries;
    bool unity, google;
  };
  const Case cases[] = {
      {"other names at the root", {{"classes02.dex", unityDex}, {"extra.dex", googleDex}}, true, true},
      {"dex files below the root", {{"assets/classes2.dex", unityDex}, {"lib/classes3.dex", googleDex}}, false, false},
  };
  const bool withJava = javaDecoderReady();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeTamperedApk(kApks + "good-xiaomi.apk", dir / "x.apk", c.entries);
    const ApktoolResult r = decodeNative(dir / "x.apk", dir / "out");
    const std::set<std::string> packages = codePackages(r);
    EXPECT_EQ(packages.contains("com.unity3d.ads"), c.unity);
    EXPECT_EQ(packages.contains("com.google.android.gms.ads"), c.google);
    // com.ostrel.sdk comes from good-xiaomi.apk's own dex, so it must be there in both cases.
    EXPECT_TRUE(packages.contains("com.ostrel.sdk"));
    // When Java is available, the Java decoder's smali output must yield the same package set.
    if (!withJava) continue;
    auto java = New();
    ASSERT_TRUE(java);
    auto [expected, status] = (*java)->Decode(dir / "x.apk", dir / "java", true);
    ASSERT_TRUE(status && expected) << status.error().message();
    EXPECT_EQ(packages, codePackages(*expected));
  }
}

}  // namespace
}  // namespace velto::android::checker::apktool
