// downloadFile against the real devserver: each way a release server can answer a (resumed) download.
#include "core/sdk_download/download_file.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <random>

#include <gtest/gtest.h>

#include "support/devserver.hpp"
#include "support/scoped.hpp"
#include "support/temp_dir.hpp"

namespace velto::sdk_download {
namespace {

// Every call but the checksum test downloads as an SDK archive, the kind whose local part is
// continued and whose size cap is read from VELTO_HTTP_MAX_SDK_BYTES in the limit test below.
constexpr auto kArchive = settings::AnswerKind::SdkArchive;

using nlohmann::json;
using testing::DevServer;
using testing::ScratchDir;

// A 200000-byte archive served by a devserver started for each test, with an empty cache folder as
// the download destination.
class ResumableDownload : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fixed seed gives the same 200000 lowercase letters on every run; content that varies makes
    // a resumed file joined at the wrong offset fail the comparison with body.
    std::mt19937 random(7);
    for (int i = 0; i < 200000; ++i) body += static_cast<char>('a' + random() % 26);
    sdk.write("sdk/1.0/sdk_1.0.zip", body);
    // The server serves sdkDir under the /sdk/ path prefix, so the file written at sdk/1.0/ is
    // reached at the url built below.
    auto started = DevServer::start({.sdkDir = sdk / "sdk"});
    ASSERT_TRUE(started) << started.error().message();
    // The server is held in an optional because it exists only once start succeeds; a failed
    // ASSERT in SetUp returns before this line.
    server.emplace(std::move(*started));
    url = server->url() + "/sdk/1.0/sdk_1.0.zip";
  }

  // The Range headers of the GET requests the server got, in order ("" for none).
  std::vector<std::string> getRanges() {
    std::vector<std::string> ranges;
    auto requests = server->requests();
    EXPECT_TRUE(requests);
    // HEAD requests are left out, so the list shows only the body fetches; an expected list of {}
    // means no body was fetched at all.
    for (const auto& r : *requests)
      if (r.method == "GET") ranges.push_back(r.range);
    return ranges;
  }

  std::string body;
  ScratchDir sdk, cache;
  std::optional<DevServer> server;
  std::string url;
};

// Table-driven: each case resets the destination file, the server faults and the request log, so
// no case sees another's state.
TEST_F(ResumableDownload, ContinuesRestartsOrRefusesAsTheServerAnswers) {
  // The first 1000 bytes, standing for a download broken off earlier; continuing it must ask for
  // bytes=1000-.
  const std::string partial = body.substr(0, 1000);
  struct Case {
    const char* name;
    std::optional<std::string> local;  // the file before the call
    std::vector<json> faults;
    std::vector<std::string> ranges;  // of the GET requests sent
    // Matched as a substring of stdout, with DEST replaced by the destination path; an empty line
    // matches any output.
    std::string line;                 // printed
    std::string error;                // empty: success with the whole body
  };
  const std::string path = "/sdk/1.0/sdk_1.0.zip";
  // For example "416 once": the Range GET is answered 416 once, the local file is removed and a
  // plain GET fetches the whole body, giving ranges {"bytes=1000-", ""}; "416 every time" fails on
  // that second GET. "HEAD refused" fails before any GET, and "already complete" needs no GET.
  const std::vector<Case> cases = {
      {"fresh download", std::nullopt, {}, {""}, "", ""},
      {"resumed", partial, {}, {"bytes=1000-"}, "Resuming download DEST (from 1000 bytes)\n", ""},
      {"already complete", body, {}, {}, "Local file is complete, skipping download.\n", ""},
      {"local file longer",
       body + "junk",
       {},
       {""},
       "Local file is larger than server file, removing and restarting download.\n",
       ""},
      {"server ignores Range",
       partial,
       {{{"path", path}, {"ignore_range", true}}},
       {"bytes=1000-"},
       "Server does not support Range, restarting download DEST\n",
       ""},
      {"416 once",
       partial,
       {{{"path", path}, {"method", "GET"}, {"status", 416}, {"times", 1}}},
       {"bytes=1000-", ""},
       "Received 416, removing local file and retrying...\n",
       ""},
      {"416 every time",
       partial,
       {{{"path", path}, {"method", "GET"}, {"status", 416}}},
       {"bytes=1000-", ""},
       "Received 416",
       "download failed, status code: 416"},
      {"no length, no local file", std::nullopt, {{{"path", path}, {"content_length", false}}}, {""}, "", ""},
      {"no length, partial file",
       partial,
       {{{"path", path}, {"content_length", false}}},
       {""},
       "Local file is larger than server file, removing and restarting download.\n",
       ""},
      {"HEAD refused",
       partial,
       {{{"path", path}, {"method", "HEAD"}, {"status", 404}}},
       {},
       "",
       "remote file not found or not accessible: URL (status=404 Not Found)"},
      {"GET refused",
       std::nullopt,
       {{{"path", path}, {"method", "GET"}, {"status", 500}}},
       {""},
       "",
       "download failed, status code: 500"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dest = cache / "sdk_1.0.zip";
    // Removed first so a case without a local file starts from nothing even after a case that left
    // the complete download.
    std::filesystem::remove(dest);
    if (c.local) cache.write("sdk_1.0.zip", *c.local);
    // Clearing the log means getRanges sees only this case's requests.
    ASSERT_TRUE(server->clearFaults());
    ASSERT_TRUE(server->clearRequests());
    for (const auto& f : c.faults) ASSERT_TRUE(server->addFault(f));

    ::testing::internal::CaptureStdout();
    bool interrupted = false;
    // interrupted is set only when a body breaks off partway, as the next test shows; no case in
    // this table should set it.
    auto s = downloadFile(url, dest, kArchive, &interrupted);
    std::string out = ::testing::internal::GetCapturedStdout();

    std::string line = c.line;
    // The destination path is only known at run time, so the placeholder is filled in here.
    if (auto at = line.find("DEST"); at != std::string::npos) line.replace(at, 4, dest);
    EXPECT_NE(out.find(line), std::string::npos) << out;
    EXPECT_EQ(getRanges(), c.ranges);
    EXPECT_FALSE(interrupted);
    if (c.error.empty()) {
      ASSERT_TRUE(s) << s.error().message();
      // Comparing with == inside EXPECT_TRUE keeps a 200000-byte dump out of the failure output.
      EXPECT_TRUE(cache.read("sdk_1.0.zip") == body);
    } else {
      ASSERT_FALSE(s);
      std::string error = c.error;
      // The server port is chosen when it starts, so the url is put into the expected message
      // here.
      if (auto at = error.find("URL"); at != std::string::npos) error.replace(at, 3, url);
      EXPECT_EQ(s.error().message(), error);
    }
  }
}

// The first GET is cut at 5000 bytes, once; the bytes received stay on disk and interrupted is
// set, so the second call continues with bytes=5000-.
TEST_F(ResumableDownload, ABodyCutShortIsKeptAndContinued) {
  const std::string dest = cache / "sdk_1.0.zip";
  ASSERT_TRUE(
      server->addFault({{"path", "/sdk/1.0/sdk_1.0.zip"}, {"method", "GET"}, {"truncate", 5000}, {"times", 1}}));
  bool interrupted = false;
  ::testing::internal::CaptureStdout();
  auto cut = downloadFile(url, dest, kArchive, &interrupted);
  ::testing::internal::GetCapturedStdout();
  ASSERT_FALSE(cut);
  EXPECT_TRUE(interrupted);
  EXPECT_NE(cut.error().message().find(url), std::string::npos) << cut.error().message();
  EXPECT_EQ(cache.read("sdk_1.0.zip"), body.substr(0, 5000));

  ::testing::internal::CaptureStdout();
  // Called without an interrupted flag; success here proves the kept 5000 bytes plus the
  // continuation make the whole body.
  ASSERT_TRUE(downloadFile(url, dest, kArchive));
  ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(cache.read("sdk_1.0.zip") == body);
  // A plain GET for the cut download, then a Range GET starting at the 5000 kept bytes.
  EXPECT_EQ(getRanges(), (std::vector<std::string>{"", "bytes=5000-"}));

  // A body without a length that ends before the length the HEAD answer announced broke off as well.
  std::filesystem::remove(dest);
  // The HEAD answer announces 100 bytes more than the file holds, and the GET that follows has no
  // Content-Length, so the end of the real body is the only sign that the answer was short.
  ASSERT_TRUE(server->addFault({{"path", "/sdk/1.0/sdk_1.0.zip"},
                                {"method", "HEAD"},
                                {"body", std::string(body.size() + 100, 'x')},
                                {"times", 1}}));
  ASSERT_TRUE(
      server->addFault({{"path", "/sdk/1.0/sdk_1.0.zip"}, {"method", "GET"}, {"content_length", false}, {"times", 1}}));
  interrupted = false;
  ::testing::internal::CaptureStdout();
  auto shortBody = downloadFile(url, dest, kArchive, &interrupted);
  ::testing::internal::GetCapturedStdout();
  ASSERT_FALSE(shortBody);
  EXPECT_TRUE(interrupted);
  // With the 200000-byte body this reads "ended after 200000 of 200100 bytes"; the received bytes
  // stay on disk.
  EXPECT_EQ(shortBody.error().message(),
            base::sprintf("download %s ended after %d of %d bytes", url, body.size(), body.size() + 100));
  EXPECT_TRUE(cache.read("sdk_1.0.zip") == body);
}

// The cap is 201000 bytes and 1000 are already local, so the reported limit for the continuation
// is 201000 - 1000 = 200000; the endless body makes the cap the only thing that stops the
// transfer, and the file is removed with interrupted left false.
TEST_F(ResumableDownload, AFilePastItsSizeLimitIsRemovedNotKeptForLater) {
  // The limit holds for the whole file: the local part counts, and a continuation that would pass it stops there.
  testing::ScopedEnv limit("VELTO_HTTP_MAX_SDK_BYTES", std::to_string(body.size() + 1000));
  const std::string dest = cache / "sdk_1.0.zip";
  cache.write("sdk_1.0.zip", body.substr(0, 1000));
  ASSERT_TRUE(server->addFault({{"path", "/sdk/1.0/sdk_1.0.zip"}, {"method", "GET"}, {"endless", true}}));
  bool interrupted = false;
  ::testing::internal::CaptureStdout();
  auto s = downloadFile(url, dest, kArchive, &interrupted);
  ::testing::internal::GetCapturedStdout();
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message(), base::sprintf("Get %q: answer larger than the limit of %d bytes", url, body.size()));
  EXPECT_FALSE(interrupted);
  EXPECT_FALSE(std::filesystem::exists(dest));
  // The continuation was still attempted from the 1000 local bytes before the cap stopped it.
  EXPECT_EQ(getRanges(), std::vector<std::string>{"bytes=1000-"});
}

// A checksum list with a 1000-byte local file is fetched whole with a plain GET and replaces that
// content.
TEST_F(ResumableDownload, AChecksumListIsNeverContinued) {
  cache.write("SHA256SUMS", body.substr(0, 1000));
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(downloadFile(url, cache / "SHA256SUMS", settings::AnswerKind::ChecksumList));
  ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(cache.read("SHA256SUMS") == body);
  EXPECT_EQ(getRanges(), std::vector<std::string>{""});
}

// Nothing answers on port 1 of loopback, so the HEAD request fails; its error quotes the url under
// a fixed prefix and no destination file is created.
TEST(ResumableDownloadTransport, AServerThatIsDownFailsTheHeadRequest) {
  ScratchDir cache;
  auto s = downloadFile("http://127.0.0.1:1/sdk.zip", cache / "sdk.zip", kArchive);
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().message().starts_with("head request failed: Head \"http://127.0.0.1:1/sdk.zip\": "))
      << s.error().message();
  EXPECT_FALSE(std::filesystem::exists(cache / "sdk.zip"));
}

}  // namespace
}  // namespace velto::sdk_download
