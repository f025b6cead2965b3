// `velto harmonyos setup` and `velto harmonyos build` on a copy of the example project, through the real binary, with
// the stand-in command-line tools (tests/fixtures/harmonyos) found through COMMANDLINE_TOOL_DIR.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <regex>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/file.hpp"
#include "support/example_game.hpp"
#include "support/temp_dir.hpp"
#include "support/text.hpp"

namespace velto::testing {
namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;
using Env = std::map<std::string, std::optional<std::string>>;

// Each test copies this example project into the working folder, so the example in the source tree
// is never written to.
const fs::path kExample = fs::path(VELTO_SOURCE_DIR) / "examples/harmonyos-project";
// One folder per distro, holding the files that a setup is expected to write or change, at their
// paths relative to the project.
const fs::path kGolden = fs::path(VELTO_SOURCE_DIR) / "tests/fixtures/harmonyos/golden";
// Every build signs with this keystore. build() gives the password only through
// VELTO_HARMONYOS_P12_PASS.
const std::string kKeystore = (exampleGameDir() / "keys/harmonyos/demo-game.p12").string();
constexpr const char* kKeystorePassword = "demogame2024";

// Every file below a folder with its content, but for the stand-in tools' logs and the project lock's file.
Files snapshot(const fs::path& dir) {
  Files files;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    // Keys are relative to dir, so a snapshot of the project and one of a golden folder can be
    // compared path for path.
    std::string rel = fs::relative(e.path(), dir).string();
    // starts_with skips every file whose name begins with harmony-tools.log, not only the log
    // itself.
    if (rel.starts_with("harmony-tools.log") || rel == ".velto.lock") continue;
    files[rel] = *base::readFile(e.path().string());
  }
  return files;
}

// The project files a setup wrote or changed, without what the tools installed and the copied keys and icon, which
// the tests compare with their sources.
Files projectEdits(const Files& before, const Files& after) {
  Files edits;
  for (const auto& [path, content] : after) {
    // Installed packages, the package lock, copied signing keys and the icon are left out here;
    // the tests check those separately against their sources.
    if (path.starts_with("oh_modules/") || path == "oh-package-lock.json5" || path.starts_with("signing-keys/") ||
        path.ends_with("/game_icon.png"))
      continue;
    auto old = before.find(path);
    // A file counts as an edit only when it is new or its content changed. A file that setup
    // deleted is never reported, because only the after side is walked.
    if (old == before.end() || old->second != content) edits[path] = content;
  }
  return edits;
}

class HarmonyOSProject : public ExampleGameTest {
 protected:
  void SetUp() override {
    ExampleGameTest::SetUp();
    // An ASSERT failure in the base SetUp returns only from that function, so this check keeps the
    // test from going on in a half-made sandbox.
    if (HasFatalFailure()) return;
    fs::copy(kExample, project(), fs::copy_options::recursive);
    // Taken right after the copy and before any velto command: this is the baseline that
    // expectGolden compares against.
    original = snapshot(project());
    auto init = box.run({"harmonyos", "init", "--data-dir", data()});
    ASSERT_EQ(init.status, 0) << init.err;
  }
  std::string project() const { return box.workDir(); }
  std::string read(const std::string& relative) const { return box.dir().read("work/" + relative); }
  std::string toolRuns() const {
    return base::pathExists(project() + "/harmony-tools.log") ? read("harmony-tools.log") : "";
  }
  // Runs velto with the stand-in tools installed.
  CliResult velto(const std::vector<std::string>& args, const Env& env = {}) {
    Env all = {{"COMMANDLINE_TOOL_DIR", VELTO_HARMONYOS_TOOLS}};
    // The caller's entries are applied last, so a case can replace COMMANDLINE_TOOL_DIR or remove
    // it with std::nullopt.
    for (const auto& [k, v] : env) all[k] = v;
    return box.run(args, all);
  }
  CliResult setup(const std::string& distro, const Env& env = {}) {
    return velto({"harmonyos", "setup", "--distro", distro, "--data-dir", data()}, env);
  }
  CliResult build(std::vector<std::string> args, const Env& env = {}) {
    // Every build gets the data folder and the keystore; the caller's flags come after them.
    std::vector<std::string> all = {"harmonyos", "build", "--data-dir", data(), "--p12-file", kKeystore};
    all.insert(all.end(), args.begin(), args.end());
    Env withPassword = {{"VELTO_HARMONYOS_P12_PASS", kKeystorePassword}};
    // Caller entries override the password, which is how one case gives a wrong password and
    // another removes it.
    for (const auto& [k, v] : env) withPassword[k] = v;
    return velto(all, withPassword);
  }
  // Compares the setup's edits with the golden files of the distro; VELTO_UPDATE_GOLDEN=1 writes them instead.
  void expectGolden(const std::string& distro) {
    Files edits = projectEdits(original, snapshot(project()));
    fs::path dir = kGolden / distro;
    // Only the presence of the variable is tested, so any value, even 0, rewrites the golden
    // files.
    if (std::getenv("VELTO_UPDATE_GOLDEN")) {
      // The folder is cleared first, so golden files for edits that no longer happen are dropped.
      fs::remove_all(dir);
      for (const auto& [path, content] : edits) {
        fs::create_directories((dir / path).parent_path());
        ASSERT_TRUE(base::writeFileAtomic((dir / path).string(), content, 0644));
      }
    }
    // The golden files are read back even after being written, so an update run also checks
    // itself.
    Files golden = snapshot(dir);
    for (const auto& [path, content] : golden) {
      auto edit = edits.find(path);
      // ASSERT ends the comparison at the first golden file that setup did not write.
      ASSERT_TRUE(edit != edits.end()) << distro << ": setup did not write " << path;
      EXPECT_EQ(edit->second, content) << distro << ": " << path;
    }
    // The reverse check: together with the loop above, the two sets of paths must match exactly.
    for (const auto& [path, _] : edits) EXPECT_TRUE(golden.contains(path)) << distro << ": unexpected edit " << path;
  }
  Files original;
};

TEST_F(HarmonyOSProject, SetupWritesTheGoldenFilesAndASecondSetupChangesNothing) {
  // The fixture's SetUp copied the project once, so each distro here starts again from a fresh
  // copy.
  for (const std::string distro : {"huawei_appgallery", "official_harmony"}) {
    SCOPED_TRACE(distro);
    fs::remove_all(project());
    fs::copy(kExample, project(), fs::copy_options::recursive);
    auto r = setup(distro);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    expectGolden(distro);
    EXPECT_TRUE(contains(r.out, "finished setup VeltoSDK.json for " + distro + ", filepath=" + project() +
                                    "/AppScope/resources/rawfile/VeltoSDK.json\n"));
    EXPECT_TRUE(contains(r.out, "[" + std::string(VELTO_HARMONYOS_TOOLS) + "/command-line-tools/bin/ohpm install]\n"));
    EXPECT_TRUE(
        r.out.ends_with("appendPermissionsForDomains: mainElement is VeltoSDKAbility, skipping permission addition\n"
                        "finished setup for " +
                        distro + "\n"));
    // Setup runs only the hvigorw version query and ohpm install, with no clean or build.
    EXPECT_EQ(toolRuns(), "hvigorw -v\nohpm install\n");
    // The repository token stays out of the app and in a file for the owner only.
    EXPECT_FALSE(contains(read("AppScope/resources/rawfile/VeltoSDK.json"), "ohpm-demo-token"));
    EXPECT_EQ(fileMode(project() + "/.ohpmrc"), 0600);
    // The signing files are copied unchanged from the data folder into signing-keys.
    EXPECT_EQ(read("signing-keys/310027_release.p7b"), box.dir().read("data/harmonyos/310027_release.p7b"));
    EXPECT_EQ(read("signing-keys/ostrel_release.cer"), box.dir().read("data/harmonyos/ostrel_release.cer"));
    // The distro without an icon is set up with the game's own.
    bool hasIcon = distro == "huawei_appgallery";
    EXPECT_EQ(contains(r.out, "skip generated icon\n"), !hasIcon);
    EXPECT_EQ(base::pathExists(project() + "/entry/src/main/resources/base/media/game_icon.png"), hasIcon);
    if (hasIcon) {
      EXPECT_EQ(read("entry/src/main/resources/base/media/game_icon.png"),
                box.dir().read("data/harmonyos/huawei_appgallery/game_icon.png"));
    }
    // The installed SDK packages follow velto-dep.json5.
    EXPECT_EQ(base::pathExists(project() + "/oh_modules/@ostrel-sdk/weixin"), hasIcon);
    EXPECT_TRUE(base::pathExists(project() + "/oh_modules/@ostrel-sdk/velto"));

    // A second setup of the same distro must leave every file byte for byte the same, apart from
    // the lock file and the tool logs that snapshot skips.
    Files first = snapshot(project());
    ASSERT_EQ(setup(distro).status, 0);
    EXPECT_EQ(snapshot(project()), first);
  }
}

TEST_F(HarmonyOSProject, SwitchingDistrosLeavesNoStaleDependency) {
  ASSERT_EQ(setup("huawei_appgallery").status, 0);
  // Precondition: the first distro's package registry is in .ohpmrc, so the comparison after
  // switching shows it was replaced.
  ASSERT_TRUE(contains(read(".ohpmrc"), "byted-ohpm"));
  auto r = setup("official_harmony");
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* file :
       {"velto-dep.json5", ".ohpmrc", "AppScope/app.json5", "AppScope/resources/rawfile/VeltoSDK.json",
        "entry/oh-package.json5", "tuanjieLib/oh-package.json5"}) {
    // The files must match the second distro's golden copies exactly, with nothing left over from
    // the first setup.
    EXPECT_EQ(read(file), *base::readFile((kGolden / "official_harmony" / file).string())) << file;
  }
  EXPECT_FALSE(base::pathExists(project() + "/oh_modules/@ostrel-sdk/weixin"));
  // Both distros' signing files are there; the build names the ones of its key type.
  EXPECT_TRUE(base::pathExists(project() + "/signing-keys/310027_release.p7b"));
}

TEST_F(HarmonyOSProject, SetupWithoutDataDirFetchesOneKeyTypeIntoATemporaryFolder) {
  // Requests from the fixture's init are cleared, so only this run's requests are counted.
  ASSERT_TRUE(server->clearRequests());
  auto r = velto({"harmonyos", "setup", "--distro", "official_harmony", "--signing-key", "debug"});
  ASSERT_EQ(r.status, 0) << r.err;
  // With no data folder, a temporary folder named velto_ followed by more characters is made in
  // the sandbox folder. The loop below requires it to be removed by the end of the run.
  EXPECT_TRUE(contains(r.out, "Velto CLI is using the following directory for data: " + box.dir().path() + "/velto_"));
  for (const auto& e : fs::directory_iterator(box.dir().path()))
    EXPECT_FALSE(e.path().filename().string().starts_with("velto_")) << "left behind: " << e.path();
  auto requests = server->requests();
  ASSERT_TRUE(requests);
  std::vector<std::string> keyQueries;
  for (const auto& q : *requests) {
    if (q.path == "/v1/build/signing-key") keyQueries.push_back(q.query);
  }
  // Exactly one signing-key request is made, and it is for the requested type only.
  ASSERT_EQ(keyQueries.size(), 1u);
  EXPECT_TRUE(contains(keyQueries[0], "type=debug")) << keyQueries[0];
  EXPECT_EQ(read("signing-keys/310027_debug.p7b"), box.dir().read("data/harmonyos/310027_debug.p7b"));
  // Only the debug profile was fetched, so no release profile is in the project.
  EXPECT_FALSE(base::pathExists(project() + "/signing-keys/310027_release.p7b"));

  // VELTO_DATA_DIR stands in for --data-dir; a key type other than the three is refused in either case.
  auto fromEnv = velto({"harmonyos", "setup", "--distro", "official_harmony"}, {{"VELTO_DATA_DIR", data()}});
  ASSERT_EQ(fromEnv.status, 0) << fromEnv.err;
  EXPECT_TRUE(contains(fromEnv.out, "Velto CLI is using the following directory for data: " + data() + "\n"));
  // The two errors differ. Without a data folder the type is refused as invalid; with one it is
  // refused as unknown.
  EXPECT_EQ(velto({"harmonyos", "setup", "--distro", "official_harmony", "--signing-key", "qa"}).err,
            "Error: invalid signing key type: \"qa\"\n");
  EXPECT_EQ(setup("official_harmony", {}).status, 0);
  EXPECT_EQ(
      velto({"harmonyos", "setup", "--distro", "official_harmony", "--data-dir", data(), "--signing-key", "qa"}).err,
      "Error: unknown signing key type: \"qa\"\n");
}

TEST_F(HarmonyOSProject, BuildsAndSignsAppsAndHaps) {
  struct Case {
    std::vector<std::string> flags;
    std::string format, mode, keyType, extension;
    std::string assemble, unsignedPackage;
  };
  // --build-mode foo falls back to debug, as the third case shows. hap builds use module mode and
  // the entry module's output path, while app builds use project mode.
  const Case cases[] = {
      {{},
       "app",
       "release",
       "release",
       ".app",
       "assembleApp --mode project -p product=default -p buildMode=release --no-daemon",
       "./build/outputs/default/work-default-unsigned.app"},
      {{"--build-mode", "debug", "--signing-key", "debug", "--hvigorw-options", "--stacktrace,--analyze=normal"},
       "app",
       "debug",
       "debug",
       ".app",
       "assembleApp --mode project -p product=default -p buildMode=debug --no-daemon --stacktrace --analyze=normal",
       "./build/outputs/default/work-default-unsigned.app"},
      {{"--package-format", "hap", "--build-mode", "foo", "--signing-key", "internal_testing"},
       "hap",
       "debug",
       "internal_testing",
       ".hap",
       "assembleHap --mode module -p product=default -p buildMode=debug --no-daemon",
       "./entry/build/default/outputs/default/entry-default-unsigned.hap"},
      {{"--package-format", "hap"},
       "hap",
       "release",
       "release",
       ".hap",
       "assembleHap --mode module -p product=default -p buildMode=release --no-daemon",
       "./entry/build/default/outputs/default/entry-default-unsigned.hap"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format + " " + c.mode);
    fs::remove(project() + "/harmony-tools.log");
    std::vector<std::string> args = {"--distro", "huawei_appgallery"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto r = build(args);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_FALSE(contains(r.out + r.err, kKeystorePassword)) << "the password is never shown";

    // Packages go to velto-build/<format>/<mode> inside the project.
    fs::path outDir = fs::path(project()) / "velto-build" / c.format / c.mode;
    std::vector<fs::path> packages{fs::directory_iterator(outDir), fs::directory_iterator()};
    // Exactly one package is allowed; the folder is removed at the end of each case so the next
    // case finds only its own.
    ASSERT_EQ(packages.size(), 1u);
    std::string name = packages[0].filename().string();
    // The name is a fixed number prefix, a date and time joined with dashes and underscores, the
    // build mode, and the extension of the format.
    std::regex pattern("310027_\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d_" + c.mode + "\\" + c.extension);
    EXPECT_TRUE(std::regex_match(name, pattern)) << name;
    std::string outFile = "./velto-build/" + c.format + "/" + c.mode + "/" + name;
    // Only the debug key type uses the debug certificate; release and internal_testing both use
    // the release certificate.
    std::string signArgs = "sign-app -keyAlias demo_" + c.keyType +
                           " -signAlg SHA256withECDSA -mode localSign -appCertFile ./signing-keys/ostrel_" +
                           (c.keyType == "debug" ? "debug" : "release") + ".cer -profileFile ./signing-keys/310027_" +
                           c.keyType + ".p7b -inFile " + c.unsignedPackage + " -keystoreFile " + kKeystore +
                           " -outFile " + outFile;
    EXPECT_EQ(toolRuns(), "hvigorw -v\nohpm install\nhvigorw clean\nhvigorw " + c.assemble + "\nhap-sign-tool " +
                              signArgs + " -keyPwd " + kKeystorePassword + " -keystorePwd " + kKeystorePassword +
                              " -signCode 1\n");
    std::string tools = VELTO_HARMONYOS_TOOLS;
    EXPECT_TRUE(contains(r.out, "[" + tools + "/command-line-tools/bin/hvigorw clean]\nbuild " + c.format +
                                    " for distro: `huawei_appgallery`\nRunning assemble" +
                                    (c.format == "hap" ? "Hap" : "App") + "...\n[" + tools +
                                    "/command-line-tools/bin/hvigorw " + c.assemble +
                                    "]\nSigning output...\n[java -jar " + tools +
                                    "/command-line-tools/sdk/default/openharmony/toolchains/lib/hap-sign-tool.jar " +
                                    signArgs + " -keyPwd ****** -keystorePwd ****** -signCode 1]\n"))
        << r.out;
    EXPECT_TRUE(r.out.ends_with("Build and signing for " + c.format + " completed successfully.\n")) << r.out;
    std::string package = *base::readFile(packages[0].string());
    std::string task = c.format == "hap" ? "assembleHap" : "assembleApp";
    EXPECT_TRUE(package.starts_with("unsigned " + task + " of huawei_appgallery (" + c.mode + ")\nsigned by demo_" +
                                    c.keyType + " with SHA256withECDSA: "))
        << package;
    fs::remove_all(fs::path(project()) / "velto-build");
  }
}

TEST_F(HarmonyOSProject, BadInputGetsAClearErrorAndLosesNothing) {
  struct Case {
    std::string name;
    std::function<void()> prepare;
    std::vector<std::string> args;  // empty: setup of huawei_appgallery
    Env env;
    std::string err;                     // the whole standard error, or its start when it ends in "..."
    std::vector<std::string> untouched;  // files that must keep their content; {"*"}: the whole project
  };
  const std::string app = "AppScope/app.json5";
  const std::string module = "entry/src/main/module.json5";
  const std::string guide =
      "https://developer.huawei.com/consumer/cn/doc/harmonyos-guides/ide-command-line-building-app";
  // Returns a step that edits the distro's distro.json. bundle_id is set at the top level, and
  // every other member inside parameters.
  auto editDistro = [this](const std::string& member, const std::string& value) {
    return [=, this] {
      std::string path = data() + "/harmonyos/huawei_appgallery/distro.json";
      auto json = nlohmann::ordered_json::parse(*base::readFile(path));
      if (member == "bundle_id")
        json[member] = value;
      else
        json["parameters"][member] = value;
      ASSERT_TRUE(base::writeFileAtomic(path, json.dump(2), 0644));
    };
  };
  const std::vector<std::string> buildApp = {"build", "--distro", "huawei_appgallery"};
  const std::vector<Case> cases = {
      {"outside a project",
       [this] { fs::remove_all(project() + "/AppScope"); },
       {},
       {},
       "Error: directory " + project() + "/AppScope/resources does not exist\n",
       {"*"}},
      {"no tools for setup",
       nullptr,
       {},
       {{"COMMANDLINE_TOOL_DIR", std::nullopt}},
       "Error: COMMANDLINE_TOOL_DIR environment variable is not set. Please refer to the official guide to configure "
       "it: " +
           guide + "\n",
       {"*"}},
      {"no tools for build",
       nullptr,
       buildApp,
       {{"COMMANDLINE_TOOL_DIR", std::nullopt}},
       "Error: COMMANDLINE_TOOL_DIR environment variable is not set. Please refer to the official guide to configure "
       "it: " +
           guide + "\n",
       {"*"}},
      {"hvigorw too old",
       nullptr,
       {},
       {{"FAKE_HVIGORW_VERSION", "5.18.4"}},
       "Error: your hvigorw version is 5.18.4, must be greater than or equal to 5.18.5\n",
       {"*"}},
      {"no SDK version",
       editDistro("sdk_harmonyos_version_huawei", ""),
       {},
       {},
       "Error: missing sdk_harmonyos_version_huawei\n",
       {"*"}},
      {"blank bundle ID",
       editDistro("bundle_id", " "),
       {},
       {},
       "Error: the bundle ID of distro huawei_appgallery is empty\n",
       {"*"}},
      {"missing keystore",
       nullptr,
       {"build", "--distro", "huawei_appgallery", "--p12-file", "none.p12"},
       {},
       "Error: failed to read the p12 file: open none.p12: no such file or directory\n",
       {"*"}},
      {"no keystore password",
       nullptr,
       buildApp,
       {{"VELTO_HARMONYOS_P12_PASS", std::nullopt}},
       "Error: the password of the .p12 file is not set: give --p12-pass or set VELTO_HARMONYOS_P12_PASS\n",
       {"*"}},
      {"malformed module.json5",
       [&] { box.dir().write("work/" + module, "{\"module\": {\"abilities\": [}}"); },
       {},
       {},
       "Error: " + module + ": invalid character '}' looking for a value at line 1, column 27\n",
       {module, app}},
      {"comment in build-profile.json5",
       [this] { box.dir().write("work/build-profile.json5", "{\n  /* products */\n  \"app\": {}\n}"); },
       {},
       {},
       "Error: json5 unmarshal error: comments are not supported (line 2, column 3): the file would lose them when it "
       "is written back; remove them and run again\n",
       {"build-profile.json5", app}},
      {"read-only app.json5",
       [&] { ::chmod((project() + "/" + app).c_str(), 0444); },
       {},
       {},
       "Error: failed to write " + app + ": open " + app + ": permission denied\n",
       {app, ".ohpmrc"}},
      {"failing ohpm", nullptr, {}, {{"FAKE_OHPM_FAIL", "1"}}, "...Error: exit status 1\n", {}},
      {"failing hvigorw", nullptr, buildApp, {{"FAKE_HVIGORW_FAIL", "assembleApp"}}, "...Error: exit status 1\n", {}},
      {"failing signing", nullptr, buildApp, {{"VELTO_HARMONYOS_P12_PASS", "wrong"}}, "...Error: exit status 1\n", {}},
  };
  // Each case starts from a fresh copy and a fresh init, so one case's leftovers cannot affect the
  // next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(project());
    fs::copy(kExample, project(), fs::copy_options::recursive);
    // init's status is not checked here; the fixture's SetUp already requires it to succeed.
    box.run({"harmonyos", "init", "--data-dir", data()});
    if (c.prepare) c.prepare();
    Files before = snapshot(project());
    // No args runs setup of the default distro. A first word of build goes through build(), which
    // adds the data folder, keystore and password. Anything else is passed to velto unchanged.
    auto r = c.args.empty()
                 ? setup("huawei_appgallery", c.env)
                 : (c.args[0] == "build" ? build({c.args.begin() + 1, c.args.end()}, c.env) : velto(c.args, c.env));
    EXPECT_EQ(r.status, 1) << r.out;
    // A leading ... means only the end of standard error is fixed, as for failing tools whose own
    // output comes first.
    if (c.err.starts_with("...")) {
      EXPECT_TRUE(r.err.ends_with(c.err.substr(3))) << r.err;
    } else {
      EXPECT_EQ(r.err, c.err);
    }
    // This line is printed near the end of a successful setup, so its absence shows that setup
    // stopped at the failure.
    if (c.args.empty()) EXPECT_FALSE(contains(r.out, "appendPermissionsForDomains")) << "no step after a failure";
    Files after = snapshot(project());
    // An empty list, as for the failing tools, leaves the project free to change.
    for (const auto& file : c.untouched) {
      if (file == "*") {
        EXPECT_EQ(after, before) << "the project is untouched";
      } else {
        // operator[] gives an empty string for a missing path, so a file absent both before and
        // after counts as unchanged.
        EXPECT_EQ(after[file], before[file]) << file;
      }
    }
    // A release app folder may exist, but it must be empty after any failed case.
    EXPECT_FALSE(base::pathExists(project() + "/velto-build/app/release") &&
                 !fs::is_empty(project() + "/velto-build/app/release"))
        << "no package from a failed build";
  }
}

}  // namespace
}  // namespace velto::testing
