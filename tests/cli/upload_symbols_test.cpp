// `upload-symbols` through the real binary: sentry-cli is downloaded from the local server once, checked against its
// pinned checksum, and run with the token in its environment, masked in the printed command line.
#include <filesystem>

#include <gtest/gtest.h>

#include "base/digest.hpp"
#include "base/file.hpp"
#include "core/sentry_cli/sentry_cli.hpp"
#include "support/devserver.hpp"
#include "support/text.hpp"
#include "support/velto_cli.hpp"

namespace velto::testing {
namespace {

// A stand-in for sentry-cli: records its arguments and environment next to itself.
constexpr const char* kStandIn =
    "#!/bin/sh\necho \"$@\" > \"$(dirname \"$0\")/args.txt\"\nenv > \"$(dirname \"$0\")/env.txt\"\necho uploaded\n";

// Each test gets a fresh sandbox whose static folder holds the script at the path the CLI
// downloads from, served by its own dev server.
class UploadSymbols : public ::testing::Test {
 protected:
  void SetUp() override {
    // The 2.31.2 folder has to match the version the CLI fetches. The install checks below read
    // the same folder below velto-home.
    box.dir().write("static/oss/sentry-cli/2.31.2/" + sentry_cli::executableName(), kStandIn);
    DevServerOptions options;
    options.staticDir = box.dir() / "static";
    auto started = DevServer::start(options);
    ASSERT_TRUE(started) << started.error().message();
    // The server is an optional so that SetUp can start it after the sandbox exists.
    server.emplace(std::move(*started));
  }
  // Runs the upload with `--auth-token token` when a token is given.
  CliResult upload(const std::string& group, std::map<std::string, std::optional<std::string>> env = {},
                   std::optional<std::string> token = "secret-token") {
    // emplace leaves keys the caller already passed untouched, so a test's own value for any of
    // these wins over the default. RefusesCodeThatIsNotThePinnedRelease relies on this for the
    // checksum.
    env.emplace("VELTO_DOWNLOAD_URL", server->url() + "/static");
    env.emplace("VELTO_SENTRY_URL", "http://sentry.example.test");
    // The pin is the hash of the exact script that is served, so a default run passes
    // verification.
    env.emplace("VELTO_SENTRY_CLI_SHA256", base::sha256Hex(kStandIn));
    // Defaulting SENTRY_AUTH_TOKEN to nullopt is what the "neither" case of
    // TheTokenMayComeFromTheEnvironment expects to leave the command with no token.
    env.emplace("SENTRY_AUTH_TOKEN", std::nullopt);
    std::vector<std::string> args = {group, "upload-symbols", "--project", "demo", "--symbols", box.dir() / "symbols"};
    // A nullopt token omits the flag entirely, while an empty string passes `--auth-token ""`. The
    // command rejects the empty string even when the environment has a token.
    if (token) args.insert(args.end(), {"--auth-token", *token});
    return box.run(args, env);
  }
  // The token sentry-cli found in its environment, and its command line.
  std::string tokenSeen() const {
    // env.txt is rewritten by each run of the script, so this reflects the last run that reached
    // sentry-cli.
    std::string env = box.dir().read("velto-home/oss/sentry-cli/2.31.2/env.txt");
    // The leading newline makes the match start at a line, so a variable whose name merely ends in
    // SENTRY_AUTH_TOKEN is not taken.
    auto at = env.find("\nSENTRY_AUTH_TOKEN=");
    if (at == std::string::npos) return "<none>";
    // 19 is the length of the searched text: one newline, the 17-letter name and "=".
    at += 19;
    return env.substr(at, env.find('\n', at) - at);
  }
  std::string argsSeen() const { return box.dir().read("velto-home/oss/sentry-cli/2.31.2/args.txt"); }
  std::string installed() const { return box.home() + "/oss/sentry-cli/2.31.2/" + sentry_cli::executableName(); }
  // Counts GET requests under the sentry-cli download path; each match adds the bool as 0 or 1.
  // HEAD or other requests do not count.
  size_t downloads() const {
    auto requests = server->requests();
    EXPECT_TRUE(requests) << requests.error().message();
    size_t n = 0;
    // If the request list can't be read, the failure is reported above and the count falls back to
    // 0.
    for (const auto& r : requests.value_or(std::vector<RecordedRequest>{})) {
      n += r.path.starts_with("/static/oss/sentry-cli/") && r.method == "GET";
    }
    return n;
  }

  CliSandbox box;
  std::optional<DevServer> server;
};

TEST_F(UploadSymbols, DownloadsOnceAndRunsWithTheTokenMasked) {
  // No profiles file is needed.
  auto first = upload("android");
  ASSERT_EQ(first.status, 0) << first.err;
  std::string url = server->url() + "/static/oss/sentry-cli/2.31.2/" + sentry_cli::executableName();
  EXPECT_NE(first.out.find("download sentry-cli from " + url + "\n"), std::string::npos) << first.out;
  // The token reaches sentry-cli through its environment, never its command line, which other users can read.
  std::string args =
      "--url http://sentry.example.test debug-files upload --org sentry --project demo " + box.dir() / "symbols";
  // The printed command shows `--auth-token ******`, but the arguments the script recorded
  // (checked below) contain no token option at all. The printed line is therefore a masked
  // description, not the literal argv.
  EXPECT_NE(first.out.find("[" + installed() +
                           " --url http://sentry.example.test debug-files upload --org sentry "
                           "--project demo --auth-token ****** " +
                           box.dir() / "symbols" + "]\n"),
            std::string::npos)
      << first.out;
  EXPECT_EQ(first.out.find("secret-token"), std::string::npos) << "the token is never printed";
  EXPECT_EQ(argsSeen(), args + "\n");
  EXPECT_EQ(tokenSeen(), "secret-token");
  // The installed copy is made executable, 0755, only after it passed the checksum.
  EXPECT_EQ(fileMode(installed()), 0755);

  // Every other group reuses the installed copy. Without a second download the GET count stays at
  // 1.
  for (const char* group : {"ios", "webgl", "windows"}) {
    auto again = upload(group);
    EXPECT_EQ(again.status, 0) << group << again.err;
    EXPECT_EQ(again.out.find("download sentry-cli"), std::string::npos);
  }
  EXPECT_EQ(downloads(), 1u);
}

TEST_F(UploadSymbols, RefusesCodeThatIsNotThePinnedRelease) {
  // A download that differs from the pin is removed before it was ever executable.
  auto wrongDownload = upload("android", {{"VELTO_SENTRY_CLI_SHA256", std::string(64, '0')}});
  EXPECT_EQ(wrongDownload.status, 1);
  EXPECT_NE(wrongDownload.err.find("does not match its pinned checksum"), std::string::npos) << wrongDownload.err;
  EXPECT_FALSE(base::pathExists(installed()));

  // A copy changed after its download is refused before it runs.
  ASSERT_EQ(upload("android").status, 0);
  box.dir().write("velto-home/oss/sentry-cli/2.31.2/" + sentry_cli::executableName(), "#!/bin/sh\necho tampered\n");
  auto tampered = upload("android");
  EXPECT_EQ(tampered.status, 1);
  // The changed script would print "tampered", so its absence shows it never ran. The file is also
  // removed.
  EXPECT_EQ(tampered.out.find("tampered"), std::string::npos);
  EXPECT_FALSE(base::pathExists(installed()));
}

TEST_F(UploadSymbols, FailedDownloadsLeaveNothingAndBadFlagsAreRefused) {
  // The binary's URL answers 404 for every request in this test.
  ASSERT_TRUE(server->addFault({{"path", "/static/oss/sentry-cli/2.31.2/" + sentry_cli::executableName()},
                                {"status", 404},
                                {"body", "not found"}}));
  auto missing = upload("android");
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("failed: status 404"), std::string::npos) << missing.err;
  EXPECT_FALSE(base::pathExists(installed()));

  auto empty = box.run({"android", "upload-symbols", "--project", "", "--auth-token", "t", "--symbols", "x"});
  EXPECT_EQ(empty.status, 1);
  EXPECT_EQ(empty.err, "Error: the project not be empty.\n");
  // An explicitly empty flag is refused even though SENTRY_AUTH_TOKEN holds a token; the
  // environment does not fill in an empty flag.
  auto noToken = box.run({"android", "upload-symbols", "--project", "p", "--auth-token", "", "--symbols", "x"},
                         {{"SENTRY_AUTH_TOKEN", "from-env"}});
  EXPECT_EQ(noToken.err, "Error: the auth token not be empty.\n");
  auto required = box.run({"ios", "upload-symbols"});
  EXPECT_EQ(required.status, 1);
  EXPECT_TRUE(required.err.starts_with("Error: required flag(s) \"project\", \"symbols\" not set")) << required.err;
}

TEST_F(UploadSymbols, TheTokenMayComeFromTheEnvironment) {
  struct Case {
    const char* name;
    std::optional<std::string> flag;
    std::optional<std::string> environment;
    std::string seen;  // the token sentry-cli gets; empty: the command fails before running it
  };
  const std::vector<Case> cases = {
      {"environment only", std::nullopt, "env-token", "env-token"},
      {"the flag wins", "flag-token", "env-token", "flag-token"},
      {"neither", std::nullopt, std::nullopt, ""},
      {"empty environment", std::nullopt, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removing env.txt keeps a token recorded by an earlier case from passing a later one.
    std::filesystem::remove(box.home() + "/oss/sentry-cli/2.31.2/env.txt");
    // The case's environment value, including nullopt, replaces upload's default, and the flag is
    // passed only when set.
    auto r = upload("webgl", {{"SENTRY_AUTH_TOKEN", c.environment}}, c.flag);
    if (c.seen.empty()) {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, "Error: no Sentry auth token: give --auth-token or set SENTRY_AUTH_TOKEN\n");
      continue;
    }
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(tokenSeen(), c.seen);
    // Whichever source the token came from, it never appears in the arguments sentry-cli received.
    EXPECT_FALSE(contains(argsSeen(), c.seen));
    EXPECT_TRUE(contains(r.out, " --project demo --auth-token ****** ")) << r.out;
    EXPECT_FALSE(contains(r.out, c.seen)) << r.out;
  }
}

TEST_F(UploadSymbols, ADownloadPastItsSizeLimitLeavesNothing) {
  // 2 << 20 is 2097152 bytes, twice the 1048576-byte limit below. Without a Content-Length the
  // limit can only be hit while the body streams in.
  ASSERT_TRUE(server->addFault({{"path", "/static/oss/sentry-cli/2.31.2/" + sentry_cli::executableName()},
                                {"body_size", 2 << 20},
                                {"content_length", false}}));
  auto r = upload("android", {{"VELTO_HTTP_MAX_SENTRY_CLI_BYTES", "1048576"}});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.ends_with("\": answer larger than the limit of 1048576 bytes\n")) << r.err;
  // The version folder exists but is empty, so the partial download was removed.
  EXPECT_TRUE(std::filesystem::is_empty(box.home() + "/oss/sentry-cli/2.31.2"));
}

}  // namespace
}  // namespace velto::testing
