// `velto android setup` and `velto android build` on a copy of the example project, through the real binary.
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>

#include <gtest/gtest.h>

#include "base/file.hpp"
#include "support/example_game.hpp"
#include "support/text.hpp"

namespace velto::testing {
namespace {

namespace fs = std::filesystem;

size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// Every file below a folder with its content, for comparing whole project states.
std::map<std::string, std::string> snapshot(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    std::string rel = fs::relative(e.path(), dir).string();
    if (rel.starts_with("APKs/") || rel == "gradle-runs.log") continue;
    files[rel] = *base::readFile(e.path().string());
  }
  return files;
}

class AndroidProject : public ExampleGameTest {
 protected:
  void SetUp() override {
    ExampleGameTest::SetUp();
    if (HasFatalFailure()) return;
    fs::copy(fs::path(VELTO_SOURCE_DIR) / "examples/android-project", project(), fs::copy_options::recursive);
    fs::copy_file(fs::path(VELTO_SOURCE_DIR) / "tests/fixtures/android/gradlew", project() + "/gradlew");
    auto init = box.run({"android", "init", "--data-dir", data()});
    ASSERT_EQ(init.status, 0) << init.err;
  }
  std::string project() const { return box.workDir(); }
  std::string read(const std::string& relative) const { return box.dir().read("work/" + relative); }
  CliResult velto(const std::vector<std::string>& args,
                  const std::map<std::string, std::optional<std::string>>& env = {}) {
    return box.run(args, env);
  }
};

TEST_F(AndroidProject, SetupWritesTheDistrosProjectFiles) {
  auto r = velto({"android", "setup", "--distro", "xiaomi", "--data-dir", data()});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "start setup for xiaomi\n"));
  EXPECT_TRUE(r.out.ends_with("finished setup for xiaomi\n")) << r.out;

  auto config = nlohmann::json::parse(read("VeltoSDK/assets/VeltoSDK.json"));
  EXPECT_EQ(config["distro"], "xiaomi");
  std::set<std::string> domains(config["domains"].begin(), config["domains"].end());
  // The push vendor's variant replaces upush; game is no artifact.
  EXPECT_EQ(domains, (std::set<std::string>{"applog", "sdk", "upush_xiaomi", "xiaomi"}));
  EXPECT_EQ(config["parameters"]["xiaomi_app_id"], "2882303761520298765");

  EXPECT_TRUE(read("VeltoSDK.gradle").starts_with("// Generate by Velto for xiaomi\n"));
  EXPECT_TRUE(contains(read("VeltoSDK.gradle"), "applicationId \"com.ostrel.demogame.mi\""));
  EXPECT_TRUE(contains(read("VeltoSDKDeps.gradle"), "api(\"com.ostrel.sdk:xiaomi:3.5.2\")"));
  EXPECT_TRUE(contains(read("VeltoSDKSigning.gradle"), "keyAlias \"demo\""));
  EXPECT_EQ(read("VeltoSDK/310027.jks"), box.dir().read("data/android/310027.jks"));
  EXPECT_TRUE(contains(read("unityLibrary/src/main/java/com/ostrel/sdk/VeltoSDKMainActivity.java"),
                       "extends UnityPlayerActivity"));
  EXPECT_EQ(count(read("build.gradle"), "buildscript {"), 1u);
  EXPECT_TRUE(contains(read("build.gradle"), "classpath 'com.android.tools.build:gradle:7.4.2'"));
  EXPECT_EQ(count(read("settings.gradle"), "dependencyResolutionManagement {"), 1u);
}

TEST_F(AndroidProject, RepeatedSetupsLeaveOneCopyOfEachAddition) {
  ASSERT_EQ(velto({"android", "setup", "--distro", "huawei", "--data-dir", data()}).status, 0);
  ASSERT_EQ(velto({"android", "setup", "--distro", "xiaomi", "--data-dir", data()}).status, 0);
  auto afterSwitch = snapshot(project());
  ASSERT_EQ(velto({"android", "setup", "--distro", "xiaomi", "--data-dir", data()}).status, 0);
  auto again = snapshot(project());
  // A second setup of the same distro changes nothing.
  for (const auto& [path, content] : again) {
    auto before = afterSwitch.find(path);
    EXPECT_TRUE(before != afterSwitch.end() && before->second == content) << "changed: " << path << "\n" << content;
  }
  for (const auto& [path, _] : afterSwitch) EXPECT_TRUE(again.contains(path)) << "removed: " << path;
  EXPECT_FALSE(contains(read("VeltoSDK.gradle"), "agconnect")) << "huawei's plugin is gone with huawei";
  EXPECT_EQ(count(read("build.gradle"), "buildscript {"), 1u);
  EXPECT_EQ(count(read("settings.gradle"), "dependencyResolutionManagement {"), 1u);
}

TEST_F(AndroidProject, SetupWithoutDataDirFetchesIntoATemporaryFolder) {
  auto r = velto({"android", "setup", "--distro", "oppo"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "Velto CLI is using the following directory for data: " + box.dir().path() + "/velto_"));
  for (const auto& e : fs::directory_iterator(box.dir().path()))
    EXPECT_FALSE(e.path().filename().string().starts_with("velto_")) << "left behind: " << e.path();
  EXPECT_EQ(nlohmann::json::parse(read("VeltoSDK/assets/VeltoSDK.json"))["distro"], "oppo");

  // VELTO_DATA_DIR stands in for --data-dir.
  auto fromEnv = velto({"android", "setup", "--distro", "vivo"}, {{"VELTO_DATA_DIR", data()}});
  ASSERT_EQ(fromEnv.status, 0) << fromEnv.err;
  EXPECT_TRUE(contains(fromEnv.out, "Velto CLI is using the following directory for data: " + data() + "\n"));
}

TEST_F(AndroidProject, BuildSetsUpAndBuildsEveryDistroInNameOrder) {
  auto r = velto({"android", "build", "--data-dir", data(), "--gradle-options", "--offline,--continue"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  std::string runs = read("gradle-runs.log");
  std::string expected = "-v\nclean --quiet\n";
  std::vector<std::string> distros = {"honor", "huawei", "official", "oppo", "taptap", "vivo", "xiaomi"};
  for (size_t i = 0; i < distros.size(); ++i) expected += "assembleRelease --stacktrace --offline --continue\n";
  EXPECT_EQ(runs, expected);
  EXPECT_TRUE(contains(r.out, "[./gradlew clean --quiet]\n"));

  std::vector<std::string> apks;
  for (const auto& e : fs::directory_iterator(project() + "/APKs")) apks.push_back(e.path().filename().string());
  std::sort(apks.begin(), apks.end());
  ASSERT_EQ(apks.size(), distros.size());
  std::regex name(R"(([a-z]+)_\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d_release\.apk)");
  for (size_t i = 0; i < apks.size(); ++i) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(apks[i], m, name)) << apks[i];
    EXPECT_EQ(m[1], distros[i]);
    EXPECT_EQ(read("APKs/" + apks[i]), "APK of " + distros[i] + " (release)\n") << "each distro's own build";
  }
}

TEST_F(AndroidProject, DebugBuildAndGradleChecks) {
  auto debug = velto({"android", "build", "--data-dir", data(), "--distros", "oppo", "-d"});
  ASSERT_EQ(debug.status, 0) << debug.err;
  EXPECT_TRUE(contains(read("gradle-runs.log"), "assembleDebug --stacktrace\n"));

  // A Gradle above 8.11.1 or a missing one is refused before any distro is touched.
  fs::remove_all(project() + "/VeltoSDK");
  struct Case {
    std::map<std::string, std::optional<std::string>> env;
    std::string err;
  };
  std::vector<Case> cases = {
      {{{"FAKE_GRADLE_VERSION", "8.12"}}, "Error: your gradle version is 8.12, must be less than or equal to 8.11.1\n"},
      {{{"GRADLE_HOME", box.dir() / "no-gradle"}},
       "Error: unable to find gradle at GRADLE_HOME/bin, please check the path\n"},
  };
  for (const auto& c : cases) {
    auto r = velto({"android", "build", "--data-dir", data()}, c.env);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_FALSE(base::pathExists(project() + "/VeltoSDK"));
  }
  EXPECT_EQ(velto({"android", "build", "--data-dir", data(), "--distros", "oppo"}, {{"FAKE_GRADLE_VERSION", "8.11.1"}})
                .status,
            0);

  // A failing task stops the run at that distro with the program's exit.
  auto failed = velto({"android", "build", "--data-dir", data()}, {{"FAKE_GRADLE_FAIL", "assembleRelease"}});
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.err.substr(failed.err.find("Error: ")), "Error: exit status 1\n");
}

TEST_F(AndroidProject, OlderLayoutsAndBadProjects) {
  // Gradle 6: the root scripts stay untouched.
  for (const char* f : {"build.gradle", "settings.gradle"})
    fs::copy_file(fs::path(VELTO_SOURCE_DIR) / "tests/fixtures/android/projects/gradle6" / f, project() + "/" + f,
                  fs::copy_options::overwrite_existing);
  auto rootScripts = read("build.gradle") + read("settings.gradle");
  auto gradle6 = velto({"android", "setup", "--distro", "taptap", "--data-dir", data()});
  ASSERT_EQ(gradle6.status, 0) << gradle6.err;
  EXPECT_EQ(read("build.gradle") + read("settings.gradle"), rootScripts);
  EXPECT_TRUE(base::pathExists(project() + "/VeltoSDKRepo.gradle"));

  // A manifest that is not XML is an error and stays as it was.
  std::string manifest = "unityLibrary/src/main/AndroidManifest.xml";
  box.dir().write("work/" + manifest, "<manifest><application>");
  auto broken = velto({"android", "setup", "--distro", "taptap", "--data-dir", data()});
  EXPECT_EQ(broken.status, 1);
  EXPECT_TRUE(contains(broken.err, "AndroidManifest.xml")) << broken.err;
  EXPECT_EQ(read(manifest), "<manifest><application>");

  // Without the root scripts the layout cannot be told.
  fs::remove(project() + "/settings.gradle");
  auto noSettings = velto({"android", "setup", "--distro", "taptap", "--data-dir", data()});
  EXPECT_EQ(noSettings.status, 1);
  EXPECT_TRUE(noSettings.err.starts_with("Error: failed to get Gradle syntax version: ")) << noSettings.err;

  EXPECT_TRUE(velto({"android", "setup"}).err.starts_with("Error: required flag(s) \"distro\" not set\nUsage"));
}

}  // namespace
}  // namespace velto::testing
