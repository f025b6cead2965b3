// What the commands make of the values users give: list flags, distro names and check options, through the real
// binary against the example game.
#include <filesystem>

#include <gtest/gtest.h>

#include "base/file.hpp"
#include "support/example_game.hpp"
#include "support/text.hpp"

namespace velto::testing {
namespace {

namespace fs = std::filesystem;

class Arguments : public ExampleGameTest {
 protected:
  std::vector<std::string> distroFolders(const std::string& platform) const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(data() + "/" + platform))
      if (e.is_directory()) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // A copy of the example Android project with the stand-in Gradle wrapper, in the working folder.
  void copyAndroidProject() const {
    fs::copy(fs::path(VELTO_SOURCE_DIR) / "examples/android-project", box.workDir(), fs::copy_options::recursive);
    fs::copy_file(fs::path(VELTO_SOURCE_DIR) / "tests/fixtures/android/gradlew", box.workDir() + "/gradlew");
  }
};

// CI scripts pass `--distros "$DISTROS"` with the variable empty: an empty list, meaning every distro.
TEST_F(Arguments, EmptyListValuesAreEmptyLists) {
  for (const auto& spelling :
       std::vector<std::vector<std::string>>{{"--distros", ""}, {"--distros="}, {"--distros", ","}}) {
    fs::remove_all(data());
    fs::create_directories(data());
    std::vector<std::string> args = {"webgl", "init", "--data-dir", data()};
    args.insert(args.end(), spelling.begin(), spelling.end());
    auto r = box.run(args);
    ASSERT_EQ(r.status, 0) << spelling.front() << ": " << r.err;
    EXPECT_EQ(distroFolders("webgl"), (std::vector<std::string>{"minigame_douyin", "minigame_weixin"}));
  }

  // Empty items between commas are dropped; an empty --gradle-options passes nothing to Gradle.
  copyAndroidProject();
  auto init = box.run({"android", "init", "--data-dir", data(), "--distros", ",oppo,,vivo,"});
  ASSERT_EQ(init.status, 0) << init.err;
  EXPECT_EQ(distroFolders("android"), (std::vector<std::string>{"oppo", "vivo"}));
  auto build = box.run({"android", "build", "--data-dir", data(), "--distros", "", "--gradle-options", ""});
  ASSERT_EQ(build.status, 0) << build.err;
  EXPECT_EQ(box.dir().read("work/gradle-runs.log"),
            "-v\nclean --quiet\nassembleRelease --stacktrace\nassembleRelease --stacktrace\n");
  fs::remove(box.workDir() + "/gradle-runs.log");
  build = box.run({"android", "build", "--data-dir", data(), "--distros", "vivo", "--gradle-options", ",--offline,",
                   "--gradle-options", " "});
  ASSERT_EQ(build.status, 0) << build.err;
  EXPECT_EQ(box.dir().read("work/gradle-runs.log"), "-v\nclean --quiet\nassembleRelease --stacktrace --offline\n");
}

TEST_F(Arguments, UnknownDistrosNameTheKnownOnesBeforeAnythingIsBuilt) {
  auto init = box.run({"webgl", "init", "--data-dir", data(), "--distros", "minigame_weixn"});
  EXPECT_EQ(init.status, 1);
  EXPECT_EQ(init.err,
            "Error: unknown distro minigame_weixn (did you mean minigame_weixin?); the game's distros: "
            "minigame_douyin, minigame_weixin\n");

  // With a data folder every name is checked before the first distro is set up.
  copyAndroidProject();
  ASSERT_EQ(box.run({"android", "init", "--data-dir", data()}).status, 0);
  auto build = box.run({"android", "build", "--data-dir", data(), "--distros", "oppo,xiomi,zz"});
  EXPECT_EQ(build.status, 1);
  EXPECT_EQ(build.err, "Error: unknown distro xiomi (did you mean xiaomi?), unknown distro zz; the distros in " +
                           data() + "/android: honor, huawei, official, oppo, taptap, vivo, xiaomi\n");
  EXPECT_FALSE(fs::exists(box.workDir() + "/VeltoSDK")) << "no distro was set up";
  EXPECT_FALSE(contains(box.dir().read("work/gradle-runs.log"), "assemble"));

  // Without one the names are checked against the server's list before anything is built.
  auto fetched = box.run({"android", "build", "--distros", "oppo,xiomi"});
  EXPECT_EQ(fetched.status, 1);
  EXPECT_EQ(fetched.err,
            "Error: unknown distro xiomi (did you mean xiaomi?); the game's distros: honor, huawei, official, oppo, "
            "taptap, vivo, xiaomi\n");
  EXPECT_FALSE(fs::exists(box.workDir() + "/VeltoSDK"));
}

// Check options that change nothing are named on standard error; the run goes on as the options say.
TEST(CheckOptions, IneffectiveOptionsAreWarnedAbout) {
  CliSandbox box;
  struct Case {
    std::vector<std::string> args;
    std::string warnings;
  };
  const std::vector<Case> cases = {
      {{"android", "check", "--artifact", "app.apk", "--output", "JSON", "--no-errors", "E1, e5,E4"},
       "warning: --output \"JSON\" is neither text nor json: the text report is printed\n"
       "warning: --no-errors E1 changes nothing: E1 to E3 always run\n"
       "warning: --no-errors \"e5\" names no check that can be skipped (E4 to E26); did you mean E5?\n"},
      {{"android", "check", "--artifact", "app.apk", "--output", "json", "--no-errors", "E4,E26"}, ""},
      // The iOS codes are not trimmed, so " E8" skips nothing.
      {{"ios", "check", "--artifact", "app.ipa", "--no-errors", "E4, E8,,X", "--output", "yaml"},
       "warning: --output \"yaml\" is neither text nor json: the text report is printed\n"
       "warning: --no-errors \" E8\" names no check that can be skipped (E4 to E17); did you mean E8?\n"
       "warning: --no-errors \"X\" names no check that can be skipped (E4 to E17)\n"},
      {{"ios", "check", "--artifact", "app.ipa", "--no-errors", "E3,E17"},
       "warning: --no-errors E3 changes nothing: E1 to E3 always run\n"},
  };
  const std::string noProfile =
      "Error: the velto.yaml does not exist. Please use command: velto configure --game-id <value> --build-key "
      "<value> --profile <value>\n";
  for (const auto& c : cases) {
    auto r = box.run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.starts_with(c.warnings) && r.err.ends_with(noProfile)) << r.err;
    EXPECT_EQ(contains(r.err, "warning:"), !c.warnings.empty()) << r.err;
  }
}

}  // namespace
}  // namespace velto::testing
