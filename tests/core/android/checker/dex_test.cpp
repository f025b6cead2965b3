/*
 * Tests the dex processor, which records the Java packages found in an apktool-decoded APK's smali
 * folders and uses them for the ad-SDK checks E24 and E25. NewCheckDexProcessor only keeps the
 * path. LoadCodePackages walks each smali folder and fills the optional CodePackages set, and
 * CheckUnityAds and CheckGoogleAds both read that set, so it is built at most once per processor.
 * Only distro domains that shouldCheckDomain accepts cause a scan; otherwise both checks pass
 * without touching disk. The last suite decodes two fixture APKs with the built-in Apktool once
 * and checks that SDKs in secondary classes folders are found.
 */
#include "core/android/checker/dex/dex.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/process.hpp"
#include "core/android/checker/apktool/apktool.hpp"
#include "core/android/checker/embedded_jar.hpp"
#include "support/java.hpp"
#include "support/temp_dir.hpp"

namespace velto::android::checker::dex {
namespace {

namespace fs = std::filesystem;

// VELTO_SOURCE_DIR is set at build time, so the fixture APKs are found wherever the tests run
// from.
const std::string kApks = std::string(VELTO_SOURCE_DIR) + "/tests/fixtures/android/apks/";

// The catalogue entries the two checks receive. The tests compare whole results against these, so
// a check may change Passed but nothing else.
CheckResult e24() {
  return {false, "E24", "检测到 Unity Ads 插件代码", "APK artifact contains Unity Ads SDK dex: com.unity3d.ads"};
}
CheckResult e25() {
  return {false, "E25", "检测到 Google Mobile Ads 插件代码",
          "APK artifact contains Google Mobile Ads SDK dex: com.google.android.gms.ads"};
}

// A decoded tree with one class file in each of the given folders.
void writeTree(const testing::ScratchDir& dir, const std::vector<std::string>& folders) {
  // One smali file per folder is enough for the folder to be walked and its package recorded.
  for (const auto& folder : folders) dir.write(folder + "/A.smali", ".class public LA;\n");
}

TEST(LoadCodePackages, RecordsTheComAndCnPackagesOfEverySmaliFolder) {
  testing::ScratchDir dir;
  // The rows cover each rule. "com" and "cn" are matched as text prefixes of the first segment, so
  // "common" counts. "org" and "android" do not count. Folders outside any smali root ("assets",
  // "original") are not code. A folder named smali deep inside a package is just another package
  // segment.
  writeTree(dir, {
                     "smali/com/ostrel/sdk",
                     "smali/common/util",  // "com" is a plain text prefix
                     "smali_classes2/cn/uc/gamesdk",
                     "smali_classes3/org/json",            // neither prefix
                     "smali_classes3/android/support/v4",  // neither prefix
                     "assets/com/unity3d/ads",             // not code
                     "original/META-INF",
                     // A folder inside a smali tree that happens to be named smali is a package, not a new tree.
                     "smali/com/x/smali/cn/vendor",
                 });
  auto processor = NewCheckDexProcessor(dir.path());
  EXPECT_EQ(processor.DecompiledPath, dir.path());
  // Until LoadCodePackages runs, the package set is unset rather than empty.
  EXPECT_FALSE(processor.CodePackages);
  auto loaded = processor.LoadCodePackages();
  ASSERT_TRUE(loaded) << loaded.error().message();
  ASSERT_TRUE(processor.CodePackages);
  // Every ancestor of a recorded folder is recorded too: "cn/uc/gamesdk" yields "cn", "cn.uc" and
  // "cn.uc.gamesdk".
  const std::set<std::string> expected = {
      "com",   "com.ostrel",    "com.ostrel.sdk", "common",      "common.util",    "cn",
      "cn.uc", "cn.uc.gamesdk", "com.x",          "com.x.smali", "com.x.smali.cn", "com.x.smali.cn.vendor",
  };
  EXPECT_EQ(*processor.CodePackages, expected);
}

// Creates `depth` nested folders named `name` below `dir` through relative calls, so that the tree may go deeper
// than a path can name.
void makeDeepTree(const std::string& dir, const std::string& name, int depth) {
  // A descriptor for the parent is held so each mkdirat and openat names only one component.
  // Twenty levels of a 250-character name plus its slash make 20 × 251 = 5020 bytes of path, which
  // no single path argument has to hold.
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  for (int i = 0; i < depth; ++i) {
    ASSERT_EQ(::mkdirat(fd, name.c_str(), 0755), 0);
    int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(fd);
    ASSERT_GE(next, 0);
    fd = next;
  }
  ::close(fd);
}

// Removes a tree deeper than a path can name.
void removeDeepTree(const std::string& dir, const std::string& name) {
  // The deep folder is named relative to the working folder, so the command line never spells out
  // the over-long path.
  base::ProcessSpec launch;
  launch.argv = {"rm", "-rf", name};
  launch.workDir = dir;
  (void)base::runProcess(launch);
}

TEST(LoadCodePackages, AnUnreadableSmaliFolderCostsOnlyItsOwnPackages) {
  testing::ScratchDir dir;
  writeTree(dir, {"smali/com/ostrel", "smali_classes2/com/unity3d/ads"});
  // Deeper than PATH_MAX: the walk of "smali" fails there; "smali_classes2" is walked after it.
  makeDeepTree(dir / "smali/com/ostrel", std::string(250, 'd'), 20);
  auto processor = NewCheckDexProcessor(dir.path());
  auto loaded = processor.LoadCodePackages();
  // Removal happens before any assertion so that a failing ASSERT cannot leave the deep tree
  // inside the scratch folder.
  removeDeepTree(dir / "smali/com/ostrel", std::string(250, 'd'));
  // The load as a whole must still succeed. Packages recorded before the failure ("com.ostrel")
  // and those of the next smali folder are both kept.
  ASSERT_TRUE(loaded) << loaded.error().message();
  ASSERT_TRUE(processor.CodePackages);
  EXPECT_TRUE(processor.CodePackages->contains("com.ostrel"));
  EXPECT_TRUE(processor.CodePackages->contains("com.unity3d.ads"));
}

TEST(CollectPackagesFromSmaliDir, AMissingFolderIsAnError) {
  testing::ScratchDir dir;
  std::set<std::string> packages = {"com.kept"};
  // A missing folder is reported with the open error in the Go-style "open <path>: no such file or
  // directory" wording, and the caller's set is left exactly as it was.
  auto collected = collectPackagesFromSmaliDir(dir / "smali", packages);
  ASSERT_FALSE(collected);
  EXPECT_EQ(collected.error().message(), "open " + dir / "smali" + ": no such file or directory");
  EXPECT_EQ(packages, std::set<std::string>{"com.kept"});
}

TEST(AdChecks, FailForAStoreDistroWhoseCodeHoldsTheSdk) {
  struct Case {
    std::string name;
    std::vector<std::string> folders;
    std::set<std::string> domains;
    bool unityPassed, googlePassed;
  };
  // A check fails only when a store domain is present and the exact SDK package lies under a smali
  // folder. The SDK may be in any numbered classes folder. Names that merely begin like it
  // ("adsx") do not match, and folders outside smali are not code. Distros with no store ("sdk",
  // "taptap", "upush_xiaomi") skip the scan, so both checks pass.
  const Case cases[] = {
      {"Unity Ads for oppo", {"smali/com/unity3d/ads"}, {"sdk", "oppo"}, false, true},
      {"Google ads only in smali_classes3",
       {"smali/com/ostrel", "smali_classes3/com/google/android/gms/ads/internal"},
       {"sdk", "xiaomi"},
       true,
       false},
      {"both for huawei",
       {"smali_classes2/com/unity3d/ads", "smali_classes4/com/google/android/gms/ads"},
       {"huawei"},
       false,
       false},
      {"both for vivo and honor",
       {"smali/com/unity3d/ads", "smali/com/google/android/gms/ads"},
       {"vivo", "honor"},
       false,
       false},
      {"neither", {"smali/com/ostrel/sdk"}, {"honor"}, true, true},
      {"names that only begin like them",
       {"smali/com/unity3d/adsx", "smali/com/google/android/gms/adsidentifier"},
       {"xiaomi"},
       true,
       true},
      {"the SDKs outside the code",
       {"assets/com/unity3d/ads", "unknown/com/google/android/gms/ads"},
       {"xiaomi"},
       true,
       true},
      {"both for a distro of no store",
       {"smali/com/unity3d/ads", "smali/com/google/android/gms/ads"},
       {"sdk", "taptap", "upush_xiaomi"},
       true,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ScratchDir dir;
    writeTree(dir, c.folders);
    auto processor = NewCheckDexProcessor(dir.path());
    auto [unity, unityStatus] = processor.CheckUnityAds(e24(), c.domains);
    auto [google, googleStatus] = processor.CheckGoogleAds(e25(), c.domains);
    // Every folder here exists, so the walk cannot fail and both statuses must be success.
    EXPECT_TRUE(unityStatus);
    EXPECT_TRUE(googleStatus);
    CheckResult expectedUnity = e24(), expectedGoogle = e25();
    expectedUnity.Passed = c.unityPassed;
    expectedGoogle.Passed = c.googlePassed;
    EXPECT_EQ(unity, expectedUnity);
    EXPECT_EQ(google, expectedGoogle);
    // Only a store's distro has its code scanned.
    EXPECT_EQ(processor.CodePackages.has_value(), shouldCheckDomain(c.domains));
  }
}

// The second writeTree adds the ad SDK only after the first check has loaded the packages. The
// later check still passes, which shows it reused the cached set instead of walking again.
TEST(AdChecks, ThePackagesAreLoadedOnceForBothChecks) {
  testing::ScratchDir dir;
  writeTree(dir, {"smali/com/ostrel"});
  auto processor = NewCheckDexProcessor(dir.path());
  EXPECT_TRUE(processor.CheckUnityAds(e24(), {"oppo"}).first.Passed);
  writeTree(dir, {"smali/com/google/android/gms/ads"});
  EXPECT_TRUE(processor.CheckGoogleAds(e25(), {"oppo"}).first.Passed);
}

TEST(AdChecks, AFailedScanReturnsTheCopyUnpassedWithTheError) {
  testing::ScratchDir dir;
  const std::string missing = dir / "decoded";
  auto processor = NewCheckDexProcessor(missing);
  // Two rounds show that a failed load leaves CodePackages unset, so the next check walks again
  // and reports the same lstat error on the missing root.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);  // a failed load leaves nothing behind, so the next check tries again
    auto [unity, unityStatus] = processor.CheckUnityAds(e24(), {"xiaomi"});
    ASSERT_FALSE(unityStatus);
    EXPECT_EQ(unityStatus.error().message(), "lstat " + missing + ": no such file or directory");
    // On failure the check returns the given result untouched, Passed still false, alongside the
    // error status.
    EXPECT_EQ(unity, e24());
    EXPECT_FALSE(processor.CodePackages);
  }
  auto [google, googleStatus] = processor.CheckGoogleAds(e25(), {"xiaomi"});
  EXPECT_FALSE(googleStatus);
  EXPECT_EQ(google, e25());
  // Without a store domain nothing is scanned, so nothing can fail.
  auto [skipped, skippedStatus] = processor.CheckGoogleAds(e25(), {"sdk"});
  EXPECT_TRUE(skippedStatus);
  EXPECT_TRUE(skipped.Passed);
}

TEST(ShouldCheckDomain, AsksForOneOfTheFiveStores) {
  // A store domain must match one of five exact lower-case names. Case differs for "Xiaomi", and
  // the combined "upush_xiaomi" is not a store. An empty set asks for no scan.
  const std::pair<std::set<std::string>, bool> cases[] = {
      {{"xiaomi"}, true}, {{"sdk", "oppo"}, true},    {{"vivo"}, true},          {{"huawei"}, true},  {{"honor"}, true},
      {{}, false},        {{"sdk", "taptap"}, false}, {{"upush_xiaomi"}, false}, {{"Xiaomi"}, false},
  };
  for (const auto& [domains, expected] : cases)
    EXPECT_EQ(shouldCheckDomain(domains), expected) << ::testing::PrintToString(domains);
}

// --- the fixture APKs, decoded once each ------------------------------------------------------------------------

class DecodedAdFixtures : public ::testing::Test {
 protected:
  // Runs once for the suite. A missing jar or java sets skipReason_, so each test is skipped. A
  // failed decode sets decodeError_, so each test fails instead. The early returns stop at the
  // first problem found.
  static void SetUpTestSuite() {
    skipReason_.clear();
    if (!HasEmbeddedJar(kApktoolJar)) {
      skipReason_ = "Apktool.jar is not built in";
      return;
    }
    if (!testing::javaRuns()) {
      skipReason_ = "java is not installed";
      return;
    }
    auto decoder = apktool::New();
    if (!decoder) {
      skipReason_ = decoder.error().message();
      return;
    }
    scratch_ = std::make_unique<testing::ScratchDir>();
    for (const char* fixture : {"ads-unity-classes2", "ads-google-classes3"}) {
      ::testing::internal::CaptureStdout();
      auto [result, status] = (*decoder)->Decode(kApks + fixture + ".apk", *scratch_ / fixture, true);
      ::testing::internal::GetCapturedStdout();
      // A decode counts only if the call succeeded, produced a result and that result reports
      // Success. When the call itself succeeded, the recorded reason is "no manifest".
      if (!status || !result || !result->Success) {
        decodeError_ = std::string(fixture) + ": " + (status ? "no manifest" : status.error().message());
        return;
      }
    }
  }
  // Dropping the scratch folder at suite end releases every decoded tree at once.
  static void TearDownTestSuite() { scratch_.reset(); }
  void SetUp() override {
    // Skipping takes precedence, so a build without Java tools never reports a decode failure.
    if (!skipReason_.empty()) GTEST_SKIP() << skipReason_;
    ASSERT_TRUE(decodeError_.empty()) << decodeError_;
  }

  // Static inline members carry the suite-wide state that SetUpTestSuite fills and every test
  // reads.
  static inline std::string skipReason_;
  static inline std::string decodeError_;
  static inline std::unique_ptr<testing::ScratchDir> scratch_;
};

TEST_F(DecodedAdFixtures, FindTheSdksInAnyClassesFile) {
  struct Case {
    std::string fixture;
    bool unityPassed, googlePassed;
  };
  const Case cases[] = {
      {"ads-unity-classes2", false, true},
      {"ads-google-classes3", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    auto processor = NewCheckDexProcessor(*scratch_ / c.fixture);
    // "xiaomi" in the domain set makes both checks scan. The two checks share one processor, so
    // the second reuses the first one's package set.
    auto [unity, unityStatus] = processor.CheckUnityAds(e24(), {"sdk", "xiaomi", "upush_xiaomi"});
    auto [google, googleStatus] = processor.CheckGoogleAds(e25(), {"sdk", "xiaomi", "upush_xiaomi"});
    ASSERT_TRUE(unityStatus) << unityStatus.error().message();
    ASSERT_TRUE(googleStatus) << googleStatus.error().message();
    EXPECT_EQ(unity.Passed, c.unityPassed);
    EXPECT_EQ(google.Passed, c.googlePassed);
    // The fixture's own SDK package must be recorded as well, so the walk covered more than the
    // folder holding the ad SDK.
    EXPECT_TRUE(processor.CodePackages->contains("com.ostrel.sdk"));
  }
}

}  // namespace
}  // namespace velto::android::checker::dex
