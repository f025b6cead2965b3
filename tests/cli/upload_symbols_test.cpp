// `upload-symbols` through the real binary: sentry-cli is downloaded from the local server once, checked against its
// pinned checksum, and run with the token masked in the printed command line.
#include <filesystem>

#include <gtest/gtest.h>

#include "base/digest.hpp"
#include "base/file.hpp"
#include "core/sentry_cli/sentry_cli.hpp"
#include "support/devserver.hpp"
#include "support/velto_cli.hpp"

namespace velto::testing {
namespace {

// A stand-in for sentry-cli: records its arguments next to itself.
constexpr const char* kStandIn = "#!/bin/sh\necho \"$@\" > \"$(dirname \"$0\")/args.txt\"\necho uploaded\n";

class UploadSymbols : public ::testing::Test {
 protected:
  void SetUp() override {
    box.dir().write("static/oss/sentry-cli/2.31.2/" + sentry_cli::executableName(), kStandIn);
    DevServerOptions options;
    options.staticDir = box.dir() / "static";
    auto started = DevServer::start(options);
    ASSERT_TRUE(started) << started.error().message();
    server.emplace(std::move(*started));
  }
  CliResult upload(const std::string& group, std::map<std::string, std::optional<std::string>> env = {}) {
    env.emplace("VELTO_DOWNLOAD_URL", server->url() + "/static");
    env.emplace("VELTO_SENTRY_URL", "http://sentry.example.test");
    env.emplace("VELTO_SENTRY_CLI_SHA256", base::sha256Hex(kStandIn));
    return box.run({group, "upload-symbols", "--project", "demo", "--auth-token", "secret-token", "--symbols",
                    box.dir() / "symbols"},
                   env);
  }
  std::string installed() const { return box.home() + "/oss/sentry-cli/2.31.2/" + sentry_cli::executableName(); }
  size_t downloads() const {
    auto requests = server->requests();
    EXPECT_TRUE(requests) << requests.error().message();
    size_t n = 0;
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
  std::string args =
      "--url http://sentry.example.test debug-files upload --org sentry --project demo --auth-token "
      "secret-token " +
      box.dir() / "symbols";
  EXPECT_NE(first.out.find("[" + installed() +
                           " --url http://sentry.example.test debug-files upload --org sentry "
                           "--project demo --auth-token ****** " +
                           box.dir() / "symbols" + "]\n"),
            std::string::npos)
      << first.out;
  EXPECT_EQ(first.out.find("secret-token"), std::string::npos) << "the token is never printed";
  EXPECT_EQ(box.dir().read("velto-home/oss/sentry-cli/2.31.2/args.txt"), args + "\n");
  EXPECT_EQ(fileMode(installed()), 0755);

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
  EXPECT_EQ(tampered.out.find("tampered"), std::string::npos);
  EXPECT_FALSE(base::pathExists(installed()));
}

TEST_F(UploadSymbols, FailedDownloadsLeaveNothingAndBadFlagsAreRefused) {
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
  auto noToken = box.run({"android", "upload-symbols", "--project", "p", "--auth-token", "", "--symbols", "x"});
  EXPECT_EQ(noToken.err, "Error: the auth token not be empty.\n");
  auto required = box.run({"ios", "upload-symbols"});
  EXPECT_EQ(required.status, 1);
  EXPECT_TRUE(required.err.starts_with("Error: required flag(s) \"auth-token\", \"project\", \"symbols\" not set"))
      << required.err;
}

TEST_F(UploadSymbols, ADownloadPastItsSizeLimitLeavesNothing) {
  ASSERT_TRUE(server->addFault({{"path", "/static/oss/sentry-cli/2.31.2/" + sentry_cli::executableName()},
                                {"body_size", 2 << 20},
                                {"content_length", false}}));
  auto r = upload("android", {{"VELTO_HTTP_MAX_SENTRY_CLI_BYTES", "1048576"}});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.ends_with("\": answer larger than the limit of 1048576 bytes\n")) << r.err;
  EXPECT_TRUE(std::filesystem::is_empty(box.home() + "/oss/sentry-cli/2.31.2"));
}

}  // namespace
}  // namespace velto::testing
