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

// Runs android setup and android build in a fresh copy of the example Android project for each
// test, using the fixtures' gradlew, which logs its runs to gradle-runs.log and reacts to the
// FAKE_GRADLE_ variables. AndroidProject's SetUp copies the project into box's work directory and
// runs a full android init first, so every test starts with populated data; read looks inside the
// project and velto runs the binary with extra environment variables. count and snapshot support
// the checks that repeated setups converge: count checks that an added block appears exactly once,
// and snapshot lets whole project trees be compared. The tests check generated files, build order
// and APK collection, Gradle version gates, file modes, Groovy quoting of credentials and changes
// to the manifest.
size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  // The search resumes after the end of each match, so matches never overlap; for example,
  // count("aaaa", "aa") is 2, not 3.
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// Every file below a folder with its content, for comparing whole project states.
std::map<std::string, std::string> snapshot(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    std::string rel = fs::relative(e.path(), dir).string();
    // Build outputs and the Gradle run log change on every run, so they are left out of the
    // comparison.
    if (rel.starts_with("APKs/") || rel == "gradle-runs.log") continue;
    files[rel] = *base::readFile(e.path().string());
  }
  return files;
}

// Fixture that gives each test a copy of the example project and an initialised data directory.
class AndroidProject : public ExampleGameTest {
 protected:
  void SetUp() override {
    ExampleGameTest::SetUp();
    // If the base fixture already failed there is no sandbox to copy into, so SetUp stops.
    if (HasFatalFailure()) return;
    fs::copy(fs::path(VELTO_SOURCE_DIR) / "examples/android-project", project(), fs::copy_options::recursive);
    // The fixtures' gradlew replaces the project's own, so builds only record their tasks and
    // write small APK files.
    fs::copy_file(fs::path(VELTO_SOURCE_DIR) / "tests/fixtures/android/gradlew", project() + "/gradlew");
    // A full init here means every test can pass --data-dir without fetching anything itself.
    auto init = box.run({"android", "init", "--data-dir", data()});
    ASSERT_EQ(init.status, 0) << init.err;
  }
  std::string project() const { return box.workDir(); }
  // The project lives under work/ in the sandbox, so paths here are relative to the project root.
  std::string read(const std::string& relative) const { return box.dir().read("work/" + relative); }
  // env holds extra variables for a single run, on top of the sandbox's own environment.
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

  // VeltoSDK.json is the per-distro configuration that setup writes into the SDK module's assets.
  auto config = nlohmann::json::parse(read("VeltoSDK/assets/VeltoSDK.json"));
  EXPECT_EQ(config["distro"], "xiaomi");
  // The domains are compared as a set because their order in the file is not checked.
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
  // The root scripts get their additions exactly once, which the repeated-setup tests depend on.
  EXPECT_EQ(count(read("build.gradle"), "buildscript {"), 1u);
  EXPECT_TRUE(contains(read("build.gradle"), "classpath 'com.android.tools.build:gradle:7.4.2'"));
  EXPECT_EQ(count(read("settings.gradle"), "dependencyResolutionManagement {"), 1u);
}

// Setups that switch distros and then repeat one have to reach a fixed point, with nothing
// duplicated or left over.
TEST_F(AndroidProject, RepeatedSetupsLeaveOneCopyOfEachAddition) {
  ASSERT_EQ(velto({"android", "setup", "--distro", "huawei", "--data-dir", data()}).status, 0);
  ASSERT_EQ(velto({"android", "setup", "--distro", "xiaomi", "--data-dir", data()}).status, 0);
  // This snapshot is taken after switching from huawei to xiaomi, so files left over from huawei
  // would already be in it.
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

// Without --data-dir or VELTO_DATA_DIR, setup fetches into a velto_ folder under the sandbox and
// deletes it when done.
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

// Builds every distro in name order: a version check, one clean, and one assembleRelease for each
// distro.
TEST_F(AndroidProject, BuildSetsUpAndBuildsEveryDistroInNameOrder) {
  auto r = velto({"android", "build", "--data-dir", data(), "--gradle-options", "--offline,--continue"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  std::string runs = read("gradle-runs.log");
  // --gradle-options is split on commas and added after --stacktrace, so the seven assemble lines
  // are all the same.
  std::string expected = "-v\nclean --quiet\n";
  std::vector<std::string> distros = {"honor", "huawei", "official", "oppo", "taptap", "vivo", "xiaomi"};
  for (size_t i = 0; i < distros.size(); ++i) expected += "assembleRelease --stacktrace --offline --continue\n";
  EXPECT_EQ(runs, expected);
  EXPECT_TRUE(contains(r.out, "[./gradlew clean --quiet]\n"));
  // Each distro is announced with its place in the run, and the run ends with the APKs it collected.
  size_t at = 0;
  for (size_t i = 0; i < distros.size(); ++i) {
    at = r.out.find("[" + std::to_string(i + 1) + "/7] " + distros[i] + "\nstart setup for " + distros[i] + "\n", at);
    EXPECT_NE(at, std::string::npos) << distros[i] << "\n" << r.out;
  }
  std::smatch summary;
  // The output has to end with a summary of exactly seven APK lines, each giving its path and its
  // size in bytes.
  ASSERT_TRUE(std::regex_search(r.out, summary, std::regex(R"(\nbuilt 7 APKs:\n((  APKs/\S+\.apk \(\d+ B\)\n){7})$)")))
      << r.out;

  std::vector<std::string> apks;
  for (const auto& e : fs::directory_iterator(project() + "/APKs")) apks.push_back(e.path().filename().string());
  // Files are named with the distro first, so sorting them lines them up with the alphabetical
  // distros list.
  std::sort(apks.begin(), apks.end());
  ASSERT_EQ(apks.size(), distros.size());
  // The name pattern is the distro, a date and time stamp, and the build type.
  std::regex name(R"(([a-z]+)_\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d_release\.apk)");
  for (size_t i = 0; i < apks.size(); ++i) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(apks[i], m, name)) << apks[i];
    EXPECT_EQ(m[1], distros[i]);
    // The gradlew fixture writes each APK's content, so this shows every file came from its own
    // distro's build.
    EXPECT_EQ(read("APKs/" + apks[i]), "APK of " + distros[i] + " (release)\n") << "each distro's own build";
  }
}

TEST_F(AndroidProject, DebugBuildAndGradleChecks) {
  // -d switches the Gradle task from assembleRelease to assembleDebug.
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
  // 8.11.1 is the highest version allowed, so the limit itself is accepted.
  EXPECT_EQ(velto({"android", "build", "--data-dir", data(), "--distros", "oppo"}, {{"FAKE_GRADLE_VERSION", "8.11.1"}})
                .status,
            0);

  // A failing task stops the run at that distro with the program's exit.
  auto failed = velto({"android", "build", "--data-dir", data()}, {{"FAKE_GRADLE_FAIL", "assembleRelease"}});
  EXPECT_EQ(failed.status, 1);
  // Gradle's own output may come before the error, so only the text from "Error: " on is compared.
  EXPECT_EQ(failed.err.substr(failed.err.find("Error: ")),
            "Error: gradle assembleRelease failed for distro honor: exit status 1\n");
  auto cleanFailed = velto({"android", "build", "--data-dir", data()}, {{"FAKE_GRADLE_FAIL", "clean"}});
  EXPECT_EQ(cleanFailed.err.substr(cleanFailed.err.find("Error: ")), "Error: gradle clean failed: exit status 1\n");
}

// Covers a Gradle 6 project layout, a broken manifest, a missing settings.gradle, a missing flag,
// and running outside a project.
TEST_F(AndroidProject, OlderLayoutsAndBadProjects) {
  // Gradle 6: the root scripts stay untouched.
  for (const char* f : {"build.gradle", "settings.gradle"})
    fs::copy_file(fs::path(VELTO_SOURCE_DIR) / "tests/fixtures/android/projects/gradle6" / f, project() + "/" + f,
                  fs::copy_options::overwrite_existing);
  // The Gradle 6 root scripts are saved so the check after setup can show they are unchanged.
  auto rootScripts = read("build.gradle") + read("settings.gradle");
  auto gradle6 = velto({"android", "setup", "--distro", "taptap", "--data-dir", data()});
  ASSERT_EQ(gradle6.status, 0) << gradle6.err;
  EXPECT_EQ(read("build.gradle") + read("settings.gradle"), rootScripts);
  // The repository setup goes into VeltoSDKRepo.gradle instead of the root scripts.
  EXPECT_TRUE(base::pathExists(project() + "/VeltoSDKRepo.gradle"));

  // A manifest that is not XML is an error and stays as it was.
  std::string manifest = "unityLibrary/src/main/AndroidManifest.xml";
  // The manifest is cut short so it no longer parses as XML.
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

  // Run anywhere else, setup says where to run it, before fetching anything.
  fs::rename(project(), project() + "-elsewhere");
  fs::create_directory(project());
  for (const char* command : {"setup", "build"}) {
    std::vector<std::string> args = {"android", command, "--data-dir", data()};
    // setup needs --distro here, or it would fail on the missing flag before checking the folder.
    if (std::string(command) == "setup") args.insert(args.end(), {"--distro", "taptap"});
    auto outside = velto(args);
    EXPECT_EQ(outside.status, 1);
    EXPECT_EQ(outside.err, "Error: " + project() +
                               " is not the root folder of an exported Android project (no settings.gradle, "
                               "build.gradle or unityLibrary): run velto from the folder that the engine exported "
                               "the Android project to\n");
    // Only the lock file may appear, which shows nothing was fetched or generated before the
    // error.
    for (const auto& e : fs::directory_iterator(project()))
      EXPECT_EQ(e.path().filename(), ".velto.lock") << "nothing but the project lock is written";
  }
}

// Setup keeps the modes of the game files it edits, and writes the files that hold secrets with
// owner and group access only.
TEST_F(AndroidProject, GameFilesKeepTheirModeAndProjectSecretsAreForOwnerAndGroup) {
  const std::string manifest = "unityLibrary/src/main/AndroidManifest.xml";
  for (const std::string& f : {std::string("settings.gradle"), std::string("build.gradle"), manifest})
    fs::permissions(project() + "/" + f, fs::perms(0664));
  const std::map<std::string, std::optional<std::string>> credentials = {{"VELTO_XIAOMI_MAVEN_USERNAME", "ci"},
                                                                         {"VELTO_XIAOMI_MAVEN_PASSWORD", "t0ken"}};
  auto r = velto({"android", "setup", "--distro", "xiaomi", "--data-dir", data()}, credentials);
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(contains(read("settings.gradle"), "password 't0ken'"));
  struct Case {
    std::string path;
    int mode;
  };
  // Project files with secrets get 0640, while the data directory's keystore and key record stay
  // at 0600; the paths starting with ../ go from the project to the sandbox's data folder.
  const std::vector<Case> cases = {
      {"settings.gradle", 0664},
      {"build.gradle", 0664},
      {manifest, 0664},
      {"VeltoSDKSigning.gradle", 0640},
      {"VeltoSDKRepo.gradle", 0640},
      {"VeltoSDK/310027.jks", 0640},
      {"../data/android/310027.jks", 0600},
      {"../data/android/signing_key.json", 0600},
  };
  for (const auto& c : cases) EXPECT_EQ(fileMode(project() + "/" + c.path), c.mode) << c.path;
}

// Credentials and signing values have to become valid Groovy literals in every generated script,
// on each setup.
TEST_F(AndroidProject, CredentialsAreGroovyLiteralsThatFollowEverySetup) {
  // Each value with the literal it must become in single quotes (repositories) and in double quotes (signing).
  struct Case {
    std::string value;
    std::string single;
    std::string dbl;
  };
  // Single-quoted literals escape the quote and backslashes but leave $ alone; double-quoted ones
  // also escape $ so Groovy does no interpolation. For example, tok'en"x becomes 'tok\'en"x' and
  // "tok'en\"x". Control characters become escape sequences, and non-ASCII text passes through
  // unchanged.
  const std::vector<Case> cases = {
      {"tok'en\"x", R"('tok\'en"x')", R"("tok'en\"x")"},
      {R"(back\slash\)", R"('back\\slash\\')", R"("back\\slash\\")"},
      {"${rootProject.name}$x", "'${rootProject.name}$x'", R"("\${rootProject.name}\$x")"},
      {"two\nlines\r\tend", R"('two\nlines\r\tend')", R"("two\nlines\r\tend")"},
      {"ünï 密码", "'ünï 密码'", "\"ünï 密码\""},
  };
  const std::string signingKey = "data/android/signing_key.json";
  const std::string goodKey = box.dir().read(signingKey);
  for (const auto& c : cases) {
    // ordered_json keeps the record's key order when the file is rewritten with the test value.
    auto key = nlohmann::ordered_json::parse(goodKey);
    key["password"] = c.value;
    key["key_alias"] = c.value;
    // The same value goes into the password, the key alias and both Maven credentials for each
    // case.
    box.dir().write(signingKey, key.dump());
    auto r = velto({"android", "setup", "--distro", "xiaomi", "--data-dir", data()},
                   {{"VELTO_XIAOMI_MAVEN_USERNAME", c.value}, {"VELTO_XIAOMI_MAVEN_PASSWORD", c.value}});
    ASSERT_EQ(r.status, 0) << r.err;
    // The exact indentation is part of the match, so each line has to sit in its expected place in
    // the script.
    EXPECT_TRUE(contains(read("VeltoSDKRepo.gradle"), "\t\t\t\tpassword " + c.single + "\n")) << c.value;
    EXPECT_TRUE(contains(read("settings.gradle"), "                username " + c.single + "\n")) << c.value;
    EXPECT_TRUE(contains(read("VeltoSDKSigning.gradle"), "\t\t\tstorePassword " + c.dbl + "\n")) << c.value;
    EXPECT_TRUE(contains(read("VeltoSDKSigning.gradle"), "\t\t\tkeyAlias " + c.dbl + "\n")) << c.value;
    // The credentials block is edited in place on each run and never added a second time.
    EXPECT_EQ(count(read("settings.gradle"), "dependencyResolutionManagement {"), 1u);
  }
  // The good key is put back so the later setups sign with a working record.
  box.dir().write(signingKey, goodKey);

  // A block written without credentials gets them later; a distro without the Xiaomi repository takes them out.
  fs::copy_file(fs::path(VELTO_SOURCE_DIR) / "examples/android-project/settings.gradle", project() + "/settings.gradle",
                fs::copy_options::overwrite_existing);
  ASSERT_EQ(velto({"android", "setup", "--distro", "xiaomi", "--data-dir", data()}).status, 0);
  // With no credential variables set, the password is written as an empty literal.
  EXPECT_TRUE(contains(read("settings.gradle"), "password ''\n"));
  ASSERT_EQ(velto({"android", "setup", "--distro", "xiaomi", "--data-dir", data()},
                  {{"VELTO_XIAOMI_MAVEN_USERNAME", "ci"}, {"VELTO_XIAOMI_MAVEN_PASSWORD", "t0ken"}})
                .status,
            0);
  EXPECT_TRUE(contains(read("settings.gradle"), "password 't0ken'\n"));
  // oppo does not use the Xiaomi repository, so the token is removed from both scripts and the
  // empty password returns.
  ASSERT_EQ(velto({"android", "setup", "--distro", "oppo", "--data-dir", data()},
                  {{"VELTO_XIAOMI_MAVEN_USERNAME", "ci"}, {"VELTO_XIAOMI_MAVEN_PASSWORD", "t0ken"}})
                .status,
            0);
  for (const char* f : {"settings.gradle", "VeltoSDKRepo.gradle"}) {
    EXPECT_FALSE(contains(read(f), "t0ken")) << f;
    EXPECT_TRUE(contains(read(f), "password ''\n")) << f;
  }
  EXPECT_EQ(count(read("settings.gradle"), "dependencyResolutionManagement {"), 1u);
}

// A manifest whose launcher is the game's own splash screen has to stay stable over repeated
// setups and return to that form after an EULA distro.
TEST_F(AndroidProject, RepeatedSetupsConvergeWithAGameLauncherActivity) {
  // The example's manifest with a splash screen of the game's own as launcher in front of the Unity activity.
  const std::string manifest = "unityLibrary/src/main/AndroidManifest.xml";
  std::string text = read(manifest);
  const std::string launcher =
      "            <intent-filter>\n"
      "                <category android:name=\"android.intent.category.LAUNCHER\" />\n"
      "                <action android:name=\"android.intent.action.MAIN\" />\n"
      "            </intent-filter>\n";
  ASSERT_TRUE(contains(text, launcher));
  // The launcher intent filter is taken from the Unity activity and given to a new splash activity
  // placed in front of it.
  text.erase(text.find(launcher), launcher.size());
  const std::string unity = "        <activity android:name=\"com.unity3d.player.UnityPlayerActivity\"";
  text.insert(text.find(unity),
              "        <activity android:name=\"com.example.game.SplashActivity\" "
              "android:screenOrientation=\"sensorLandscape\" android:exported=\"true\">\n" +
                  launcher + "        </activity>\n");
  box.dir().write("work/" + manifest, text);

  // A distro like xiaomi that asks for an EULA screen.
  auto distro = nlohmann::ordered_json::parse(box.dir().read("data/android/xiaomi/distro.json"));
  distro["distro"] = "xiaomi_eula";
  distro["parameters"]["game_eula_content"] = "Terms of play";
  box.dir().write("data/android/xiaomi_eula/distro.json", distro.dump(2));

  const std::string scheme = "android:scheme=\"ostrel310027\"";
  const std::string main = "\"android.intent.action.MAIN\"";
  // Returns the manifest text from the splash activity's name up to its closing tag.
  auto splashBlock = [&] {
    std::string m = read(manifest);
    size_t from = m.find("com.example.game.SplashActivity");
    return m.substr(from, m.find("</activity>", from) - from);
  };
  std::string first;
  // The first run fixes the expected manifest, and the two runs after it have to leave it the
  // same.
  for (int run = 0; run < 3; ++run) {
    ASSERT_EQ(velto({"android", "setup", "--distro", "xiaomi", "--data-dir", data()}).status, 0);
    if (run == 0) first = read(manifest);
    EXPECT_EQ(read(manifest), first) << "run " << run + 1;
  }
  EXPECT_EQ(count(first, scheme), 1u);
  EXPECT_EQ(count(first, main), 1u);
  // The scheme and the MAIN action each appear once, both on the game's splash activity.
  EXPECT_TRUE(contains(splashBlock(), main) && contains(splashBlock(), scheme)) << first;

  auto eula = velto({"android", "setup", "--distro", "xiaomi_eula", "--data-dir", data()});
  ASSERT_EQ(eula.status, 0) << eula.err;
  std::string withEula = read(manifest);
  EXPECT_EQ(count(withEula, "com.ostrel.sdk.api.EulaActivity"), 1u);
  EXPECT_EQ(count(withEula, scheme), 1u);
  EXPECT_EQ(count(withEula, main), 1u);
  // With the EULA screen added, MAIN leaves the splash activity and still appears only once in the
  // manifest.
  EXPECT_FALSE(contains(splashBlock(), main)) << withEula;

  // Back to xiaomi: the launcher returns to the game's splash screen.
  ASSERT_EQ(velto({"android", "setup", "--distro", "xiaomi", "--data-dir", data()}).status, 0);
  // Setting up xiaomi again brings the manifest back to exactly what the first xiaomi run wrote.
  EXPECT_EQ(read(manifest), first);
}

TEST_F(AndroidProject, ASigningKeyWithoutKeystoreRemovesTheSigningScript) {
  ASSERT_EQ(velto({"android", "setup", "--distro", "xiaomi", "--data-dir", data()}).status, 0);
  ASSERT_TRUE(base::pathExists(project() + "/VeltoSDKSigning.gradle"));
  // A key record with empty fields counts as having no keystore, so setup drops signing.
  box.dir().write("data/android/signing_key.json", R"({"key_alias": "", "keystore": "", "password": ""})");
  auto r = velto({"android", "build", "--distros", "oppo", "--data-dir", data()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "skip generate android signing key\n"));
  // The signing script and the copied keystore from the earlier setup are both removed.
  EXPECT_FALSE(base::pathExists(project() + "/VeltoSDKSigning.gradle"));
  EXPECT_FALSE(base::pathExists(project() + "/VeltoSDK/310027.jks"));
}

}  // namespace
}  // namespace velto::testing
