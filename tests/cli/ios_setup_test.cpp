// `velto ios setup` through the real binary against the devserver: VeltoSDK.json and UOPSDKConfig.json, and with
// --xcode-autoconf the SDK through the download pipeline, the frameworks copied into the project and the project set
// up natively (read back by independent readers), or with VELTO_XCODE_EDITOR=ruby the Ruby runtime downloaded and
// setup.rb run by the stand-in Ruby of the example SDK releases (examples/game/sdk/ruby).
#include <filesystem>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/file.hpp"
#include "core/processer.hpp"
#include "support/archives.hpp"
#include "support/example_game.hpp"
#include "support/text.hpp"
#include "support/xcode_view.hpp"

namespace velto::testing {
namespace {

namespace fs = std::filesystem;
using Env = std::map<std::string, std::optional<std::string>>;

// The example Xcode project in the source tree: copyProject copies it into the sandbox, and
// xcodeProjectView reads the edited copy beside this untouched one.
const fs::path kExampleProject = fs::path(VELTO_SOURCE_DIR) / "examples/ios-project";

// The names in a folder, sorted, without the project lock's file.
std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> out;
  // A missing folder gives an empty list instead of letting directory_iterator throw, so a test
  // can compare against an empty expectation when the command created nothing.
  if (!fs::exists(dir)) return out;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename() != ".velto.lock") out.push_back(e.path().filename().string());
  // directory_iterator gives no fixed order, so sorting is what lets the result be compared with a
  // literal vector.
  std::sort(out.begin(), out.end());
  return out;
}

// Each test gets the sandboxed binary (box) and the devserver (server) from ExampleGameTest, and
// starts with a velto.yaml whose SDK releases come from that server.
class IOSSetup : public ExampleGameTest {
 protected:
  void SetUp() override {
    ExampleGameTest::SetUp();
    // After a fatal failure in the base setup the sandbox or server may be unusable, so the config
    // is not written.
    if (HasFatalFailure()) return;
    // Most tests use the shared devserver's release folder;
    // ARubyArchiveWithoutRubyFailsAfterItsDownload calls useReleaseUrl again with a server of its
    // own.
    useReleaseUrl(server->url() + "/sdk/releases");
  }
  void useReleaseUrl(const std::string& url) {
    // Rewrites the whole demo profile each time. The endpoint always stays the shared server, so
    // only downloads from sdk-release-url move when the URL changes.
    box.dir().write("velto-home/velto.yaml",
                    std::string("demo:\n  game-id: ") + kExampleGameId + "\n  build-key: " + kExampleBuildKey +
                        "\n  endpoint: " + server->url() + "\n  sdk-release-url: " + url + "\n");
  }
  // env is taken by value so the log variable can be added without changing the caller's map.
  CliResult setup(std::vector<std::string> extra = {}, Env env = {}) {
    std::vector<std::string> args = {"ios", "setup"};
    args.insert(args.end(), extra.begin(), extra.end());
    // emplace leaves an existing key alone, so a caller's own VELTO_STANDIN_RUBY_LOG would win.
    // Every setup run gets the log path, where the Ruby runs record their argv, cwd and
    // environment.
    env.emplace("VELTO_STANDIN_RUBY_LOG", rubyLog());
    return box.run(args, env);
  }
  // A copy of the example Xcode project at work/<relative>.
  void copyProject(const std::string& relative = "") {
    std::error_code ec;
    // With the default empty relative path the project lands directly in work. The error_code
    // overload reports a failed copy through the assertion instead of an exception.
    fs::copy(kExampleProject, fs::path(box.workDir()) / relative, fs::copy_options::recursive, ec);
    // An ASSERT inside a helper returns only from the helper, so the calling test goes on running
    // after a failed copy.
    ASSERT_FALSE(ec) << ec.message();
  }
  // Writes <data>/ios/app_store/distro.json for a distro of the test's own.
  void writeDistro(const std::vector<std::string>& domains, const std::map<std::string, std::string>& parameters) {
    // ordered_json keeps this key order in the dump. bundle_id and icon are empty, and the domains
    // and parameters come from the test.
    nlohmann::ordered_json distro = {{"distro", "app_store"},    {"bundle_id", ""},   {"file_version", "1.0"},
                                     {"cli_version", "2.29.0"},  {"platform", "ios"}, {"domains", domains},
                                     {"parameters", parameters}, {"icon", ""}};
    // The file lands in the sandbox's data folder. Tests pass --data-dir data() so that setup
    // reads this distro.
    box.dir().write("data/ios/app_store/distro.json", distro.dump(2));
  }
  // ruby.log sits in the sandbox folder, outside work, so namesIn of the working folder never
  // lists it.
  std::string rubyLog() const { return box.dir() / "ruby.log"; }
  std::vector<std::string> sdkRequests() const {
    std::vector<std::string> out;
    auto all = server->requests();
    EXPECT_TRUE(all);
    for (const auto& r : *all)
      if (r.path.starts_with("/sdk/")) out.push_back(r.method + " " + r.path);
    return out;
  }
  // Temporary "velto_" folders left in TMPDIR (the sandbox).
  std::vector<std::string> leftTemporaries() const {
    std::vector<std::string> out;
    // The sandbox folder serves as TMPDIR, so any velto_ entry left there is a temporary that a
    // run did not remove.
    for (const auto& name : namesIn(box.dir().path()))
      if (name.starts_with("velto_")) out.push_back(name);
    return out;
  }
};

// The exact domains block of the written VeltoSDK.json, with two-space indentation and a line for
// each entry. Tests expect it right after the distro key.
constexpr const char* kDomainsJson =
    "  \"domains\": [\n    \"applog\",\n    \"douyin\",\n    \"ostrel_account\",\n    \"ostrel_store\",\n"
    "    \"sentry\",\n    \"sign_in_with_apple\",\n    \"upush\",\n    \"weixin\"\n  ],\n";

// The group help must carry the subcommand's description, and the setup help its usage line with
// all four flags in this order.
TEST_F(IOSSetup, HelpListsTheCommandAndItsFlags) {
  auto group = box.run({"ios", "--help"});
  ASSERT_EQ(group.status, 0) << group.err;
  EXPECT_TRUE(contains(group.out, "Setup iOS Project for distro.")) << group.out;
  auto help = box.run({"ios", "setup", "--help"});
  ASSERT_EQ(help.status, 0) << help.err;
  for (const char* text :
       {"velto ios setup [--data-dir <value>] [--xcode-autoconf] [--xcode-project <value>] [--force-download]\n",
        "--xcode-autoconf", "Automatically configure the Xcode project settings, default is false", "--xcode-project",
        "--force-download", "--data-dir"})
    EXPECT_TRUE(contains(help.out, text)) << text << "\n--- in ---\n" << help.out;
}

TEST_F(IOSSetup, WithoutAutoconfTheFilesLandInTheWorkingFolderAndNothingIsDownloaded) {
  auto r = setup();
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string work = box.workDir();
  // The two start lines must be adjacent and in this order, because the search is for the joined
  // text.
  EXPECT_TRUE(contains(r.out, "start setup app_store\nstart setup VeltoSDK.json app_store\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "generated UOPSDKConfig.json, filePath = " + work + "/UOPSDKConfig.json\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "finished VeltoSDK.json setup for app_store, filepath=" + work + "/VeltoSDK.json\n"))
      << r.out;
  // Exactly these two files, so nothing else is written into the working folder without autoconf.
  EXPECT_EQ(namesIn(work), (std::vector<std::string>{"UOPSDKConfig.json", "VeltoSDK.json"}));

  // The domains without "sdk" and "game"; the parameters as the server gave them (no debug-mode default).
  std::string config = box.dir().read("work/VeltoSDK.json");
  // starts_with pins the key order: distro first, then the domains block.
  EXPECT_TRUE(config.starts_with(std::string("{\n  \"distro\": \"app_store\",\n") + kDomainsJson)) << config;
  EXPECT_FALSE(contains(config, "douyin_debug_mode")) << config;
  EXPECT_TRUE(contains(config, "    \"douyin_ug_distro_allowlist\": \"app_store, app_store_cn\",\n")) << config;
  // The JSON is written with no trailing newline.
  EXPECT_FALSE(config.ends_with("\n"));
  EXPECT_EQ(box.dir().read("work/UOPSDKConfig.json"),
            "{\n  \"app_id\": \"dy8c2e4a6f\",\n  \"osdk_type\": \"game\",\n  \"debug_mode\": false\n}");
  EXPECT_EQ(fileMode(work + "/VeltoSDK.json"), 0644);

  // No SDK request, and neither the ruby nor the sdk cache under the home, proves that nothing was
  // downloaded.
  EXPECT_EQ(sdkRequests(), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(box.home() + "/ruby"));
  EXPECT_FALSE(fs::exists(box.home() + "/sdk"));
  EXPECT_EQ(leftTemporaries(), std::vector<std::string>{}) << "the fetched build data must go";
}

TEST_F(IOSSetup, TheDistrosDomainsDecideTheFiles) {
  struct Case {
    std::string name;
    std::vector<std::string> domains;
    std::map<std::string, std::string> parameters;
    std::vector<std::string> files;
    std::string uopConfig;  // empty: none
  };
  // The first case has no douyin domain and so no UOPSDKConfig.json. The second puts JSON-special
  // characters in the app id: only the double quote is escaped, and "True" reads as debug_mode
  // true.
  for (const auto& c : std::vector<Case>{
           {"without douyin", {"sdk", "game", "weixin"}, {{"weixin_app_id", "wx1"}}, {"VeltoSDK.json"}, ""},
           {"douyin in debug mode",
            {"sdk", "game", "douyin"},
            {{"douyin_app_id", "a+b<c>&'d\""}, {"douyin_debug_mode", "True"}},
            {"UOPSDKConfig.json", "VeltoSDK.json"},
            "{\n  \"app_id\": \"a+b<c>&'d\\\"\",\n  \"osdk_type\": \"\",\n  \"debug_mode\": true\n}"},
       }) {
    SCOPED_TRACE(c.name);
    // The working folder is emptied for each case so that the files of an earlier case do not
    // count.
    fs::remove_all(box.workDir());
    fs::create_directories(box.workDir());
    writeDistro(c.domains, c.parameters);
    auto r = setup({"--data-dir", data()});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(namesIn(box.workDir()), c.files);
    auto config = nlohmann::json::parse(box.dir().read("work/VeltoSDK.json"));
    // begin() + 2 drops the first two domains, which every case lists as sdk and game, in that
    // order.
    EXPECT_EQ(config["domains"], nlohmann::json(std::vector<std::string>(c.domains.begin() + 2, c.domains.end())));
    // The parameters must come back unchanged, with no default such as douyin_debug_mode added.
    EXPECT_EQ(config["parameters"], nlohmann::json(c.parameters));
    if (!c.uopConfig.empty()) EXPECT_EQ(box.dir().read("work/UOPSDKConfig.json"), c.uopConfig);
  }
}

// Selects the Ruby editor. The tests without it run the native editor.
const Env kRuby = {{"VELTO_XCODE_EDITOR", "ruby"}};

TEST_F(IOSSetup, AutoconfSetsUpTheProjectNativelyWithoutRuby) {
  copyProject("ios");
  // `ios init` fills the data folder, icon included. The requests are cleared afterwards so that
  // sdkRequests counts only what setup fetches.
  auto init = box.run({"ios", "init", "--data-dir", data()});
  ASSERT_EQ(init.status, 0) << init.out << init.err;
  ASSERT_TRUE(server->clearRequests());

  // A data folder relative to the working folder: the icon is found all the same.
  auto r = setup({"--data-dir", "../data", "--xcode-autoconf", "--xcode-project", "ios"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string project = box.workDir() + "/ios";
  std::size_t at = 0;
  // Each line is searched for from the end of the previous match, so the loop checks both presence
  // and order.
  for (const std::string& line :
       std::vector<std::string>{"Starting assembler...\n", "Starting SDK installation...\n", "Start setup.rb...\n",
                                "Project path: " + project + "/Unity-iPhone.xcodeproj\n",
                                "Frameworks and Bundles added\n", "Associated Domains added\n", "Info.plist modified\n",
                                "AppIcon assembled into " + project + "/Images.xcassets/AppIcon.appiconset\n",
                                "Xcode project saved\n", "All executed successfully\n"}) {
    auto found = r.out.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << "\n--- in order in ---\n" << r.out;
    at = found + line.size();
  }
  EXPECT_FALSE(contains(r.out, "Ruby")) << r.out;
  // Any SDK request must be for version 4.6.2. The loop passes trivially if nothing was requested.
  for (const auto& request : sdkRequests()) EXPECT_TRUE(contains(request, "/velto-sdk-ios/4.6.2/")) << request;
  EXPECT_FALSE(fs::exists(box.home() + "/ruby"));
  EXPECT_FALSE(fs::exists(rubyLog()));
  EXPECT_EQ(leftTemporaries(), std::vector<std::string>{});

  // The view reads the edited project alongside the example original, and its errors array must
  // stay empty.
  const nlohmann::json view =
      xcodeProjectView(project + "/Unity-iPhone.xcodeproj", (kExampleProject / "Unity-iPhone.xcodeproj").string());
  ASSERT_TRUE(view.is_object());
  EXPECT_EQ(view["errors"], nlohmann::json::array()) << view["errors"].dump(1);
  // Each entry of a build phase is the file name followed by its attributes, separated by a space.
  const auto& embedded = view["targets"]["Unity-iPhone"]["phases"]["Embed Frameworks"];
  EXPECT_TRUE(std::find(embedded.begin(), embedded.end(),
                        "VeltoSDKWeixin.xcframework CodeSignOnCopy,RemoveHeadersOnCopy") != embedded.end())
      << embedded.dump();
  // The app icon in the asset catalog is the data folder's icon, byte for byte.
  EXPECT_EQ(box.dir().read("work/ios/Images.xcassets/AppIcon.appiconset/AppIcon.png"),
            box.dir().read("data/ios/app_store/game_icon.png"));
  // The example distro's link has a host: its entry is what `ios check` E14 looks for.
  EXPECT_TRUE(plistView(project + "/Unity-iPhone.entitlements")["com.apple.developer.associated-domains"].is_array());

  // A second run downloads nothing and changes no byte of the project.
  const auto first = treeContents(project);
  ASSERT_TRUE(server->clearRequests());
  auto again = setup({"--data-dir", "../data", "--xcode-autoconf", "--xcode-project", "ios"});
  ASSERT_EQ(again.status, 0) << again.out << again.err;
  EXPECT_EQ(sdkRequests(), std::vector<std::string>{});
  EXPECT_EQ(treeContents(project), first);
}

// setup locks the Xcode project folder, not the working folder. With VELTO_NO_WAIT set, a held
// lock makes the run end with status 1 and the message below.
TEST_F(IOSSetup, TheLockIsTheXcodeProjectFolders) {
  copyProject("ios");
  writeDistro({"sdk", "game", "weixin"}, {{"sdk_ios_version", "4.6.2"}, {"weixin_app_id", "wx1"}});
  const std::vector<std::string> args = {"--data-dir", data(), "--xcode-autoconf", "--xcode-project", "ios"};
  {
    // Another run in the working folder does not hold this setup up.
    auto working = core::LockProject(box.workDir());
    ASSERT_TRUE(working) << working.error().message();
    auto r = setup(args, {{"VELTO_NO_WAIT", "1"}});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
  }
  // Taken on work/ios, the folder that --xcode-project names.
  auto project = core::LockProject(box.workDir() + "/ios");
  ASSERT_TRUE(project) << project.error().message();
  auto r = setup(args, {{"VELTO_NO_WAIT", "1"}});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_TRUE(contains(r.err, "another velto run is working in " + box.workDir() + "/ios")) << r.err;
}

TEST_F(IOSSetup, AnUnknownEditorIsRefused) {
  copyProject();
  writeDistro({"sdk", "game"}, {{"sdk_ios_version", "4.6.2"}});
  // A project copied straight into work needs no --xcode-project. The editor name is rejected with
  // the full message on standard error.
  auto r = setup({"--data-dir", data(), "--xcode-autoconf"}, {{"VELTO_XCODE_EDITOR", "xcodeproj"}});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_EQ(r.err,
            "Error: assemble sdk failed: invalid VELTO_XCODE_EDITOR \"xcodeproj\": use \"native\" or \"ruby\"\n");
}

TEST_F(IOSSetup, TheRubyEditorCopiesTheSdkAndRunsTheScriptOnTheProject) {
  copyProject("ios");
  auto init = box.run({"ios", "init", "--data-dir", data()});
  ASSERT_EQ(init.status, 0) << init.out << init.err;

  auto r = setup({"--data-dir", data(), "--xcode-autoconf", "--xcode-project", "ios"}, kRuby);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string project = box.workDir() + "/ios";
  // The private Ruby runtime lives under the home, in a folder named for version 3.2.9.
  const std::string rubyBin = box.home() + "/ruby/3.2.9/bin";
  std::size_t at = 0;
  for (const std::string& line : std::vector<std::string>{
           "finished VeltoSDK.json setup for app_store, filepath=" + project + "/VeltoSDK/VeltoSDK.json\n",
           "Starting assembler...\n", "Starting Ruby installation...\n", "Starting SDK installation...\n",
           "Installing Ruby dependencies...\n", "Execute setup.rb...\n", "All executed successfully\n"}) {
    auto found = r.out.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << "\n--- in order in ---\n" << r.out;
    at = found + line.size();
  }
  // The run's output must include "Syntax OK", the line the Ruby run prints after checking
  // setup.rb.
  EXPECT_TRUE(contains(r.out, "Syntax OK\n")) << "the stand-in checks setup.rb with the system's Ruby";

  // The main framework, the entries of the distro's domains (applog and ostrel_store have none) and the Douyin UG
  // module, whose allow-list names app_store; the packer's files beside them.
  EXPECT_EQ(namesIn(project + "/VeltoSDK"),
            (std::vector<std::string>{"UOPSDKConfig.json", "VeltoSDK.json", "VeltoSDK.xcframework", "VeltoSDKDouyin",
                                      "VeltoSDKDouyinUG", "VeltoSDKOstrelAccount.xcframework", "VeltoSDKSentry",
                                      "VeltoSDKSignInWithApple.xcframework", "VeltoSDKUPush.xcframework",
                                      "VeltoSDKWeixin.xcframework"}));
  EXPECT_EQ(namesIn(project + "/VeltoSDK/VeltoSDKDouyin"),
            (std::vector<std::string>{"DouyinOpenPlatformSDK.xcframework", "DouyinResources.bundle",
                                      "LightGameSDK.framework"}));
  EXPECT_TRUE(fs::exists(project + "/VeltoSDK/VeltoSDK.xcframework/ios-arm64/VeltoSDK.framework/VeltoSDK"));
  // With autoconf VeltoSDK.json goes to the project's VeltoSDK folder, never to the working
  // folder.
  EXPECT_FALSE(fs::exists(box.workDir() + "/VeltoSDK.json")) << "with autoconf nothing lands in the working folder";

  // Both Ruby runs: the private runtime with its bundle launcher, in a temporary folder that holds Gemfile and
  // setup.rb and is gone afterwards, with the Ruby environment; setup.rb got the absolute project path.
  const std::string log = box.dir().read("ruby.log");
  EXPECT_TRUE(contains(log, "argv: " + rubyBin + "/bundle install\n")) << log;
  EXPECT_TRUE(contains(log, "argv: " + rubyBin + "/bundle exec ./setup.rb\n")) << log;
  // Only the prefix is known, because the temporary folder's name continues past velto_.
  // leftTemporaries later shows that it was removed.
  EXPECT_TRUE(contains(log, "cwd: " + box.dir().path() + "/velto_")) << log;
  EXPECT_TRUE(contains(log, "PATH=" + rubyBin + ":")) << log;
  // GEM_HOME, GEM_PATH and BUNDLE_PATH must each point at the gems folder in the home.
  for (const char* variable : {"GEM_HOME", "GEM_PATH", "BUNDLE_PATH"})
    EXPECT_TRUE(contains(log, std::string(variable) + "=" + box.home() + "/gems\n")) << log;
  EXPECT_TRUE(contains(log, "project_path = \"" + project + "/Unity-iPhone.xcodeproj\"\n")) << log;
  EXPECT_TRUE(contains(log, "project_dir = \"" + project + "\"\n")) << log;
  EXPECT_TRUE(contains(log, "game_id = \"310027\"\n")) << log;
  EXPECT_TRUE(contains(log, "icon_path = \"" + data() + "/ios/app_store/game_icon.png\"\n")) << log;
  // The Douyin step's default "false" reaches setup.rb even though the distro's parameters lack
  // it.
  EXPECT_TRUE(contains(log, "\"douyin_debug_mode\" => \"false\",\n")) << "the Douyin step's default reaches the script";
  EXPECT_EQ(leftTemporaries(), std::vector<std::string>{});

  // A second run finds both caches complete and downloads nothing.
  ASSERT_TRUE(server->clearRequests());
  // Both the Ruby and the SDK caches are complete after the first run, so no /sdk/ request is
  // made.
  auto again = setup({"--data-dir", data(), "--xcode-autoconf", "--xcode-project", "ios"}, kRuby);
  ASSERT_EQ(again.status, 0) << again.out << again.err;
  EXPECT_EQ(sdkRequests(), std::vector<std::string>{});

  // --force-download fetches the SDK again, not the Ruby runtime.
  auto forced = setup({"--data-dir", data(), "--xcode-autoconf", "--xcode-project", "ios", "--force-download"}, kRuby);
  ASSERT_EQ(forced.status, 0) << forced.out << forced.err;
  EXPECT_TRUE(contains(forced.out, "Force download enabled, cleaning cached SDK artifacts...\n")) << forced.out;
  // Every request must be for the 4.6.2 SDK, which excludes a Ruby download. The next check rules
  // out the loop passing on an empty list.
  for (const auto& request : sdkRequests()) EXPECT_TRUE(request.find("/velto-sdk-ios/4.6.2/") != std::string::npos);
  EXPECT_FALSE(sdkRequests().empty());
}

TEST_F(IOSSetup, AutoconfWithoutAProjectFlagUsesTheWorkingFolder) {
  copyProject();
  writeDistro({"sdk", "game", "weixin"}, {{"sdk_ios_version", "4.6.2"}, {"weixin_app_id", "wx1"}});
  auto r = setup({"--data-dir", data(), "--xcode-autoconf"}, kRuby);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // Without --xcode-project the VeltoSDK folder lands in the working folder, and the script gets
  // that folder's .xcodeproj.
  EXPECT_EQ(namesIn(box.workDir() + "/VeltoSDK"),
            (std::vector<std::string>{"VeltoSDK.json", "VeltoSDK.xcframework", "VeltoSDKWeixin.xcframework"}));
  EXPECT_TRUE(
      contains(box.dir().read("ruby.log"), "project_path = \"" + box.workDir() + "/Unity-iPhone.xcodeproj\"\n"));
}

TEST_F(IOSSetup, FailuresEndWithAClearErrorAndRemoveTheWorkingFolder) {
  struct Case {
    std::string name;
    std::vector<std::string> domains;  // empty: the example distro from the server
    std::map<std::string, std::string> parameters;
    Env env;
    bool withProject;
    std::string error;
    // True when VeltoSDK.json is written before the assembler fails. The project-less cases set it
    // to false.
    bool packerRan = true;  // VeltoSDK.json written before the assembler failed
  };
  const std::map<std::string, std::string> version = {{"sdk_ios_version", "4.6.2"}};
  // Cases with empty domains pass no --data-dir, so setup uses the example distro from the server.
  for (const auto& c : std::vector<Case>{
           {"bundle install fails",
            {},
            {},
            {{"VELTO_STANDIN_RUBY_FAIL", "install"}, {"VELTO_XCODE_EDITOR", "ruby"}},
            true,
            "Error: assemble sdk failed: bundle install failed: exit status 7\n"},
           {"setup.rb fails",
            {},
            {},
            {{"VELTO_STANDIN_RUBY_FAIL", "exec"}, {"VELTO_XCODE_EDITOR", "ruby"}},
            true,
            "Error: assemble sdk failed: execute setup.rb failed: exit status 7\n"},
           {"no Xcode project",
            {},
            {},
            {},
            false,
            "Error: the .xcodeproj file was not found in " + box.workDir() + "/ios\n",
            false},
           {"no Xcode project, Ruby editor",
            {},
            {},
            kRuby,
            false,
            "Error: the .xcodeproj file was not found in " + box.workDir() + "/ios\n",
            false},
           {"a domain's framework missing from the SDK",
            {"sdk", "game", "weixin", "qq"},
            version,
            {},
            true,
            "Error: assemble sdk failed: copy SDK to VeltoSDK failed: the SDK 4.6.2 has no VeltoSDKQQ.xcframework "
            "for the domain qq: lstat " +
                box.home() + "/sdk/ios/4.6.2/VeltoSDKQQ.xcframework: no such file or directory\n"},
           {"no SDK version",
            {"sdk", "game", "weixin"},
            {},
            {},
            true,
            "Error: sdk_ios_version parameter is missing for distro app_store\n"},
           {"an SDK version the server lacks",
            {"sdk", "game"},
            {{"sdk_ios_version", "9.9.9"}},
            {},
            true,
            "Error: assemble sdk failed: sdk download failed: remote file not found or not accessible: " +
                server->url() + "/sdk/releases/velto-sdk-ios/9.9.9/velto-sdk-ios_9.9.9.zip (status=404 Not Found)\n"},
       }) {
    SCOPED_TRACE(c.name);
    fs::remove_all(box.workDir());
    // The ios folder exists even without a project, so the not-found error names that folder.
    fs::create_directories(box.workDir() + "/ios");
    if (c.withProject) copyProject("ios");
    // Every case runs with autoconf and an --xcode-project of ios.
    std::vector<std::string> args = {"--xcode-autoconf", "--xcode-project", "ios"};
    if (!c.domains.empty()) {
      writeDistro(c.domains, c.parameters);
      args.insert(args.end(), {"--data-dir", data()});
    }
    ASSERT_TRUE(server->clearRequests());
    auto r = setup(args, c.env);
    EXPECT_EQ(r.status, 1) << r.out;
    // Only the text from the last "Error: " on is compared, so earlier lines on standard error do
    // not matter.
    EXPECT_EQ(r.err.substr(r.err.rfind("Error: ")), c.error) << r.err;
    // VeltoSDK.json exists exactly when packerRan is true.
    EXPECT_EQ(fs::exists(box.workDir() + "/ios/VeltoSDK/VeltoSDK.json"), c.packerRan);
    if (!c.packerRan) {
      // A missing project is found before anything is downloaded.
      EXPECT_EQ(sdkRequests(), std::vector<std::string>{}) << "nothing is downloaded first";
    }
    EXPECT_EQ(leftTemporaries(), std::vector<std::string>{});
  }
}

TEST_F(IOSSetup, ARubyArchiveWithoutRubyFailsAfterItsDownload) {
  // A release folder of our own whose Ruby archive holds only the bundle launcher.
  ScratchDir releases;
  // The folder below the scratch dir that the own server publishes as its Ruby release folder for
  // 3.2.9.
  const std::string rubyDir = releases / "releases/ruby/3.2.9";
  fs::create_directories(rubyDir);
  std::vector<std::string> names;
  // An archive is written for each of these four host names, so the run finds one whatever host it
  // is on.
  for (const char* host : {"darwin_amd64", "darwin_arm64", "linux_amd64", "linux_arm64"}) {
    names.push_back(std::string("ruby_3.2.9_") + host + ".tar.gz");
    // Each archive holds only an executable bundle script, mode 0755, and no ruby binary.
    writeTarGz(rubyDir + "/" + names.back(),
               {{"ruby-3.2.9/bin/bundle", "#!/bin/sh\n", ArchiveEntry::Kind::File, 0755}});
  }
  // The checksums match the archives, so the download succeeds and the failure comes only from the
  // missing binary.
  writeSha256Sums(rubyDir, names);
  // The example SDK releases are copied in so that the SDK download of 4.6.2 also succeeds from
  // this server.
  fs::copy(exampleSdkDir() / "releases/velto-sdk-ios", releases / "releases/velto-sdk-ios",
           fs::copy_options::recursive);
  DevServerOptions options;
  options.sdkDir = releases.path();
  auto own = DevServer::start(options);
  ASSERT_TRUE(own) << own.error().message();
  // Only the release URL moves to the own server; the build server endpoint stays the shared one.
  useReleaseUrl(own->url() + "/sdk/releases");
  copyProject("ios");
  writeDistro({"sdk", "game"}, {{"sdk_ios_version", "4.6.2"}});

  auto r = setup({"--data-dir", data(), "--xcode-autoconf", "--xcode-project", "ios"}, kRuby);
  EXPECT_EQ(r.status, 1) << r.out;
  // After the download the run fails, naming the ruby path it expected below the home's 3.2.9
  // runtime.
  EXPECT_EQ(r.err, "Error: assemble sdk failed: ruby is not installed and is missing: " + box.home() +
                       "/ruby/3.2.9/bin/ruby\n");
}

}  // namespace
}  // namespace velto::testing
