// `velto ios check` on the fixture IPAs, through the real binary and the local build server.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/process.hpp"
#include "support/devserver.hpp"
#include "support/velto_cli.hpp"

namespace velto::testing {
namespace {

namespace fs = std::filesystem;

// Builds an absolute path from the source tree, so fixtures resolve whatever the working folder
// is; the name is appended as is, and the file is not checked for existence.
std::string fixture(const std::string& name) {
  return std::string(VELTO_SOURCE_DIR) + "/tests/fixtures/ios/ipas/" + name;
}

// Names in a folder that start with the prefix.
std::vector<std::string> entriesStartingWith(const std::string& folder, const std::string& prefix) {
  std::vector<std::string> found;
  // A missing folder gives an empty list instead of letting directory_iterator throw, so the
  // cleanup expectations also hold when a run never created the folder.
  if (!fs::exists(folder)) return found;
  // Only the top level is scanned, and bare file names are collected rather than full paths, so a
  // failed comparison prints short readable names.
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().filename().string().starts_with(prefix)) found.push_back(e.path().filename().string());
  return found;
}

// Each test gets a fresh sandbox, a local build server seeded with the example game and the iOS
// distros fixture, and a profile that points the CLI at that server.
class IOSCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    DevServerOptions options;
    // The server's data file lives inside the sandbox, so no server state carries over from one
    // test to the next.
    options.dataFile = writeExampleGameWithDistros(box.dir() / "devserver.json", "ios",
                                                   std::string(VELTO_SOURCE_DIR) + "/tests/fixtures/ios/distros.json");
    auto started = DevServer::start(options);
    // A fatal failure here stops gtest from running the test body, so tests may dereference server
    // without checking it.
    ASSERT_TRUE(started) << started.error().message();
    // DevServer::start returns a result, so the server can only be moved into the optional once
    // starting has succeeded.
    server.emplace(std::move(*started));
    // The profile must be written after the start, because the server URL is known only then.
    box.writeProfile("demo", kExampleGameId, kExampleBuildKey, server->url());
    // The folder must exist before any run: it is passed as TMPDIR and is listed afterwards to
    // check cleanup.
    fs::create_directories(tmpDir());
  }

  std::string tmpDir() const { return box.dir() / "tmp"; }

  // Runs the check with TMPDIR inside the sandbox; afterwards neither the extraction folder (in the working folder)
  // nor the build data folder is left behind.
  CliResult check(std::vector<std::string> args) const {
    // Callers pass only flags; the subcommand words are prepended here.
    args.insert(args.begin(), {"ios", "check"});
    // Pointing TMPDIR into the sandbox makes the build data folders listable; the extraction
    // folder goes into the working folder instead.
    auto r = box.run(args, {{"TMPDIR", tmpDir()}});
    // These two expectations follow every run, failed ones included, so each test also checks that
    // no temporary folder is left behind.
    EXPECT_EQ(entriesStartingWith(box.workDir(), "ipa_inspect_"), std::vector<std::string>{});
    EXPECT_EQ(entriesStartingWith(tmpDir(), "velto_"), std::vector<std::string>{});
    return r;
  }

  // The JSON report of a verbose run.
  nlohmann::json report(const std::string& ipa, std::vector<std::string> extra = {}) const {
    // --verbose makes passed checks appear in the errors array as well; without it only failed
    // checks are listed, as TextReportAndExitStatus shows.
    std::vector<std::string> args = {"--artifact", fixture(ipa), "--output", "json", "--verbose"};
    args.insert(args.end(), extra.begin(), extra.end());
    auto r = check(args);
    // Parsing without exceptions turns bad output into a discarded value, so the failure prints
    // the raw output instead of aborting with a throw.
    auto json = nlohmann::json::parse(r.out, nullptr, false);
    EXPECT_FALSE(json.is_discarded()) << ipa << ": not JSON: " << r.out << r.err;
    // The exit status is stored in the same object, so callers get one value; it also takes part
    // in the report comparison of BinaryXmlAndTextPlistsGiveTheSameReport.
    json["exit_status"] = r.status;
    return json;
  }

  // Declared before server, so members are destroyed in reverse order and the server goes first,
  // while the sandbox holding its data file still exists.
  CliSandbox box;
  std::optional<DevServer> server;
};

// Collects check_id in report order; a report whose errors field is not an array gives an empty
// list.
std::vector<std::string> ranCodes(const nlohmann::json& report) {
  std::vector<std::string> codes;
  if (report["errors"].is_array())
    for (const auto& check : report["errors"]) codes.push_back(check["check_id"]);
  return codes;
}

// The twelve codes of an App Store distro run; E6 and E10 to E13 are left out compared with the
// seventeen of the all-domains run.
const std::vector<std::string> kAppStoreRun = {"E1", "E2", "E3",  "E4",  "E5",  "E7",
                                               "E8", "E9", "E14", "E15", "E16", "E17"};
const std::vector<std::string> kAllDomainsRun = {"E1",  "E2",  "E3",  "E4",  "E5",  "E6",  "E7",  "E8", "E9",
                                                 "E10", "E11", "E12", "E13", "E14", "E15", "E16", "E17"};

// One row per fixture IPA; a row with an empty failed field expects exit status 0 and every listed
// check passed.
struct Expectation {
  std::string ipa;
  std::vector<std::string> ran;  // codes in the report, in run order
  std::string failed;            // the one code that failed; empty when all passed
  std::string message;           // its message in full
  // Further codes that fail with it, and their messages: a Weixin distro's scheme check fails when E8 finds no
  // schemes list at all.
  std::vector<std::pair<std::string, std::string>> alsoFailed = {};
};

TEST_F(IOSCheck, EachFixtureFailsOnlyWhatItExercises) {
  const std::vector<Expectation> expectations = {
      {"good.ipa", kAppStoreRun, "", ""},
      {"all-domains.ipa", kAllDomainsRun, "", ""},
      {"all-domains-binary-plist.ipa", kAllDomainsRun, "", ""},
      {"all-domains-text-plist.ipa", kAllDomainsRun, "", ""},
      {"fat-executable.ipa", kAllDomainsRun, "", ""},
      {"pem-certificate.ipa", kAppStoreRun, "", ""},
      {"macosx-copy.ipa", kAppStoreRun, "", ""},
      {"no-veltosdk-json.ipa", {"E1"}, "E1", "File not found: VeltoSDK.json"},
      {"veltosdk-json-mismatch.ipa",
       {"E1"},
       "E1",
       "Redundant domains exist: [weibo]\nMissing parameters: [applog_app_id]\n"
       "Expecting sdk_ios_version \"4.6.2\", got \"4.6.1\""},
      {"veltosdk-json-no-domains.ipa", {"E1"}, "E1", "Property not found in VeltoSDK.json: domains"},
      {"wrong-bundle-id.ipa", kAppStoreRun, "E2",
       "Expecting bundle_id \"com.ostrel.demogame\", got \"com.ostrel.other\""},
      {"bundle-id-number.ipa", kAppStoreRun, "E2", "Unable to find \"CFBundleIdentifier\" in Info.plist"},
      {"bundle-id-number-binary-plist.ipa", kAppStoreRun, "E2", "Unable to find \"CFBundleIdentifier\" in Info.plist"},
      {"bundle-id-number-text-plist.ipa", kAppStoreRun, "E2", "Unable to find \"CFBundleIdentifier\" in Info.plist"},
      {"other-certificate.ipa", kAppStoreRun, "E3", "Certificate signing key not match"},
      {"no-camera.ipa", kAppStoreRun, "E4", "Unable to find \"NSCameraUsageDescription\" in Info.plist"},
      {"no-microphone.ipa", kAppStoreRun, "E5", "Unable to find \"NSMicrophoneUsageDescription\" in Info.plist"},
      {"no-photo-library.ipa", kAllDomainsRun, "E6", "Unable to find \"NSPhotoLibraryUsageDescription\" in Info.plist"},
      {"no-tracking.ipa", kAllDomainsRun, "E7", "Unable to find \"NSUserTrackingUsageDescription\" in Info.plist"},
      {"no-query-schemes.ipa",
       kAppStoreRun,
       "E8",
       "Unable to find \"LSApplicationQueriesSchemes\" in Info.plist",
       {{"E9", "Unable to find \"LSApplicationQueriesSchemes\" in Info.plist"}}},
      {"query-schemes-not-array.ipa",
       kAppStoreRun,
       "E8",
       "\"LSApplicationQueriesSchemes\" is not a valid array",
       {{"E9", "\"LSApplicationQueriesSchemes\" is not a valid array"}}},
      {"schemes-weixin-partial.ipa", kAllDomainsRun, "E9",
       "Missing scheme \"weixinURLParamsAPI\" in LSApplicationQueriesSchemes"},
      {"schemes-weixin-partial-binary-plist.ipa", kAllDomainsRun, "E9",
       "Missing scheme \"weixinURLParamsAPI\" in LSApplicationQueriesSchemes"},
      {"schemes-weixin-partial-text-plist.ipa", kAllDomainsRun, "E9",
       "Missing scheme \"weixinURLParamsAPI\" in LSApplicationQueriesSchemes"},
      {"schemes-douyin-missing.ipa", kAllDomainsRun, "E10",
       "Missing scheme \"snssdk1128\" in LSApplicationQueriesSchemes"},
      {"schemes-xhs-missing.ipa", kAllDomainsRun, "E11",
       "Missing scheme \"xhsdiscover\" in LSApplicationQueriesSchemes"},
      {"schemes-weibo-missing.ipa", kAllDomainsRun, "E12",
       "Missing scheme \"weibosdk3.3\" in LSApplicationQueriesSchemes"},
      {"schemes-qq-missing.ipa", kAllDomainsRun, "E13",
       "Missing scheme \"mqqOpensdkSSoLogin\" in LSApplicationQueriesSchemes"},
      {"wrong-associated-domain.ipa", kAllDomainsRun, "E14",
       "Expected associated domain 'applinks:links.ostrel.example:8443' not found in entitlements"},
      // Without a universal link E15 and E16 are not run, but E17 is.
      {"no-universal-link.ipa",
       {"E1", "E2", "E3", "E4", "E5", "E7", "E8", "E14", "E17"},
       "E14",
       "Unable to find \"game_universal_link\" in VeltoSDK.json"},
      {"no-sign-in-with-apple.ipa", kAllDomainsRun, "E15", "Missing 'com.apple.developer.applesignin' entitlement"},
      {"aps-development.ipa", kAllDomainsRun, "E16",
       "Unexpected 'aps-environment' value: 'development', expected 'production'"},
      {"uop-config-mismatch.ipa", kAllDomainsRun, "E17",
       "Expecting app_id \"dy_520041\", got \"dy_000000\"\nExpecting osdk_type \"lite\", got \"full\"\n"
       "Expecting debug_mode \"true\", got \"false\""},
      {"no-uop-config.ipa", kAllDomainsRun, "E17", "File not found: UOPSDKConfig.json"},
  };
  // Each fixture runs through the real binary with --verbose, so every check in the run order
  // appears in the report.
  for (const auto& e : expectations) {
    SCOPED_TRACE(e.ipa);
    const nlohmann::json r = report(e.ipa);
    // Status 11 marks a completed run with at least one failed check; 0 means every run check
    // passed.
    EXPECT_EQ(r["exit_status"], e.failed.empty() ? 0 : 11);
    EXPECT_EQ(ranCodes(r), e.ran);
    std::vector<std::string> failed;
    for (const auto& check : r["errors"]) {
      // Passed checks must all carry the same fixed message, regardless of which check they are.
      if (check["check_passed"].get<bool>()) {
        EXPECT_EQ(check["developer_message"], "Check passed");
        continue;
      }
      failed.push_back(check["check_id"]);
      // The message defaults to the main failure's and is replaced for codes in alsoFailed; for
      // no-query-schemes.ipa, E8 gets the main text and E9 the text from its pair.
      std::string message = e.message;
      for (const auto& [code, text] : e.alsoFailed)
        if (check["check_id"] == code) message = text;
      EXPECT_EQ(check["developer_message"], message);
    }
    std::vector<std::string> expectedFailed;
    // The main failure comes first, then the alsoFailed codes in listed order, which matches
    // report order because E8 precedes E9.
    if (!e.failed.empty()) expectedFailed.push_back(e.failed);
    for (const auto& also : e.alsoFailed) expectedFailed.push_back(also.first);
    EXPECT_EQ(failed, expectedFailed);
    // errors_count counts failed checks only, even though the verbose array also holds the passed
    // ones.
    EXPECT_EQ(r["errors_count"], failed.size());
    EXPECT_EQ(r["check_passed"], failed.empty());
  }
}

TEST_F(IOSCheck, BinaryXmlAndTextPlistsGiveTheSameReport) {
  // Each stem exists in three forms that differ only in how Info.plist is encoded.
  for (const std::string stem : {"all-domains", "bundle-id-number", "schemes-weixin-partial"}) {
    std::map<std::string, std::string> reports;
    for (const std::string form : {"", "-binary-plist", "-text-plist"}) {
      nlohmann::json r = report(stem + form + ".ipa");
      // Times differ between runs and the artifact holds the differing file name, so these fields
      // are removed; everything else, exit_status included, must match exactly.
      r.erase("start_time");
      r.erase("end_time");
      r.erase("artifact");
      // The JSON is stored as indented text, so a mismatch prints as a readable diff.
      reports[form] = r.dump(2);
    }
    EXPECT_EQ(reports["-binary-plist"], reports[""]) << stem;
    EXPECT_EQ(reports["-text-plist"], reports[""]) << stem;
  }
}

TEST_F(IOSCheck, ReportRecordsTheBundleAndTheRun) {
  nlohmann::json r = report("all-domains.ipa");
  EXPECT_EQ(r["game_id"], kExampleGameId);
  EXPECT_EQ(r["platform"], "ios");
  EXPECT_EQ(r["distro"], "all_domains");
  EXPECT_EQ(r["variant"], "");
  // sdk_version always has all three keys; the android entry stays empty for an iOS artifact.
  EXPECT_EQ(r["sdk_version"], (nlohmann::json{{"unity", "2021.3.33f1"}, {"android", ""}, {"ios", "4.6.2"}}));
  // Only the file name is recorded, not the full path given with --artifact.
  EXPECT_EQ(r["artifact"], "all-domains.ipa");
  // All seventeen checks of the all-domains run count as error checks; none counts as a warning.
  EXPECT_EQ(r["total_error_checks"], kAllDomainsRun.size());
  EXPECT_EQ(r["total_warning_checks"], 0);
  EXPECT_LE(r["start_time"].get<std::int64_t>(), r["end_time"].get<std::int64_t>());

  // Without VeltoSDK.json the distro and versions are unknown.
  r = report("no-veltosdk-json.ipa");
  EXPECT_EQ(r["distro"], "");
  EXPECT_EQ(r["sdk_version"], (nlohmann::json{{"unity", ""}, {"android", ""}, {"ios", ""}}));
  EXPECT_EQ(r["errors"][0]["check_name"], "VeltoSDK.json 文件错误");
}

TEST_F(IOSCheck, NoErrorsSplitsAtCommasWithoutTrimming) {
  struct Case {
    std::string noErrors;
    std::vector<std::string> ran;
  };
  // The list is split at commas and each piece is matched exactly, without trimming or case
  // folding: "E4, E8" skips only E4, since " E8" matches nothing; "E4,E8" drops both and leaves
  // ten of the twelve; "e4" skips nothing.
  const std::vector<Case> cases = {
      {"E4,E8", {"E1", "E2", "E3", "E5", "E7", "E9", "E14", "E15", "E16", "E17"}},
      {"E4, E8", {"E1", "E2", "E3", "E5", "E7", "E8", "E9", "E14", "E15", "E16", "E17"}},
      {"E1,E2,E3", kAppStoreRun},  // these cannot be skipped
      {"e4", kAppStoreRun},
  };
  for (const auto& c : cases) EXPECT_EQ(ranCodes(report("good.ipa", {"--no-errors", c.noErrors})), c.ran) << c.noErrors;

  // Skipping E14 lets E15 and E16 run even without a universal link; --no-warnings and --strict change nothing.
  EXPECT_EQ(ranCodes(report("no-universal-link.ipa", {"--no-errors", "E14", "--no-warnings", "E14", "--strict"})),
            (std::vector<std::string>{"E1", "E2", "E3", "E4", "E5", "E7", "E8", "E15", "E16", "E17"}));
}

TEST_F(IOSCheck, TextReportAndExitStatus) {
  // Without --output the report is printed as text.
  auto passed = check({"--artifact", fixture("good.ipa")});
  EXPECT_EQ(passed.status, 0) << passed.err;
  // The start line is framed by newlines on standard output and repeats the artifact path exactly
  // as given.
  EXPECT_NE(passed.out.find("\nstart check " + fixture("good.ipa") + "\n"), std::string::npos) << passed.out;
  EXPECT_TRUE(passed.err.starts_with("========== 游戏产物 ==========\n")) << passed.err;
  // In a text run without --verbose, passed checks are not printed, so the code of a passing check
  // never appears.
  EXPECT_EQ(passed.err.find("E4"), std::string::npos) << "passed checks are listed only with --verbose";

  auto failed = check({"--artifact", fixture("no-camera.ipa")});
  EXPECT_EQ(failed.status, 11);
  EXPECT_NE(failed.err.find("缺少相机权限 NSCameraUsageDescription"), std::string::npos) << failed.err;
  // The last line of standard error gives the count of failed checks.
  EXPECT_TRUE(failed.err.ends_with("\nError: artifact check failed, errors found: 1\n")) << failed.err;

  // The JSON report is alone on standard output; progress goes to standard error.
  auto json = check({"--artifact", fixture("no-camera.ipa"), "--output", "json"});
  EXPECT_EQ(json.status, 11);
  // This parse throws if anything other than the JSON reached standard output, which is how the
  // test proves the report is alone there.
  auto r = nlohmann::json::parse(json.out);
  EXPECT_EQ(ranCodes(r), (std::vector<std::string>{"E4"})) << "only failed checks without --verbose";
  EXPECT_NE(json.err.find("start check "), std::string::npos);
}

// IPAs the check cannot read end the run with status 11 and no report, whatever the output form.
TEST_F(IOSCheck, UnreadableIPAsEndWithAnErrorAndNoReport) {
  struct Case {
    std::string ipa;
    std::string error;  // the start of the message after "Error: "
  };
  // Messages are matched by their start because they continue with variable details, such as the
  // generated folder name after ipa_inspect_.
  const std::vector<Case> cases = {
      {"not-a-zip.ipa", "failed to open IPA file: "},
      {"no-app-bundle.ipa", "failed to find .app bundle: no .app bundle found in IPA"},
      {"no-executable.ipa", "executable not found at expected path: ipa_inspect_"},
      {"unsigned-executable.ipa", "code signature not found"},
      {"no-entitlements.ipa", "failed to parse entitlements: "},
      {"truncated-executable.ipa", "failed to parse Mach-O file: "},
      {"signature-past-end.ipa", "failed to parse Mach-O file: "},
      {"info-plist-array.ipa", "failed to decode Info.plist: "},
      {"info-plist-broken-text.ipa", "failed to decode Info.plist: "},
      {"profile-without-plist.ipa", "failed to extract plist from mobileprovision"},
      {"profile-without-certificates.ipa", "no developerCertificates found"},
  };
  for (const auto& c : cases) {
    for (const std::string output : {"text", "json"}) {
      auto r = check({"--artifact", fixture(c.ipa), "--output", output});
      EXPECT_EQ(r.status, 11) << c.ipa;
      // The last "Error: " is taken, so earlier progress text cannot match; 7 is the length of
      // "Error: ".
      const std::size_t at = r.err.rfind("Error: ");
      ASSERT_NE(at, std::string::npos) << c.ipa << ": " << r.err;
      EXPECT_TRUE(r.err.substr(at + 7).starts_with(c.error)) << c.ipa << ": " << r.err;
      // The banner opens every printed report, so its absence shows no report was printed.
      EXPECT_EQ(r.err.find("=========="), std::string::npos) << c.ipa << ": no report";
      if (output == "json") {
        EXPECT_EQ(r.out, "") << c.ipa;
      }
    }
  }
}

TEST_F(IOSCheck, HostileIPAsAreRefusedWithNothingWrittenOutside) {
  // A file left by an earlier run is removed first, so the final existence check reflects this run
  // only.
  fs::remove("/tmp/velto-absolute-entry.txt");
  // The three fixtures hold an entry that climbs out of the target folder, an entry with an
  // absolute path and a symlink entry.
  for (const std::string ipa : {"climbing-entry.ipa", "absolute-entry.ipa", "symlink-entry.ipa"}) {
    auto r = check({"--artifact", fixture(ipa)});
    EXPECT_EQ(r.status, 11) << ipa;
    EXPECT_NE(r.err.find("Error: refusing zip entry "), std::string::npos) << ipa << ": " << r.err;
  }
  // These are the places the three entries would have written to had they been extracted.
  EXPECT_FALSE(fs::exists(box.workDir() + "/escaped.txt"));
  EXPECT_FALSE(fs::exists(box.dir() / "escaped.txt"));
  EXPECT_FALSE(fs::exists("/tmp/velto-absolute-entry.txt"));
  // The working folder is as it was.
  EXPECT_TRUE(fs::is_empty(box.workDir()));
}

// Ctrl-C while the build server is slow to answer: the extraction folder and the build data folder go with the
// process, which then ends as the signal would have ended it.
TEST_F(IOSCheck, InterruptedRunLeavesNoFolders) {
  // The 20-second delay on the distros request outlasts the 15-second wait below, so velto is
  // still blocked when the signal arrives.
  ASSERT_TRUE(server->addFault({{"path", "/v1/build/distros"}, {"delay_ms", 20000}}));
  const std::string pidFile = box.dir() / "velto.pid";
  base::ProcessSpec launch;
  // The shell writes its process ID and becomes velto, so the signal reaches velto itself.
  launch.argv = {"/bin/sh", "-c",         "echo $$ > \"$0\"; exec \"$@\"",
                 pidFile,   VELTO_BIN,    "ios",
                 "check",   "--artifact", fixture("good.ipa")};
  launch.workDir = box.workDir();
  // The environment is given in full, with HOME inside the sandbox, because this launch does not
  // go through box.run.
  launch.env = {{"VELTO_HOME", box.home()}, {"HOME", box.dir() / "user-home"}, {"TMPDIR", tmpDir()}};
  launch.out = base::StreamMode::Capture;
  launch.err = base::StreamMode::Capture;
  // result is written only by the thread and read only after join, so no lock is needed.
  base::Result<base::ProcessResult> result = base::fail("not run");
  // runProcess blocks until the process ends, so it runs on its own thread while this one polls
  // and sends the signal.
  std::thread run([&] { result = base::runProcess(launch); });

  // Wait until both folders are there, that is until velto waits for the build server.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  bool waiting = false;
  // Polls every 20 ms until the pid file and both folders exist or 15 seconds pass.
  while (!waiting && std::chrono::steady_clock::now() < deadline) {
    waiting = fs::exists(pidFile) && !entriesStartingWith(box.workDir(), "ipa_inspect_").empty() &&
              !entriesStartingWith(tmpDir(), "velto_").empty();
    if (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(waiting);
  // Without a pid file no signal is sent, and join then waits until the process ends by itself.
  if (fs::exists(pidFile)) ::kill(std::stoi(box.dir().read("velto.pid")), SIGINT);
  run.join();
  ASSERT_TRUE(result) << result.error().message();
  // termSignal equal to SIGINT means the process ended through the signal rather than with an exit
  // status, even after removing its folders.
  EXPECT_EQ(result->termSignal, SIGINT) << result->err;
  EXPECT_EQ(entriesStartingWith(box.workDir(), "ipa_inspect_"), std::vector<std::string>{});
  EXPECT_EQ(entriesStartingWith(tmpDir(), "velto_"), std::vector<std::string>{});
}

TEST_F(IOSCheck, ArgumentAndServerErrors) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;  // the start of standard error
  };
  // Argument errors end with status 1, unlike the 11 of a run that read the bundle.
  const std::vector<Case> cases = {
      {{"--artifact", ""}, 1, "Error: the file ipa should not be empty\n"},
      {{"--artifact", box.dir() / "none.ipa"}, 1, "Error: file does not exist: " + box.dir() / "none.ipa" + "\n"},
      {{}, 1, "Error: required flag(s) \"artifact\" not set\n"},
  };
  for (const auto& c : cases) {
    auto r = check(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_TRUE(r.err.starts_with(c.err)) << r.err;
    // No start line shows the arguments were rejected before any bundle was opened.
    EXPECT_EQ(r.out.find("start check"), std::string::npos) << r.out;
  }

  // A build server that cannot be reached ends the run after the bundle was read: status 11, no report.
  box.writeProfile("demo", kExampleGameId, kExampleBuildKey, "http://127.0.0.1:1");
  auto r = check({"--artifact", fixture("good.ipa")});
  EXPECT_EQ(r.status, 11);
  EXPECT_TRUE(r.err.starts_with("Error: ")) << r.err;
  EXPECT_EQ(r.err.find("=========="), std::string::npos);
}

// A plain test without the fixture, since showing help needs no build server.
TEST(IOSCheckHelp, GroupAndCommandHelpListTheCheck) {
  CliSandbox box;
  auto group = box.run({"ios"});
  EXPECT_EQ(group.status, 0);
  // The exact spacing is checked, so changing the column width of the command list breaks this
  // test.
  EXPECT_NE(group.out.find("\n  check          Check iOS build file and generate report.\n"), std::string::npos)
      << group.out;
  auto help = box.run({"ios", "check", "--help"});
  EXPECT_EQ(help.status, 0);
  // The usage line must match in full, including the order of the optional flags.
  EXPECT_TRUE(help.out.starts_with(
      "Check iOS build file and generate report.\n\nUsage:\n  velto ios check --artifact <artifact-path> [--output "
      "<output-type>] [--verbose] [--strict] [--no-errors <error-codes>] [--no-warnings <warning-codes>]\n"))
      << help.out;
  EXPECT_NE(help.out.find("--no-errors string"), std::string::npos) << help.out;
}

}  // namespace
}  // namespace velto::testing
