// Run of a Downloader with the assembler's options (tar.gz kept in the cache, forced downloads) against the real
// devserver; the WebGL options run through `velto webgl setup` in tests/cli/webgl_setup_test.cpp.
#include "core/sdk_download/downloader.hpp"

#include <filesystem>
#include <optional>

#include <gtest/gtest.h>

#include "base/file.hpp"
#include "support/archives.hpp"
#include "support/devserver.hpp"
#include "support/temp_dir.hpp"

namespace velto::sdk_download {
namespace {

namespace fs = std::filesystem;
using testing::ArchiveEntry;
using testing::DevServer;
using testing::ScratchDir;

// A release folder holding one tar.gz with a single executable and its SHA256SUMS, served by the
// devserver, and a Downloader for it whose DestDir lies inside the scratch home.
class AssemblerDownload : public ::testing::Test {
 protected:
  void SetUp() override {
    release = sdk / "ruby/3.2.9";
    // One entry with mode 0755, so the extracted tree can be checked by a single read.
    testing::writeTarGz(release + "/ruby_3.2.9_darwin_amd64.tar.gz",
                        {{"ruby-3.2.9/bin/ruby", "#!ruby", ArchiveEntry::Kind::File, 0755}});
    testing::writeSha256Sums(release, {"ruby_3.2.9_darwin_amd64.tar.gz"});
    // sdkDir is the scratch root, so the release files are reached under /sdk/ruby/3.2.9/.
    auto started = DevServer::start({.sdkDir = sdk.path()});
    ASSERT_TRUE(started) << started.error().message();
    server.emplace(std::move(*started));
    ruby.Name = "Ruby";
    ruby.SdkUrl = server->url() + "/sdk/ruby/3.2.9/ruby_3.2.9_darwin_amd64.tar.gz";
    ruby.ChecksumUrl = server->url() + "/sdk/ruby/3.2.9/SHA256SUMS";
    ruby.DestDir = home / "ruby";
    ruby.Version = "3.2.9";
    ruby.ArchiveExt = ".tar.gz";
  }

  // Runs the downloader and returns what it printed.
  std::string run(const Downloader& d, base::Status* result = nullptr) {
    ::testing::internal::CaptureStdout();
    base::Status s = d.Run();
    std::string out = ::testing::internal::GetCapturedStdout();
    if (result) {
      *result = s;
    } else {
      EXPECT_TRUE(s) << s.error().message() << "\n" << out;
    }
    return out;
  }

  size_t requestCount() {
    auto r = server->requests();
    EXPECT_TRUE(r);
    // Returns 0 when the request log can't be read, after EXPECT_TRUE has recorded the failure.
    return r ? r->size() : 0;
  }

  ScratchDir sdk, home;
  std::string release;
  std::optional<DevServer> server;
  Downloader ruby;
};

// The first run downloads, verifies and extracts; the second finds a finished state and sends
// nothing; the third rebuilds a deleted extraction folder from the kept archive, also without a
// request.
TEST_F(AssemblerDownload, KeepsTheArchiveAndSkipsFinishedWork) {
  std::string out = run(ruby);
  EXPECT_TRUE(out.starts_with("Starting Ruby installation...\n")) << out;
  EXPECT_EQ(home.read("ruby/3.2.9/bin/ruby"), "#!ruby");
  EXPECT_TRUE(fs::exists(home / "ruby/ruby_3.2.9_darwin_amd64.tar.gz"));
  auto state = DecodeState(home.read("ruby/state.json"));
  ASSERT_TRUE(state);
  EXPECT_EQ(state->Status, PipelineStatus::Finished);
  EXPECT_TRUE(state->IsFinished({Step::Download, Step::Verify, Step::Extract}));
  const size_t first = requestCount();
  // A HEAD and a GET for each of the two files gives 4.
  EXPECT_EQ(first, 4u);  // HEAD and GET of the archive and of SHA256SUMS

  EXPECT_EQ(run(ruby), "Starting Ruby installation...\n");
  EXPECT_EQ(requestCount(), first) << "a finished cache sends no request";

  // An extraction folder deleted by hand is made again from the kept archive, still without a request.
  fs::remove_all(home / "ruby/3.2.9");
  run(ruby);
  EXPECT_EQ(home.read("ruby/3.2.9/bin/ruby"), "#!ruby");
  EXPECT_EQ(requestCount(), first);
}

TEST_F(AssemblerDownload, ForceDiscardsTheCachedVersion) {
  run(ruby);
  home.write("ruby/3.2.9/stale.txt", "from before");
  ASSERT_TRUE(server->clearRequests());
  // The copy keeps every setting of ruby and changes only Force.
  Downloader forced = ruby;
  forced.Force = true;
  std::string out = run(forced);
  EXPECT_NE(out.find("Force download enabled, cleaning cached Ruby artifacts...\n"), std::string::npos) << out;
  EXPECT_FALSE(fs::exists(home / "ruby/3.2.9/stale.txt"));
  EXPECT_EQ(home.read("ruby/3.2.9/bin/ruby"), "#!ruby");
  // Both files are fetched again, so the same 4 requests follow clearRequests.
  EXPECT_EQ(requestCount(), 4u);
}

// Force is set so that cleaning the cached version would run if the version were accepted;
// keep.txt and the missing ruby folder show nothing was touched. "1..2" is refused too, since any
// ".." counts, not only a whole path part.
TEST_F(AssemblerDownload, VersionsThatAreNotPlainNamesAreRefusedBeforeAnyRequest) {
  home.write("outside/keep.txt", "must stay");
  for (const std::string version : {"", ".", "..", "../outside", "1.0/..", "a\\b", "1..2"}) {
    SCOPED_TRACE(version);
    Downloader d = ruby;
    d.Version = version;
    d.Force = true;
    base::Status s;
    run(d, &s);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().message(), base::sprintf("[Ruby] invalid version %q: a version must be a plain name, without "
                                                 "\"/\", \"\\\" or \"..\"",
                                                 version));
  }
  EXPECT_EQ(requestCount(), 0u);
  EXPECT_EQ(home.read("outside/keep.txt"), "must stay");
  EXPECT_FALSE(fs::exists(home / "ruby"));
}

// A second Acquire of the same folder in one process, spelled through cache/.., succeeds while the
// first is held, and another succeeds after the inner one ends; the lock file is cache/.lock.
TEST(CacheLock, IsReEntrantWithinTheProcess) {
  ScratchDir dir;
  auto outer = CacheLock::Acquire(dir / "cache");
  ASSERT_TRUE(outer) << outer.error().message();
  {
    auto inner = CacheLock::Acquire(dir / "cache/../cache");
    ASSERT_TRUE(inner) << inner.error().message();
  }
  auto again = CacheLock::Acquire(dir / "cache");
  ASSERT_TRUE(again);
  EXPECT_TRUE(fs::exists(dir / "cache/.lock"));
}

}  // namespace
}  // namespace velto::sdk_download
