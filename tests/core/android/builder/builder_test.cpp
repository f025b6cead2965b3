/*
 * Tests the Android builder's Gradle handling: version parsing and ordering, the order in which a
 * Gradle binary is looked up, the version ceiling check, copying APKs out of the app module, and
 * the arguments given to a build. The InProject fixture makes a scratch folder the working
 * directory with GRADLE_HOME unset. Tests write small shell scripts there, which the code under
 * test finds and runs in place of a real Gradle.
 */
#include "core/android/builder/builder.hpp"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "base/file.hpp"
#include "base/version.hpp"
#include "support/temp_dir.hpp"

namespace velto::android::builder {
namespace {

namespace fs = std::filesystem;

// Runs a test inside a scratch project folder with the given environment, restoring both afterwards.
class InProject : public ::testing::Test {
 protected:
  // cwd and GRADLE_HOME are saved before they are changed so TearDown can restore both, and one
  // test's lookup setup cannot leak into the next. getenv may return null, hence the optional.
  void SetUp() override {
    oldCwd_ = fs::current_path();
    fs::current_path(dir.path());
    savedHome_ = std::getenv("GRADLE_HOME") ? std::optional<std::string>(std::getenv("GRADLE_HOME")) : std::nullopt;
    ::unsetenv("GRADLE_HOME");
  }
  void TearDown() override {
    fs::current_path(oldCwd_);
    if (savedHome_)
      ::setenv("GRADLE_HOME", savedHome_->c_str(), 1);
    else
      ::unsetenv("GRADLE_HOME");
  }
  // Scripts get owner read, write and execute bits so that lookup and execution treat them as
  // programs.
  void script(const std::string& path, const std::string& body) {
    dir.write(path, "#!/bin/sh\n" + body);
    fs::permissions(dir / path, fs::perms::owner_all);
  }
  testing::ScratchDir dir;

 private:
  fs::path oldCwd_;
  std::optional<std::string> savedHome_;
};

// Versions compare as numbers, not text: 8.9 is below 8.11.1, and a missing part counts as zero,
// so 8.11 equals 8.11.0. A prerelease sorts before its release, and a leading v and +build
// metadata are ignored. An empty string, a trailing dot, letters, an empty part and a bare
// prerelease all fail to parse.
TEST(VersionNumbers, CompareAsNumbers) {
  struct Case {
    const char* a;
    const char* b;
    int want;
  };
  for (const Case& c :
       {Case{"8.11.1", "8.11.1", 0}, Case{"8.12", "8.11.1", 1}, Case{"8.9", "8.11.1", -1}, Case{"8.11", "8.11.0", 0},
        Case{"8.12-rc-1", "8.12", -1}, Case{"v7.5.1", "7.5.1", 0}, Case{"1.0+build.5", "1.0", 0}}) {
    auto a = base::parseVersion(c.a);
    auto b = base::parseVersion(c.b);
    ASSERT_TRUE(a && b) << c.a << " " << c.b;
    EXPECT_EQ(base::compareVersions(*a, *b), c.want) << c.a << " vs " << c.b;
  }
  for (const char* bad : {"", "8.", "a.b", "8..1", "-rc"}) EXPECT_FALSE(base::parseVersion(bad)) << bad;
}

// The lookup order shown is GRADLE_HOME, then ./gradlew in the working directory, then gradle on
// PATH.
TEST_F(InProject, LookupOrderAndMessages) {
  // Nothing at all: the message points to the installation page (PATH left without gradle).
  const char* oldPath = std::getenv("PATH");
  // PATH is copied into a string because a later setenv of the same variable may invalidate the
  // pointer getenv returned.
  std::string savedPath = oldPath ? oldPath : "";
  ::setenv("PATH", (dir / "empty-bin").c_str(), 1);
  auto none = LookupGradle();
  ASSERT_FALSE(none);
  EXPECT_TRUE(none.error().message().starts_with("unable to find gradle, Please install gradle 6.9.4 from "));

  script("bin-on-path/gradle", "exit 0\n");
  ::setenv("PATH", (dir / "bin-on-path").c_str(), 1);
  EXPECT_EQ(LookupGradle()->binary(), dir / "bin-on-path/gradle");
  script("gradlew", "exit 0\n");
  // Once ./gradlew exists it is chosen over the gradle on PATH.
  EXPECT_EQ(LookupGradle()->binary(), "./gradlew");
  ::setenv("PATH", savedPath.c_str(), 1);

  // GRADLE_HOME wins, even over ./gradlew, also when it is wrong.
  ::setenv("GRADLE_HOME", (dir / "home").c_str(), 1);
  // With GRADLE_HOME set, lookup never falls back to ./gradlew. A missing home folder gives this
  // message, and an existing bin folder without gradle gives the next one.
  EXPECT_EQ(LookupGradle().error().message(), "unable to find gradle at GRADLE_HOME/bin, please check the path");
  fs::create_directories(dir / "home/bin");
  EXPECT_EQ(LookupGradle().error().message(), "'gradle' not found in GRADLE_HOME/bin");
  script("home/bin/gradle", "exit 0\n");
  EXPECT_EQ(LookupGradle()->binary(), dir / "home/bin/gradle");
}

TEST_F(InProject, VersionCheck) {
  struct Case {
    std::string output;
    std::string error;  // empty: passes
  };
  // Each case is run through printf in the script, so the escaped \n in the C++ text reaches the
  // shell as \n and printf prints a newline. The ceiling is 8.11.1, so 8.12 and 9.0-rc-1 fail.
  // Output with no Gradle version line fails with an empty version text.
  std::vector<Case> cases = {
      {"\\n------\\nGradle 8.11.1\\n------\\n", ""},
      {"Gradle 8.5\\n", ""},
      {"Gradle 8.12\\n", "your gradle version is 8.12, must be less than or equal to 8.11.1"},
      {"Welcome\\nGradle 9.0-rc-1\\n", "your gradle version is 9.0-rc-1, must be less than or equal to 8.11.1"},
      {"no version here\\n", "invalid version: malformed version: "},
  };
  for (const auto& c : cases) {
    script("gradlew", "printf '" + c.output + "'\n");
    auto s = Gradle("./gradlew").CheckVersion();
    if (c.error.empty()) {
      EXPECT_TRUE(s) << c.output << ": " << s.error().message();
    } else {
      ASSERT_FALSE(s) << c.output;
      EXPECT_EQ(s.error().message(), c.error);
    }
  }
  // A Gradle that cannot even tell its version is let through.
  script("gradlew", "exit 3\n");
  EXPECT_TRUE(Gradle("./gradlew").CheckVersion());
}

// Only app/build/outputs/apk/release is read: output-metadata.json is skipped and the launcher
// module's APK is ignored. Each copy is named with the distro as a prefix and _release.apk as a
// suffix. Contents are sorted and compared because the full names are not fixed here.
TEST_F(InProject, CopyAPKTakesTheAppModuleAndKeepsNamesApart) {
  dir.write("app/build/outputs/apk/release/app-arm64-release.apk", "arm64");
  dir.write("app/build/outputs/apk/release/app-x86-release.apk", "x86");
  dir.write("app/build/outputs/apk/release/output-metadata.json", "{}");
  dir.write("launcher/build/outputs/apk/release/launcher-release.apk", "launcher");
  Gradle gradle("./gradlew");
  ASSERT_TRUE(Builder(gradle).CopyAPK({"xiaomi", false, {}}));
  std::vector<std::string> names;
  std::vector<std::string> contents;
  for (const auto& e : fs::directory_iterator(dir / "APKs")) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  ASSERT_EQ(names.size(), 2u) << "two APKs, the metadata skipped, the launcher's ignored";
  for (const auto& n : names) contents.push_back(dir.read("APKs/" + n));
  std::sort(contents.begin(), contents.end());
  EXPECT_EQ(contents, (std::vector<std::string>{"arm64", "x86"}));
  EXPECT_TRUE(names[0].starts_with("xiaomi_") && names[0].ends_with("_release.apk")) << names[0];

  // An empty output folder is an error; a missing one too.
  fs::remove_all(dir / "app/build/outputs/apk/release");
  fs::create_directories(dir / "app/build/outputs/apk/release");
  EXPECT_EQ(Builder(gradle).CopyAPK({"xiaomi", false, {}}).error().message(),
            "missing apk in app/build/outputs/apk/release");
  // With the second field true, the build type is debug, as Build's assembleDebug shows. No debug
  // output folder exists here, so the copy fails too.
  EXPECT_FALSE(Builder(gradle).CopyAPK({"xiaomi", true, {}}));
}

TEST_F(InProject, BuildPassesOptionsAfterTheToolsOwn) {
  script("gradlew",
         "echo \"$@\" >> runs.log\nmkdir -p launcher/build/outputs/apk/debug\necho apk > "
         "launcher/build/outputs/apk/debug/l.apk\n");
  Gradle gradle("./gradlew");
  // The tool's own assembleDebug and --stacktrace come before the caller's options, which are
  // passed as given even when they repeat --stacktrace.
  ASSERT_TRUE(Builder(gradle).Build({"vivo", true, {"--offline", "--stacktrace"}}));
  EXPECT_EQ(dir.read("runs.log"), "assembleDebug --stacktrace --offline --stacktrace\n");
  script("gradlew", "exit 2\n");
  // A nonzero Gradle exit is reported with the task, the distro and the exit status, e.g. exit 2
  // for assembleRelease on vivo.
  EXPECT_EQ(Builder(gradle).Build({"vivo", false, {}}).error().message(),
            "gradle assembleRelease failed for distro vivo: exit status 2");
}

}  // namespace
}  // namespace velto::android::builder
