/*
 * Tests the apktool wrapper. parseYml reads the SDK levels and version from apktool.yml, and
 * Decode runs the embedded tool over fixture and scratch APKs. The ApktoolDecode fixture makes one
 * decoder per suite and skips all of its tests when the jar is not built in or New fails. Tests
 * that launch the tool also skip without java. Decode's stdout is captured around each call, both
 * to check what it prints and to keep the test log quiet.
 */
#include "core/android/checker/apktool/apktool.hpp"

#include <stdlib.h>
#include <zip.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/file.hpp"
#include "base/process.hpp"
#include "core/android/checker/embedded_jar.hpp"
#include "support/java.hpp"
#include "support/scoped.hpp"
#include "support/temp_dir.hpp"

namespace velto::android::checker::apktool {
namespace {

using testing::ScopedEnv;

namespace fs = std::filesystem;

const std::string kApks = std::string(VELTO_SOURCE_DIR) + "/tests/fixtures/android/apks/";

// --- apktool.yml ------------------------------------------------------------------------------------------------

TEST(ParseYml, ReadsTheLevelsAndVersionWhetherNumbersAreQuotedOrNot) {
  struct Case {
    std::string name;
    std::string yml;
    int min, target, code;
    std::string versionName;
  };
  // Levels and the version code are accepted as plain or quoted scalars, up to INT_MAX
  // (2147483647). A version name of 1.10 must stay text rather than become 1.1. Null sections or
  // values, missing sections and an empty file all leave zeros and an empty name.
  const Case cases[] = {
      {"as apktool 2.7 writes it",
       "!!brut.androlib.meta.MetaInfo\napkFileName: good.apk\ncompressionType: false\ndoNotCompress: null\n"
       "sdkInfo:\n  minSdkVersion: '23'\n  targetSdkVersion: '33'\nunknownFiles: {}\nusesFramework:\n  ids:\n  - 1\n"
       "version: 2.7.0-dirty\nversionInfo:\n  versionCode: '100'\n  versionName: 1.0.0\n",
       23, 33, 100, "1.0.0"},
      {"plain numbers",
       "sdkInfo:\n  minSdkVersion: 21\n  targetSdkVersion: 34\nversionInfo:\n  versionCode: 7\n"
       "  versionName: '2.1'\n",
       21, 34, 7, "2.1"},
      {"double quotes",
       "sdkInfo: {minSdkVersion: \"19\", targetSdkVersion: \"30\"}\n"
       "versionInfo: {versionCode: \"2147483647\", versionName: \"1.0 beta\"}\n",
       19, 30, 2147483647, "1.0 beta"},
      {"a version name that looks like a number", "versionInfo:\n  versionName: 1.10\n", 0, 0, 0, "1.10"},
      {"sections written as null", "sdkInfo: null\nversionInfo: null\n", 0, 0, 0, ""},
      {"values written as null", "sdkInfo:\n  minSdkVersion: ~\n  targetSdkVersion: null\n", 0, 0, 0, ""},
      {"no sections", "apkFileName: x.apk\n", 0, 0, 0, ""},
      {"an empty file", "", 0, 0, 0, ""},
  };
  testing::ScratchDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One file is rewritten per case, while each case reads into a fresh ApktoolResult.
    dir.write("apktool.yml", c.yml);
    ApktoolResult result;
    auto parsed = parseYml(dir / "apktool.yml", result);
    ASSERT_TRUE(parsed) << parsed.error().message();
    EXPECT_EQ(result.MinSdkVersion, c.min);
    EXPECT_EQ(result.TargetSdkVersion, c.target);
    EXPECT_EQ(result.VersionCode, c.code);
    EXPECT_EQ(result.VersionName, c.versionName);
  }
}

TEST(ParseYml, FailuresSayWhatIsWrongAndLeaveTheResultAsItWas) {
  testing::ScratchDir dir;
  struct Case {
    std::string name;
    std::optional<std::string> yml;  // nullopt: no file
    std::string message;             // the whole error text, or its start when it ends in "..."
  };
  // 99999999999 lies outside int range, so it is rejected instead of truncated, and 1.5 is
  // rejected instead of rounded.
  const Case cases[] = {
      {"no file", std::nullopt,
       "failed to read apktool.yml: open " + dir / "apktool.yml" + ": no such file or directory"},
      {"not YAML", "sdkInfo: [unclosed\n", "failed to parse yml: yaml-cpp: error at line ..."},
      {"a level that is no number", "sdkInfo:\n  minSdkVersion: 'S'\n",
       "failed to parse yml: sdkInfo.minSdkVersion: cannot read \"S\" as a whole number"},
      {"a fraction", "versionInfo:\n  versionCode: 1.5\n",
       "failed to parse yml: versionInfo.versionCode: cannot read \"1.5\" as a whole number"},
      {"a number too large", "sdkInfo:\n  targetSdkVersion: 99999999999\n",
       "failed to parse yml: sdkInfo.targetSdkVersion: cannot read \"99999999999\" as a whole number"},
      {"a list for a section", "sdkInfo:\n- 23\n", "failed to parse yml: sdkInfo is not a mapping"},
      {"a list for a version name", "versionInfo:\n  versionName: [1, 0]\n",
       "failed to parse yml: versionInfo.versionName is not a text"},
      {"a scalar document", "just text\n", "failed to parse yml: apktool.yml is not a mapping"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removed first, because earlier cases leave a file behind and the "no file" case must find
    // none.
    fs::remove(dir / "apktool.yml");
    if (c.yml) dir.write("apktool.yml", *c.yml);
    ApktoolResult result;
    // Sentinel values. They must survive every failure, which means parseYml writes nothing into
    // the result until the whole file has been read.
    result.MinSdkVersion = 5;
    result.VersionName = "kept";
    auto parsed = parseYml(dir / "apktool.yml", result);
    ASSERT_FALSE(parsed);
    if (c.message.ends_with("...")) {
      EXPECT_TRUE(parsed.error().message().starts_with(c.message.substr(0, c.message.size() - 3)))
          << parsed.error().message();
    } else {
      EXPECT_EQ(parsed.error().message(), c.message);
    }
    EXPECT_EQ(result.MinSdkVersion, 5);
    EXPECT_EQ(result.VersionName, "kept");
  }
  // The read error stays inspectable as a missing file.
  fs::remove(dir / "apktool.yml");
  ApktoolResult result;
  // Besides the message, the error keeps its kind, so callers can test for a missing file.
  EXPECT_TRUE(parseYml(dir / "apktool.yml", result).error().is(base::ErrorKind::NotExist));
}

// --- decoding ---------------------------------------------------------------------------------------------------

// A zip archive holding the given entries.
void writeZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries) {
  int error = 0;
  // ZIP_TRUNCATE replaces any existing archive. An ASSERT inside this void helper returns only
  // from the helper, not from the calling test.
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(archive, nullptr);
  for (const auto& [name, content] : entries) {
    // With freep set to 0 the source borrows content without copying. libzip reads it at
    // zip_close, so the entries must outlive this function, which they do as its argument.
    zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
    ASSERT_GE(zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE), 0);
  }
  ASSERT_EQ(zip_close(archive), 0);
}

std::vector<std::string> jarFilesIn(const std::string& dir) {
  // Lists the names of .jar files directly in dir, without recursion and in no guaranteed order.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().extension() == ".jar") names.push_back(e.path().filename().string());
  return names;
}

// One decoder for the suite; the good fixture is decoded by the first test that asks for it, once per process
// (ctest runs each test in a process of its own, so only the test that reads it pays for the decoding).
class ApktoolDecode : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Cleared because static members outlive a repeated run of the suite. A failure of New becomes
    // the skip reason for every test.
    skipReason_.clear();
    if (!HasEmbeddedJar(kApktoolJar)) {
      skipReason_ = "Apktool.jar is not built in";
      return;
    }
    auto decoder = New();
    if (!decoder) {
      skipReason_ = decoder.error().message();
      return;
    }
    decoder_ = std::move(*decoder);
    hasJava_ = testing::javaRuns();
  }
  static void TearDownTestSuite() {
    good_.reset();
    decoder_.reset();
    scratch_.reset();
  }
  void SetUp() override {
    if (!skipReason_.empty()) GTEST_SKIP() << skipReason_;
  }
  // good-xiaomi.apk decoded with force into the suite's folder, and what the decoding printed.
  static const DecodeReturn& good() {
    // Only the first call creates the folder and decodes, with force set. Later calls return the
    // same DecodeReturn, even a failed one.
    if (!good_) {
      scratch_ = std::make_unique<testing::ScratchDir>();
      ::testing::internal::CaptureStdout();
      good_ = std::make_unique<DecodeReturn>(decoder_->Decode(kApks + "good-xiaomi.apk", *scratch_ / "good", true));
      goodStdout_ = ::testing::internal::GetCapturedStdout();
    }
    return *good_;
  }

  static inline std::string skipReason_;
  static inline bool hasJava_ = false;
  static inline std::unique_ptr<testing::ScratchDir> scratch_;
  static inline std::unique_ptr<Apktool> decoder_;
  static inline std::unique_ptr<DecodeReturn> good_;
  static inline std::string goodStdout_;
};

TEST_F(ApktoolDecode, AGoodApkGivesItsTreeLevelsAndVersion) {
  if (!hasJava_) GTEST_SKIP() << "java is not installed";
  // A reference into the shared result, so no test copies or alters it.
  const auto& [result, status] = good();
  ASSERT_TRUE(status) << status.error().message();
  ASSERT_TRUE(result);
  const std::string out = *scratch_ / "good";
  EXPECT_TRUE(result->Success);
  EXPECT_EQ(result->OutputDir, out);
  EXPECT_EQ(result->ManifestPath, out + "/AndroidManifest.xml");
  EXPECT_EQ(result->AssetsDir, out + "/assets");
  EXPECT_EQ(result->MinSdkVersion, 23);
  EXPECT_EQ(result->TargetSdkVersion, 33);
  EXPECT_EQ(result->VersionCode, 100);
  EXPECT_EQ(result->VersionName, "1.0.0");
  EXPECT_TRUE(result->Errors.empty()) << ::testing::PrintToString(result->Errors);
  EXPECT_EQ(goodStdout_, "Start unpacking the apk file\n");  // the tool's own output is not shown

  auto manifest = base::readFile(result->ManifestPath);
  ASSERT_TRUE(manifest) << manifest.error().message();
  EXPECT_NE(manifest->find(R"(package="com.ostrel.demogame.mi")"), std::string::npos);
  // Decoding is expected to leave the assets packed, so AssetsDir is a path that need not exist.
  EXPECT_FALSE(base::pathExists(result->AssetsDir)) << "assets are not unpacked";
  EXPECT_TRUE(base::isDirectory(out + "/smali/com/ostrel/sdk"));
}

TEST_F(ApktoolDecode, BadInputsFailWithTheReasonAndNoStackTrace) {
  if (!hasJava_) GTEST_SKIP() << "java is not installed";
  testing::ScratchDir dir;
  dir.write("notzip.apk", "This is a text file, not an APK.\n");
  auto good = base::readFile(kApks + "good-xiaomi.apk");
  ASSERT_TRUE(good);
  // Half the fixture's bytes. The expected message shows this fails exactly like a file that is no
  // zip at all.
  dir.write("truncated.apk", good->substr(0, good->size() / 2));
  // Creating a file inside makes the folder exist before the no-force case. After the loop, the
  // test checks that the refused decode left this file in place.
  dir.write("taken/file.txt", "left by an earlier run");

  struct Case {
    std::string name;
    std::string apk;
    std::string outputDir;
    bool force;
    std::string message;
    std::string toolOutput;  // text of the tool's error output, kept in Errors
  };
  const std::string notZip =
      "apktool decode failed: exit status 1: the file is not a readable APK (zip) archive (zip END header not found)";
  const Case cases[] = {
      {"not a zip", dir / "notzip.apk", dir / "out1", true, notZip, "ZipException"},
      {"a truncated APK", dir / "truncated.apk", dir / "out2", true, notZip, "ZipException"},
      {"a missing APK", dir / "missing.apk", dir / "out3", true,
       "apktool decode failed: exit status 1: Input file (" + dir / "missing.apk" +
           ") was not found or was not readable.",
       "was not found"},
      // Without force the tool refuses the output folder, which exists by then.
      {"no force", kApks + "good-xiaomi.apk", dir / "taken", false,
       "apktool decode failed: exit status 1: Destination directory (" + dir / "taken" +
           ") already exists. Use -f switch if you want to overwrite it.",
       "already exists"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ::testing::internal::CaptureStdout();
    auto [result, status] = decoder_->Decode(c.apk, c.outputDir, c.force);
    ::testing::internal::GetCapturedStdout();
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().message(), c.message);
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->Success);
    EXPECT_EQ(result->OutputDir, c.outputDir);
    // The tool's whole error output is kept with the result.
    ASSERT_EQ(result->Errors.size(), 1u);
    EXPECT_NE(result->Errors[0].find(c.toolOutput), std::string::npos) << result->Errors[0];
  }
  EXPECT_TRUE(base::pathExists(dir / "taken/file.txt"));
}

TEST_F(ApktoolDecode, AnApkWithoutManifestDecodesWithoutSuccess) {
  if (!hasJava_) GTEST_SKIP() << "java is not installed";
  testing::ScratchDir dir;
  // An archive holding only one assets file. The expected outcome is an OK status with Success
  // false, the missing manifest as the last error, and levels left at zero.
  writeZip(dir / "bare.apk", {{"assets/VeltoSDK.json", "{}"}});
  ::testing::internal::CaptureStdout();
  auto [result, status] = decoder_->Decode(dir / "bare.apk", dir / "out", true);
  ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(status) << status.error().message();
  ASSERT_TRUE(result);
  EXPECT_FALSE(result->Success);
  EXPECT_EQ(result->ManifestPath, dir / "out/AndroidManifest.xml");
  ASSERT_FALSE(result->Errors.empty());
  EXPECT_EQ(result->Errors.back(), "AndroidManifest.xml not found");
  EXPECT_EQ(result->MinSdkVersion, 0);
}

// This test needs no java. The start message is expected on stdout even though the launch then
// fails.
TEST_F(ApktoolDecode, WithoutJavaTheErrorSaysSo) {
  testing::ScratchDir dir;
  ScopedEnv path("PATH", dir / "empty-bin");
  ::testing::internal::CaptureStdout();
  auto [result, status] = decoder_->Decode(kApks + "good-xiaomi.apk", dir / "out", true);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Start unpacking the apk file\n");
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message(), "apktool decode failed: exec: \"java\": executable file not found in $PATH");
  ASSERT_TRUE(result);
  EXPECT_FALSE(result->Success);
}

TEST_F(ApktoolDecode, AnOutputFolderThatCannotBeMadeGivesNoResult) {
  testing::ScratchDir dir;
  // A regular file stands where a parent folder should be. Making the output folder therefore
  // fails before the tool runs, and unlike a tool failure, no result is returned at all.
  dir.write("file", "x");
  ::testing::internal::CaptureStdout();
  auto [result, status] = decoder_->Decode(kApks + "good-xiaomi.apk", dir / "file/out", true);
  ::testing::internal::GetCapturedStdout();
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message(), "failed to create temp directory: mkdir " + dir / "file" + ": not a directory");
  EXPECT_FALSE(result);
}

TEST_F(ApktoolDecode, EachDecoderHasAJarOfItsOwnRemovedWithIt) {
  testing::ScratchDir tmp;
  // TMPDIR redirects where New unpacks its jar. Each decoder writes an Apktool-prefixed copy of
  // its own, and resetting its pointer destroys it and deletes that copy.
  ScopedEnv env("TMPDIR", tmp.path());
  auto first = New();
  auto second = New();
  ASSERT_TRUE(first) << first.error().message();
  ASSERT_TRUE(second) << second.error().message();
  EXPECT_EQ(jarFilesIn(tmp.path()).size(), 2u);
  first->reset();
  ASSERT_EQ(jarFilesIn(tmp.path()).size(), 1u);
  EXPECT_TRUE(jarFilesIn(tmp.path())[0].starts_with("Apktool-"));
  second->reset();
  EXPECT_TRUE(jarFilesIn(tmp.path()).empty());
}

}  // namespace
}  // namespace velto::android::checker::apktool
