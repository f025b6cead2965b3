// `velto webgl setup` through the real binary against the devserver: the SDK download pipeline with its cache, the
// copied scripts, VeltoSDK.json, the import script and game.js.
#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "base/file.hpp"
#include "core/sdk_download/state.hpp"
#include "support/archives.hpp"
#include "support/example_game.hpp"
#include "support/text.hpp"

namespace velto::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using sdk_download::Step;
using sdk_download::StepStatus;

// Version 1.8.0 archive under the release base served by the dev server; the second distro's debug
// version lives under a different base.
constexpr const char* kArchivePath = "/sdk/releases/velto-sdk-webgl/1.8.0/velto-sdk-webgl_1.8.0.zip";
constexpr const char* kSumsPath = "/sdk/releases/velto-sdk-webgl/1.8.0/SHA256SUMS";

// Unlike filesBelow in platform_data_test, folders are listed too, and a missing folder gives an
// empty list instead of throwing.
std::vector<std::string> filesBelow(const std::string& dir) {
  std::vector<std::string> out;
  if (!fs::exists(dir)) return out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) out.push_back(fs::relative(e.path(), dir).string());
  std::sort(out.begin(), out.end());
  return out;
}

// Each test starts with a one-line game.js in the project folder at mode 0755. This lets tests
// check that injection keeps both the original content and the mode.
class WebGLSetup : public ExampleGameTest {
 protected:
  void SetUp() override {
    ExampleGameTest::SetUp();
    // A failed base SetUp leaves no sandbox to write into, so the rest is skipped.
    if (HasFatalFailure()) return;
    box.dir().write("work/game.js", kGame);
    ASSERT_EQ(::chmod(project("game.js").c_str(), 0755), 0);
  }

  // The release and debug bases pointing at the devserver's SDK folder.
  std::map<std::string, std::optional<std::string>> env() const {
    // Both SDK bases point at the dev server. setup passes them to every run; runs made through
    // box.run directly pass env() themselves.
    return {{"VELTO_DEFAULT_SDK_RELEASE_URL", server->url() + "/sdk/releases"},
            {"VELTO_WEBGL_DEBUG_URL", server->url() + "/sdk/debug"}};
  }
  CliResult setup(const std::string& distro, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"webgl", "setup", "--distro", distro};
    args.insert(args.end(), extra.begin(), extra.end());
    return box.run(args, env());
  }
  std::string project(const std::string& relative) const { return box.workDir() + "/" + relative; }
  // The shared SDK cache below velto home. With no argument it names the folder itself, with a
  // trailing slash.
  std::string cache(const std::string& relative = "") const { return box.home() + "/sdk/webgl/" + relative; }
  // A state file that fails to decode fails the expectation and yields an empty StateJson, so the
  // caller's comparisons fail instead of crashing.
  sdk_download::StateJson state() const {
    auto s = sdk_download::DecodeState(box.dir().read("velto-home/sdk/webgl/state.json"));
    EXPECT_TRUE(s);
    return s.value_or(sdk_download::StateJson{});
  }
  // The recorded requests for a path, by method and Range header.
  std::vector<std::string> requestsFor(const std::string& path) const {
    std::vector<std::string> out;
    auto all = server->requests();
    EXPECT_TRUE(all);
    for (const auto& r : *all)
      if (r.path == path) out.push_back(r.method + (r.range.empty() ? "" : " " + r.range));
    return out;
  }
  // Leaves a partial archive in the cache, as a download that broke off after `bytes` bytes does.
  void breakOffDownloadAfter(int bytes) {
    // `times` 1 truncates only the next GET of the archive, so a later run gets the whole file.
    ASSERT_TRUE(server->addFault({{"path", kArchivePath}, {"method", "GET"}, {"truncate", bytes}, {"times", 1}}));
    auto r = setup("minigame_weixin");
    ASSERT_EQ(r.status, 1) << r.out;
    // The cached partial archive is exactly `bytes` long, which is where a continuation has to
    // start.
    ASSERT_EQ(fs::file_size(cache("velto-sdk-webgl_1.8.0.zip")), static_cast<uintmax_t>(bytes));
    // Clearing the requests makes requestsFor see only the runs that follow.
    ASSERT_TRUE(server->clearRequests());
  }

  static constexpr const char* kGame = "GameGlobal.main();\n";
};

TEST_F(WebGLSetup, WritesTheDistrosFilesAndCachesTheSdk) {
  auto r = setup("minigame_weixin");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // Standard error here is a pipe, not a terminal; ATerminalShowsTheDownloadsProgress covers the
  // terminal case.
  EXPECT_EQ(r.err, "") << "no progress line when standard error is not a terminal";
  const std::string work = box.workDir();
  // Each line is looked for on its own with contains, so only its presence is checked, not the
  // order between lines.
  for (const std::string& line : std::vector<std::string>{
           "start setup minigame_weixin\n", "Starting WebGL SDK installation...\n",
           "Deleted archive file: " + cache("velto-sdk-webgl_1.8.0.zip") + "\n",
           "Copied veltosdk.ge.mg.wx.js for domain gravity_engine\nCopied veltosdk.weixin.js for domain "
           "minigame_weixin\n"
           "Copied veltosdk.sentry.js for domain sentry\nCopied veltosdk.js\n",
           "Successfully updated game.js with the required injection.\n",
           "finished setup for minigame_weixin, json path=" + work + "/veltosdk/VeltoSDK.json, import.js path=" + work +
               "/veltosdk/veltosdk.import.js\n"})
    EXPECT_TRUE(contains(r.out, line)) << line << "\n--- in ---\n" << r.out;

  EXPECT_EQ(filesBelow(project("veltosdk")),
            (std::vector<std::string>{"VeltoSDK.json", "veltosdk.ge.mg.wx.js", "veltosdk.import.js", "veltosdk.js",
                                      "veltosdk.sentry.js", "veltosdk.weixin.js"}));
  // The whole file is compared, so the member order, the domain list and the parameters are all
  // pinned.
  EXPECT_EQ(
      box.dir().read("work/veltosdk/VeltoSDK.json"),
      "{\n  \"distro\": \"minigame_weixin\",\n  \"domains\": [\n    \"gravity_engine\",\n    \"minigame_weixin\",\n"
      "    \"ostrel_account\",\n    \"sentry\"\n  ],\n  \"parameters\": {\n"
      "    \"gravity_engine_minigame_weixin_access_token\": \"ge-wx-demo-token-0001\",\n"
      "    \"gravity_engine_minigame_weixin_enabled\": \"true\",\n"
      "    \"sdk_webgl_version\": \"1.8.0\",\n    \"sentry_dsn\": \"https://public@sentry.ostrel.com/12\",\n"
      "    \"weixin_app_id\": \"wx8c3f0a9d2e5b4f61\"\n  }\n}");
  EXPECT_EQ(box.dir().read("work/veltosdk/veltosdk.import.js"),
            "require('./veltosdk.ge.mg.wx');\nrequire('./veltosdk.weixin');\nrequire('./veltosdk.sentry');\n");
  // The require line is put in front of the old content, which stays unchanged below it.
  EXPECT_EQ(box.dir().read("work/game.js"), std::string("require('./veltosdk/veltosdk.import');\n") + kGame);
  // The rewrite keeps game.js at 0755, while copied scripts are written at 0644.
  EXPECT_EQ(fileMode(project("game.js")), 0755);
  EXPECT_EQ(fileMode(project("veltosdk/veltosdk.js")), 0644);
  EXPECT_TRUE(contains(box.dir().read("work/veltosdk/veltosdk.js"), "version: '1.8.0'"));

  auto recorded = state();
  EXPECT_EQ(recorded.Version, "1.8.0");
  EXPECT_EQ(recorded.Status, sdk_download::PipelineStatus::Finished);
  // All three steps are marked finished, and the archive is gone once extracted, matching the
  // "Deleted archive file" line above.
  EXPECT_TRUE(recorded.IsFinished({Step::Download, Step::Verify, Step::Extract}));
  EXPECT_FALSE(fs::exists(cache("velto-sdk-webgl_1.8.0.zip")));
  // No folder starting with "velto_" may be left in the sandbox root after the run.
  for (const auto& e : fs::directory_iterator(box.dir().path()))
    EXPECT_FALSE(e.path().filename().string().starts_with("velto_")) << "temporary data folder left: " << e.path();

  // The second run finds everything done: no request for the SDK, game.js left as it is.
  ASSERT_TRUE(server->clearRequests());
  auto again = setup("minigame_weixin");
  ASSERT_EQ(again.status, 0) << again.out << again.err;
  auto requests = server->requests();
  ASSERT_TRUE(requests);
  for (const auto& request : *requests) EXPECT_FALSE(request.path.starts_with("/sdk/")) << request.path;
  EXPECT_TRUE(contains(again.out, "game.js already contains the required injection: " + work + "/game.js\n"));
  EXPECT_EQ(box.dir().read("work/game.js"), std::string("require('./veltosdk/veltosdk.import');\n") + kGame);

  // A debug version comes from the debug base (whose list marks the name as binary); scripts of the earlier distro
  // stay in the folder, the import script and the configuration are the new distro's.
  auto douyin = setup("minigame_douyin");
  ASSERT_EQ(douyin.status, 0) << douyin.out << douyin.err;
  EXPECT_EQ(requestsFor("/sdk/debug/velto-sdk-webgl/1.9.0-dev/velto-sdk-webgl_1.9.0-dev.zip"),
            (std::vector<std::string>{"HEAD", "GET"}));
  EXPECT_EQ(box.dir().read("work/veltosdk/veltosdk.import.js"),
            "require('./veltosdk.ge.mg.dy');\nrequire('./veltosdk.douyin');\n");
  auto config = json::parse(box.dir().read("work/veltosdk/VeltoSDK.json"));
  EXPECT_EQ(config["parameters"], (json{{"douyin_app_id", "tt2a4c6e8f0b1d3f57"},
                                        {"gravity_engine_minigame_douyin_access_token", "ge-dy-demo-token-0001"},
                                        {"gravity_engine_minigame_douyin_enabled", "true"},
                                        {"sdk_webgl_version", "1.9.0-dev"}}));
  // Scripts of the earlier distro are not cleaned up; only the import script decides what is
  // loaded.
  EXPECT_TRUE(fs::exists(project("veltosdk/veltosdk.weixin.js")));
  // Both versions stay extracted side by side, while state.json tracks only the latest pipeline.
  EXPECT_TRUE(fs::is_directory(cache("1.8.0")));
  EXPECT_TRUE(fs::is_directory(cache("1.9.0-dev")));
  EXPECT_EQ(state().Version, "1.9.0-dev");
}

TEST_F(WebGLSetup, ABrokenOffDownloadIsContinuedWithARange) {
  // Only the first GET is cut after 700 bytes, so the next run can finish the download.
  ASSERT_TRUE(server->addFault({{"path", kArchivePath}, {"method", "GET"}, {"truncate", 700}, {"times", 1}}));
  auto cut = setup("minigame_weixin");
  ASSERT_EQ(cut.status, 1) << cut.out;
  EXPECT_TRUE(cut.err.starts_with("Error: download WebGL SDK failed: Get \"" + server->url() + kArchivePath + "\": "))
      << cut.err;
  auto recorded = state();
  // The state only shows Download in progress, which is what lets the next run resume instead of
  // starting over.
  EXPECT_EQ(recorded.Steps, (std::map<Step, StepStatus>{{Step::Download, StepStatus::InProgress}}));
  EXPECT_EQ(fs::file_size(cache("velto-sdk-webgl_1.8.0.zip")), 700u);
  // A failed download leaves the project untouched: no veltosdk folder, and game.js unchanged.
  EXPECT_FALSE(fs::exists(project("veltosdk")));
  EXPECT_EQ(box.dir().read("work/game.js"), kGame);

  ASSERT_TRUE(server->clearRequests());
  auto resumed = setup("minigame_weixin");
  ASSERT_EQ(resumed.status, 0) << resumed.out << resumed.err;
  EXPECT_TRUE(contains(resumed.out, "Resuming download " + cache("velto-sdk-webgl_1.8.0.zip") + " (from 700 bytes)\n"))
      << resumed.out;
  // The resumed GET asks only for the missing tail, starting at byte 700.
  EXPECT_EQ(requestsFor(kArchivePath), (std::vector<std::string>{"HEAD", "GET bytes=700-"}));
  EXPECT_TRUE(fs::exists(project("veltosdk/veltosdk.js")));
}

TEST_F(WebGLSetup, ServersThatRefuseTheRangeStillDeliver) {
  struct Case {
    const char* name;
    json fault;
    std::string line;
    std::vector<std::string> requests;
  };
  // First case: the fault matches any method and `times` 2 covers the HEAD and the GET. The full
  // body comes back despite the Range, and the download restarts from zero without a new request.
  // Second case: one 416 makes the client delete the partial file and repeat both requests without
  // a range.
  const std::vector<Case> cases = {
      {"Range ignored",
       {{"path", kArchivePath}, {"ignore_range", true}, {"times", 2}},
       "Server does not support Range, restarting download " + cache("velto-sdk-webgl_1.8.0.zip") + "\n",
       {"HEAD", "GET bytes=300-"}},
      {"416 once",
       {{"path", kArchivePath}, {"method", "GET"}, {"status", 416}, {"times", 1}},
       "Received 416, removing local file and retrying...\n",
       {"HEAD", "GET bytes=300-", "HEAD", "GET"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing the whole cache gives every case the same start: no state and no archive, until
    // breakOffDownloadAfter leaves 300 bytes.
    fs::remove_all(cache());
    breakOffDownloadAfter(300);
    ASSERT_TRUE(server->addFault(c.fault));
    auto r = setup("minigame_weixin");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, c.line)) << r.out;
    EXPECT_EQ(requestsFor(kArchivePath), c.requests);
    EXPECT_TRUE(state().IsFinished({Step::Download, Step::Verify, Step::Extract}));
    // Faults are cleared per case, so the first case's fault cannot affect the second.
    ASSERT_TRUE(server->clearFaults());
  }
}

TEST_F(WebGLSetup, AChecksumMismatchFailsOnceAndTheNextRunDownloadsAgain) {
  const std::string wrong(64, '0');
  // Only the first checksums request returns a wrong digest, so the next run gets the real list.
  ASSERT_TRUE(server->addFault(
      {{"path", kSumsPath}, {"method", "GET"}, {"body", wrong + "  velto-sdk-webgl_1.8.0.zip\n"}, {"times", 1}}));
  auto bad = setup("minigame_weixin");
  ASSERT_EQ(bad.status, 1);
  const std::string real =
      sha256Of((exampleSdkDir() / "releases/velto-sdk-webgl/1.8.0/velto-sdk-webgl_1.8.0.zip").string());
  EXPECT_EQ(bad.err, "Error: download WebGL SDK failed: checksum mismatch: expected " + wrong + ", got " + real + "\n");
  // The mismatched archive is deleted and the state keeps only the failed Verify step. As a result
  // the next run downloads in full, without a Range.
  EXPECT_FALSE(fs::exists(cache("velto-sdk-webgl_1.8.0.zip")));
  EXPECT_EQ(state().Steps, (std::map<Step, StepStatus>{{Step::Verify, StepStatus::Failed}}));
  EXPECT_EQ(state().Status, sdk_download::PipelineStatus::Failed);
  EXPECT_FALSE(fs::exists(project("veltosdk")));

  ASSERT_TRUE(server->clearRequests());
  auto healed = setup("minigame_weixin");
  ASSERT_EQ(healed.status, 0) << healed.out << healed.err;
  EXPECT_EQ(requestsFor(kArchivePath), (std::vector<std::string>{"HEAD", "GET"}));
  EXPECT_TRUE(state().IsFinished({Step::Download, Step::Verify, Step::Extract}));
}

TEST_F(WebGLSetup, ACacheWhoseFilesWentMissingIsFilledAgain) {
  ASSERT_EQ(setup("minigame_weixin").status, 0);
  // The state still says finished, but with the extracted files gone the pipeline runs again. The
  // unrelated other.txt in the cache does not stop it.
  fs::remove_all(cache("1.8.0"));
  box.dir().write("velto-home/sdk/webgl/other.txt", "");
  ASSERT_TRUE(server->clearRequests());
  auto r = setup("minigame_weixin");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(requestsFor(kArchivePath), (std::vector<std::string>{"HEAD", "GET"}));
  EXPECT_TRUE(fs::exists(cache("1.8.0/veltosdk.js")));

  // A torn state file counts as none.
  box.dir().write("velto-home/sdk/webgl/state.json", "{\"version\": \"1.8.0\", \"steps\": {\"downl");
  auto torn = setup("minigame_weixin");
  ASSERT_EQ(torn.status, 0) << torn.out << torn.err;
  EXPECT_TRUE(contains(torn.out, "warning: " + cache("state.json") + " is not a valid state file, starting over\n"));
  EXPECT_TRUE(state().IsFinished({Step::Download, Step::Verify, Step::Extract}));
}

TEST_F(WebGLSetup, TwoProcessesOnOneCacheShareOneDownload) {
  // The first download is held back, so that the second process comes while the first holds the cache.
  ASSERT_TRUE(server->addFault({{"path", kArchivePath}, {"method", "GET"}, {"delay_ms", 1500}, {"times", 1}}));
  // A second sandbox has its own project folder, but VELTO_HOME points at the first sandbox's
  // home, so both share one SDK cache.
  CliSandbox other;
  auto env2 = env();
  env2["VELTO_HOME"] = box.home();
  CliResult first, second;
  // The two runs happen on separate threads so that both processes exist at the same time.
  std::thread a([&] { first = setup("minigame_weixin"); });
  std::thread b([&] { second = other.run({"webgl", "setup", "--distro", "minigame_weixin"}, env2); });
  a.join();
  b.join();
  ASSERT_EQ(first.status, 0) << first.out << first.err;
  ASSERT_EQ(second.status, 0) << second.out << second.err;
  // Only one HEAD and one GET reach the server: the waiting process finds the pipeline finished
  // and downloads nothing.
  EXPECT_EQ(requestsFor(kArchivePath), (std::vector<std::string>{"HEAD", "GET"}));
  // Either process may be the one that waits, so the message is looked for in both outputs
  // together.
  EXPECT_TRUE(contains(first.out + second.out,
                       "waiting for another velto process to finish with " + box.home() + "/sdk/webgl\n"))
      << first.out << "\n---\n"
      << second.out;
  EXPECT_TRUE(fs::exists(project("veltosdk/veltosdk.js")));
  EXPECT_TRUE(fs::exists(other.workDir() + "/veltosdk/veltosdk.js"));
}

// Writes a data folder holding one WebGL distro and returns the folder.
std::string writeDistro(const CliSandbox& box, const std::string& name, const std::vector<std::string>& domains,
                        const json& parameters) {
  // The members are written in the same order that EachPlatformWritesItsOwnFiles checks for a real
  // WebGL distro.json.
  json distro = {{"distro", name},      {"file_version", "1.0"}, {"cli_version", "2.29.0"},
                 {"platform", "webgl"}, {"domains", domains},    {"parameters", parameters}};
  box.dir().write("data/webgl/" + name + "/distro.json", distro.dump(2));
  // The returned folder is shared by every call, so each call adds or replaces one distro below
  // data/webgl.
  return box.dir() / "data";
}

TEST_F(WebGLSetup, ImportScriptGameJsAndParametersFollowTheDistro) {
  // The same parameters are used for every distro. The cases show which of them survive: entries
  // for another distro's Gravity Engine row are dropped only when gravity_engine is among the
  // domains.
  const json ge = {{"sdk_webgl_version", "1.8.0"},
                   {"app", "1"},
                   {"gravity_engine_minigame_weixin_enabled", "true"},
                   {"gravity_engine_minigame_douyin_enabled", "true"}};
  struct Case {
    const char* name;
    std::string distro;
    std::vector<std::string> domains;
    std::function<void()> arrange;
    std::string importScript;
    std::vector<std::string> parameters;  // keys of VeltoSDK.json's parameters
    // The printed line may name the project folder, which differs per sandbox; WORK marks where it
    // goes.
    std::string line;                     // printed; WORK stands for the project folder
    std::string gameJs;                   // afterwards; empty: no game.js
  };
  const std::string injected = std::string("require('./veltosdk/veltosdk.import');\n") + kGame;
  const std::vector<Case> cases = {
      {"no domain with a script: an empty import script replaces the last one",
       "plain",
       {"sdk", "ostrel_account"},
       [&] { box.dir().write("work/veltosdk/veltosdk.import.js", "require('./veltosdk.weixin');\n"); },
       "",
       {"app", "gravity_engine_minigame_douyin_enabled", "gravity_engine_minigame_weixin_enabled", "sdk_webgl_version"},
       "import.js path=WORK/veltosdk/veltosdk.import.js\n",
       injected},
      {"Gravity Engine on a distro without its row",
       "ge_other",
       {"gravity_engine", "sentry"},
       [] {},
       "require('./veltosdk.sentry');\n",
       {"app", "sdk_webgl_version"},
       "Copied veltosdk.js\n",
       injected},
      {"injection further down is recognised",
       "minigame_douyin",
       {"minigame_douyin"},
       [&] { box.dir().write("work/game.js", "// start\nrequire('./veltosdk/veltosdk.import');\n"); },
       "require('./veltosdk.douyin');\n",
       {"app", "gravity_engine_minigame_douyin_enabled", "gravity_engine_minigame_weixin_enabled", "sdk_webgl_version"},
       "game.js already contains the required injection: WORK/game.js\n",
       "// start\nrequire('./veltosdk/veltosdk.import');\n"},
      {"no game.js",
       "plain",
       {"sdk"},
       [&] { fs::remove(project("game.js")); },
       "",
       {"app", "gravity_engine_minigame_douyin_enabled", "gravity_engine_minigame_weixin_enabled", "sdk_webgl_version"},
       "game.js not found in current directory: WORK\n",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // game.js is reset first, so each case's arrange step can then replace, rewrite or delete it.
    box.dir().write("work/game.js", kGame);
    c.arrange();
    auto r = setup(c.distro, {"--data-dir", writeDistro(box, c.distro, c.domains, ge)});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::string line = c.line;
    // Every WORK is replaced, not just the first.
    for (size_t at; (at = line.find("WORK")) != std::string::npos;) line.replace(at, 4, box.workDir());
    EXPECT_TRUE(contains(r.out, line)) << line << "\n--- in ---\n" << r.out;
    EXPECT_EQ(box.dir().read("work/veltosdk/veltosdk.import.js"), c.importScript);
    std::vector<std::string> keys;
    const json config = json::parse(box.dir().read("work/veltosdk/VeltoSDK.json"));
    // nlohmann::json keeps object members sorted by key, which is why the expected key lists are
    // alphabetical.
    for (const auto& [k, v] : config["parameters"].items()) keys.push_back(k);
    EXPECT_EQ(keys, c.parameters);
    if (c.gameJs.empty()) {
      EXPECT_FALSE(fs::exists(project("game.js")));
    } else {
      EXPECT_EQ(box.dir().read("work/game.js"), c.gameJs);
    }
  }

  // A game.js that is a link is changed where it lives.
  box.dir().write("shared/game.js", kGame);
  fs::remove(project("game.js"));
  fs::create_symlink(box.dir() / "shared/game.js", project("game.js"));
  // This reuses the "plain" distro last written by the "no game.js" case.
  ASSERT_EQ(setup("plain", {"--data-dir", box.dir() / "data"}).status, 0);
  EXPECT_TRUE(fs::is_symlink(project("game.js")));
  // The link is kept and its target gets the require line, not a regular file put in the link's
  // place.
  EXPECT_EQ(box.dir().read("shared/game.js"), injected);
}

// Distros and SDK releases made for the failure cases, served by a devserver of their own.
class WebGLSetupFailures : public WebGLSetup {
 protected:
  // The base SetUp has already started a server. It is replaced by one serving these hand-made
  // releases, and the profile is rewritten to reach it.
  void SetUp() override {
    WebGLSetup::SetUp();
    if (HasFatalFailure()) return;
    using Kind = ArchiveEntry::Kind;
    // 1.0.0 is an ordinary release. 6.6.6 holds an entry whose path leaves the extraction folder.
    // 7.7.7 makes veltosdk.js a symbolic link to an absolute path.
    release("1.0.0", {{"veltosdk.js", "base"}, {"veltosdk.weixin.js", "weixin"}});
    release("6.6.6", {{"veltosdk.js", "base"}, {"../evil.js", "evil"}});
    release("7.7.7", {{"veltosdk.js", "/etc/passwd", Kind::SymbolicLink, 0777}, {"veltosdk.weixin.js", "weixin"}});
    // The old server is dropped before the new one starts.
    server.reset();
    auto started = DevServer::start({.sdkDir = sdk.path()});
    ASSERT_TRUE(started) << started.error().message();
    server.emplace(std::move(*started));
    box.writeProfile("demo", kExampleGameId, kExampleBuildKey, server->url());
  }

  void release(const std::string& version, const std::vector<ArchiveEntry>& entries) {
    // The same layout as kArchivePath, so each version sits where the CLI looks for it under the
    // release base.
    const std::string dir = sdk / ("releases/velto-sdk-webgl/" + version);
    const std::string name = "velto-sdk-webgl_" + version + ".zip";
    writeZip(dir + "/" + name, entries);
    writeSha256Sums(dir, {name});
  }
  // A data folder holding one WebGL distro "d" with the domain "minigame_weixin" and these parameters.
  std::string distroWith(const json& parameters) {
    // Every case uses the same distro "d" and only changes the parameters, including
    // sdk_webgl_version.
    return writeDistro(box, "d", {"minigame_weixin", "sdk"}, parameters);
  }

  ScratchDir sdk;
};

TEST_F(WebGLSetupFailures, EachEndsWithAClearErrorAndNoProjectFile) {
  struct Case {
    const char* name;
    json parameters;
    std::string error;      // after "Error: "; SERVER and HOME stand for the server's URL and the velto home
    std::string line = "";  // printed; HOME as above
    std::function<void()> arrange = [] {};
    std::map<std::string, std::optional<std::string>> env = {};
    std::string absent = "";  // a cache file that must be gone afterwards
  };
  const std::string invalid = "a version must be a plain name, without \"/\", \"\\\" or \"..\"";
  const std::vector<Case> cases = {
      {"no version", json::object(), "sdk_webgl_version parameter is missing for distro d"},
      {"version with a slash",
       {{"sdk_webgl_version", "../1.0"}},
       "download WebGL SDK failed: [WebGL SDK] invalid version \"../1.0\": " + invalid},
      {"archive not on the server",
       {{"sdk_webgl_version", "9.9.9"}},
       "download WebGL SDK failed: remote file not found or not accessible: "
       "SERVER/sdk/releases/velto-sdk-webgl/9.9.9/velto-sdk-webgl_9.9.9.zip (status=404 Not Found)"},
      {"entry climbing out",
       {{"sdk_webgl_version", "6.6.6"}},
       "download WebGL SDK failed: failed to extract file ../evil.js: illegal file path: HOME/sdk/webgl/evil.js"},
      {"link entry skipped, so the base script is missing",
       {{"sdk_webgl_version", "7.7.7"}},
       "copy domain files failed: failed to copy base SDK file veltosdk.js: open HOME/sdk/webgl/7.7.7/veltosdk.js: "
       "no such file or directory",
       "warning: skipped symbolic link entry veltosdk.js in HOME/sdk/webgl/velto-sdk-webgl_7.7.7.zip\n"},
      {"archive past its size limit",
       {{"sdk_webgl_version", "1.0.0"}},
       "download WebGL SDK failed: head request failed: Head "
       "\"SERVER/sdk/releases/velto-sdk-webgl/1.0.0/velto-sdk-webgl_1.0.0.zip\": answer of 5000 bytes is larger "
       "than the limit of 4096 bytes",
       "",
       [&] {
         // A part left by an earlier run is not kept for a continuation either.
         box.dir().write("velto-home/sdk/webgl/velto-sdk-webgl_1.0.0.zip", "partial");
         // With VELTO_HTTP_MAX_SDK_BYTES at 4096, the 5000-byte answer is refused at the HEAD
         // request. The `absent` member then checks that the "partial" file written above was
         // deleted.
         ASSERT_TRUE(server->addFault({{"path", "/sdk/releases/velto-sdk-webgl/1.0.0/velto-sdk-webgl_1.0.0.zip"},
                                       {"body_size", 5000},
                                       {"times", 1}}));
       },
       {{"VELTO_HTTP_MAX_SDK_BYTES", "4096"}},
       "velto-sdk-webgl_1.0.0.zip"},
      {"veltosdk is a file",
       {{"sdk_webgl_version", "1.0.0"}},
       "copy domain files failed: failed to create destination directory: mkdir veltosdk: not a directory",
       "",
       [&] { box.dir().write("work/veltosdk", "a file"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A veltosdk folder left by an earlier case would hide whether this one wrote anything.
    fs::remove_all(project("veltosdk"));
    // Clearing the requests lets the "refused before any request" check see only this case's
    // traffic.
    ASSERT_TRUE(server->clearRequests());
    c.arrange();
    auto env = this->env();
    env.insert(c.env.begin(), c.env.end());
    auto r = box.run({"webgl", "setup", "--distro", "d", "--data-dir", distroWith(c.parameters)}, env);
    std::string error = "Error: " + c.error + "\n", line = c.line;
    // Only the first SERVER and HOME in each text are replaced, so an expected text may hold each
    // placeholder at most once.
    for (std::string* text : {&error, &line})
      for (auto [from, to] : {std::pair<std::string, std::string>{"SERVER", server->url()}, {"HOME", box.home()}})
        if (auto at = text->find(from); at != std::string::npos) text->replace(at, from.size(), to);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, error);
    EXPECT_TRUE(contains(r.out, line)) << line << "\n--- in ---\n" << r.out;
    EXPECT_FALSE(fs::exists(project("veltosdk/VeltoSDK.json")));
    if (!c.absent.empty()) EXPECT_FALSE(fs::exists(cache(c.absent)));
    EXPECT_EQ(box.dir().read("work/game.js"), kGame);
    // A missing version and one containing ".." must both be rejected before any network request
    // is made.
    if (!c.parameters.contains("sdk_webgl_version") || c.parameters["sdk_webgl_version"] == "../1.0") {
      EXPECT_TRUE(server->requests()->empty()) << "refused before any request";
    }
  }
  // Neither the climbing entry nor the "../1.0" version may have written outside the cache's own
  // folder.
  EXPECT_FALSE(fs::exists(cache("evil.js")));
  EXPECT_FALSE(fs::exists(box.home() + "/sdk/1.0"));

  // A server that is down, while nothing is cached.
  fs::remove_all(project("veltosdk"));
  // With no cache to fall back on, an unreachable server must fail the run. Passing only the
  // release URL leaves the debug base unset for this run.
  fs::remove_all(cache());
  auto down = box.run({"webgl", "setup", "--distro", "d", "--data-dir", distroWith({{"sdk_webgl_version", "1.0.0"}})},
                      {{"VELTO_DEFAULT_SDK_RELEASE_URL", "http://127.0.0.1:1/releases"}});
  EXPECT_EQ(down.status, 1);
  EXPECT_TRUE(
      down.err.starts_with("Error: download WebGL SDK failed: head request failed: Head "
                           "\"http://127.0.0.1:1/releases/velto-sdk-webgl/1.0.0/velto-sdk-webgl_1.0.0.zip\": "))
      << down.err;
}

// Runs velto with standard error on a terminal and returns what the terminal showed.
std::string runOnTerminal(const CliSandbox& box, const std::vector<std::string>& args,
                          const std::map<std::string, std::string>& env) {
  // openpty gives a terminal pair. The child writes its standard error to one end, and the parent
  // reads what the terminal showed from the other.
  int master = -1, slave = -1;
  if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return "<openpty failed>";
  std::vector<std::string> argv = {VELTO_BIN};
  argv.insert(argv.end(), args.begin(), args.end());
  // The environment is built from scratch, so nothing from the test's own environment reaches the
  // process.
  std::vector<std::string> envp = {"VELTO_HOME=" + box.home(), "HOME=" + box.dir() / "user-home",
                                   "TMPDIR=" + box.dir().path(), "PATH=/usr/bin:/bin"};
  for (const auto& [k, v] : env) envp.push_back(k + "=" + v);
  // execve needs null-terminated arrays of char*. These point into argv and envp, which stay alive
  // until the fork.
  std::vector<char*> a, e;
  for (auto& s : argv) a.push_back(s.data());
  for (auto& s : envp) e.push_back(s.data());
  a.push_back(nullptr);
  e.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    // Standard output goes to /dev/null, so only what standard error printed to the terminal is
    // read back.
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(slave, STDERR_FILENO);
    ::close(master);
    // 126 and 127 set apart a failed chdir and a failed execve in the child.
    if (::chdir(box.workDir().c_str()) != 0) _exit(126);
    ::execve(a[0], a.data(), e.data());
    _exit(127);
  }
  ::close(slave);
  std::string shown;
  char buf[4096];
  // The parent closed its copy of the child's terminal end, so the loop stops at the first read
  // that returns 0 or fails, which on Linux comes once the child has closed it.
  for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0;) shown.append(buf, static_cast<size_t>(n));
  ::close(master);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return shown;
}

TEST_F(WebGLSetup, ATerminalShowsTheDownloadsProgress) {
  auto shown = runOnTerminal(box, {"webgl", "setup", "--distro", "minigame_weixin"},
                             {{"VELTO_DEFAULT_SDK_RELEASE_URL", server->url() + "/sdk/releases"}});
  // The carriage return at the start of the line redraws it in place, and "\x1b[K" clears whatever
  // is left of the old line after the rate.
  EXPECT_TRUE(contains(shown, "\rvelto-sdk-webgl_1.8.0.zip: ")) << shown;
  EXPECT_TRUE(contains(shown, " (100%), ")) << shown;
  EXPECT_TRUE(contains(shown, "/s\x1b[K")) << shown;
  EXPECT_TRUE(fs::exists(project("veltosdk/veltosdk.js")));
}

}  // namespace
}  // namespace velto::testing
