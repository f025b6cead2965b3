/*
 * Tests for the file helpers: WriteFile replacing whole files and creating parents with fixed
 * modes, ordered JSON output and loading, CopyFile, temporary folders under TMPDIR, and
 * DownloadFile. DownloadFile runs against a small httplib server on loopback, which listens on its
 * own thread from construction to destruction. Its three routes give a complete answer, a 404, and
 * a body that stops short of its announced length. Several checks list folder entries to show that
 * no temporary file remains after success or failure.
 */
#include "core/utils/file_util.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>

#include "base/file.hpp"
#include "support/temp_dir.hpp"

namespace velto::utils {
namespace {

constexpr auto kIcon = settings::AnswerKind::Icon;

using testing::fileMode;
using testing::ScratchDir;

// Sorted so the comparison does not depend on the order the directory yields its entries.
std::vector<std::string> folderEntries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(WriteFile, CreatesParentsAndReplacesWholeFiles) {
  ScratchDir dir;
  std::string path = dir / "a/b/c.json";
  // A longer first write followed by a shorter one: a leftover tail would show if the file were
  // overwritten in place instead of replaced.
  ASSERT_TRUE(WriteFile(path, "first, and longer"));
  ASSERT_TRUE(WriteFile(path, "second"));
  EXPECT_EQ(dir.read("a/b/c.json"), "second");
  EXPECT_EQ(fileMode(path), 0644);
  EXPECT_EQ(fileMode(dir / "a/b"), 0755);
  // No temporary file is left beside it.
  EXPECT_EQ(folderEntries(dir / "a/b"), std::vector<std::string>{"c.json"});

  // kSecretFileMode gives mode 0600, as checked next.
  ASSERT_TRUE(WriteFile(dir / "secret", "key", kSecretFileMode));
  EXPECT_EQ(fileMode(dir / "secret"), 0600);
}

TEST(WriteFile, FailureLeavesTheOldContent) {
  ScratchDir dir;
  dir.write("plain", "x");
  auto s = WriteFile(dir / "plain/inner.txt", "data");
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message(), "mkdir " + dir / "plain" + ": not a directory");

  dir.write("ro/file.txt", "old");
  // A read-only folder, so WriteFile cannot place its new file there and the old content must
  // remain.
  ASSERT_EQ(::chmod((dir / "ro").c_str(), 0555), 0);
  if (::geteuid() != 0) {  // root writes anyway
    EXPECT_FALSE(WriteFile(dir / "ro/file.txt", "new"));
    EXPECT_EQ(dir.read("ro/file.txt"), "old");
  }
}

// Keys stay in insertion order, <, > and & pass through unless dumpJson is asked for
// HtmlEscape::On, non-ASCII text is kept while tab and quote are escaped, and the output has no
// final newline.
TEST(MarshalJSONIndent, KeepsOrderAndHtmlCharactersAndEndsWithoutNewline) {
  base::OrderedJson v;
  v["distro"] = "a<b>&c";
  v["domains"] = {"x", "y"};
  v["empty"] = base::OrderedJson::object();
  v["none"] = nullptr;
  v["text"] = "中文\t\"q\"";
  EXPECT_EQ(MarshalJSONIndent(v, "", "  "),
            "{\n  \"distro\": \"a<b>&c\",\n  \"domains\": [\n    \"x\",\n    \"y\"\n  ],\n  \"empty\": {},\n"
            "  \"none\": null,\n  \"text\": \"中文\\t\\\"q\\\"\"\n}");
  EXPECT_TRUE(
      base::dumpJson(v, "", "  ", base::HtmlEscape::On).starts_with("{\n  \"distro\": \"a\\u003cb\\u003e\\u0026c\","));
  // The prefix ">" starts every line after the first, including the closing brace, and the indent
  // "\t" is added per level.
  EXPECT_EQ(MarshalJSONIndent(base::OrderedJson{{"k", 1}}, ">", "\t"), "{\n>\t\"k\": 1\n>}");
}

TEST(LoadJSON, MissingFileIsNotExistAndBadJsonNamesThePosition) {
  ScratchDir dir;
  auto missing = LoadJSON(dir / "nope.json");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is(base::ErrorKind::NotExist));
  EXPECT_EQ(missing.error().message(), "open " + dir / "nope.json" + ": no such file or directory");

  dir.write("bad.json", "{\"a\": }");
  auto bad = LoadJSON(dir / "bad.json");
  ASSERT_FALSE(bad);
  // Column 7 is the "}" in {"a": }, counted from 1: {, ", a, ", :, space, then }.
  EXPECT_NE(bad.error().message().find("line 1, column 7"), std::string::npos) << bad.error().message();
}

TEST(CopyFile, ReplacesDestinationAndWrapsErrors) {
  ScratchDir dir;
  // A large source replaces a shorter existing destination completely.
  dir.write("src.bin", std::string(300000, 'z'));
  dir.write("out/dst.bin", "old content");
  ASSERT_TRUE(CopyFile(dir / "src.bin", dir / "out/dst.bin"));
  EXPECT_EQ(dir.read("out/dst.bin"), std::string(300000, 'z'));
  // Missing parent folders are created, and the copy gets mode 0644.
  ASSERT_TRUE(CopyFile(dir / "src.bin", dir / "new/deep/dst.bin"));
  EXPECT_EQ(fileMode(dir / "new/deep/dst.bin"), 0644);

  auto missing = CopyFile(dir / "none", dir / "x");
  ASSERT_FALSE(missing);
  // A missing source keeps the NotExist kind under the added prefix.
  EXPECT_TRUE(missing.error().message().starts_with("error reading source file: open "));
  EXPECT_TRUE(missing.error().is(base::ErrorKind::NotExist));

  dir.write("file", "");
  auto noDir = CopyFile(dir / "src.bin", dir / "file/dst");
  ASSERT_FALSE(noDir);
  EXPECT_TRUE(noDir.error().message().starts_with("error creating destination directory: ")) << noDir.error().message();
}

TEST(MkdirTempVelto, MakesFreshFoldersInTmpdirAndTempDirRemovesThem) {
  ScratchDir dir;
  ::setenv("TMPDIR", dir.path().c_str(), 1);
  std::string kept;
  {
    auto t = TempDir::Create();
    ASSERT_TRUE(t);
    kept = t->path();
    EXPECT_TRUE(kept.starts_with(dir / "velto_"));
    EXPECT_TRUE(base::isDirectory(kept));
    ASSERT_TRUE(WriteFile(kept + "/x/y", "z"));
    auto other = MkdirTempVelto();
    ASSERT_TRUE(other);
    EXPECT_NE(*other, kept);
  }
  // Leaving the scope removed the TempDir folder together with the file written inside it.
  EXPECT_FALSE(base::pathExists(kept));
  ::unsetenv("TMPDIR");
}

// A small HTTP server on loopback for download tests.
class DownloadServer {
 public:
  DownloadServer() {
    server_.Get("/icon.png",
                [](const httplib::Request&, httplib::Response& res) { res.set_content("PNGDATA", "image/png"); });
    server_.Get("/missing.png", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("404 page not found", "text/plain");
    });
    // The provider writes 5 bytes on its first call and returns false, so the client sees the
    // connection end after 5 of the 100 announced bytes.
    server_.Get("/cut.png", [](const httplib::Request&, httplib::Response& res) {
      // Promise 100 bytes, send 5, then drop the connection.
      res.set_content_provider(100, "image/png", [](size_t offset, size_t, httplib::DataSink& sink) {
        if (offset > 0) return false;
        sink.write("12345", 5);
        return false;
      });
    });
    // The port is picked when binding; the constructor waits until the listener runs so a test
    // never connects too early.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // stop makes listen return, so the thread can be joined before the server is destroyed.
  ~DownloadServer() {
    server_.stop();
    thread_.join();
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

// Success writes the body and creates the parent folder d; a 404 or a cut body leaves neither the
// target nor a temporary file; a failure leaves an existing file as it was; an unreachable server
// and a malformed url both fail.
TEST(DownloadFile, WritesBodyOnlyForSuccessfulCompleteAnswers) {
  DownloadServer server;
  ScratchDir dir;
  ASSERT_TRUE(DownloadFile(dir / "d/game_icon.png", server.url("/icon.png"), kIcon));
  EXPECT_EQ(dir.read("d/game_icon.png"), "PNGDATA");

  struct Case {
    std::string path;
    std::string messagePart;
  };
  for (const Case& c : {Case{"/missing.png", "download " + server.url("/missing.png") + " failed: status 404"},
                        Case{"/cut.png", "Get \"" + server.url("/cut.png") + "\": "}}) {
    // Each failing target lands in folder e, for example e/missing.png, so the folder must stay
    // empty.
    std::string target = dir / ("e" + c.path);
    auto s = DownloadFile(target, server.url(c.path), kIcon);
    ASSERT_FALSE(s) << c.path;
    EXPECT_NE(s.error().message().find(c.messagePart), std::string::npos) << s.error().message();
    EXPECT_FALSE(base::pathExists(target)) << c.path;
    EXPECT_TRUE(folderEntries(dir / "e").empty()) << "a temporary file was left behind";
  }

  // An existing file survives a failed download untouched.
  dir.write("keep.png", "old");
  ASSERT_FALSE(DownloadFile(dir / "keep.png", server.url("/missing.png"), kIcon));
  EXPECT_EQ(dir.read("keep.png"), "old");

  auto refused = DownloadFile(dir / "r.png", "http://127.0.0.1:1/x.png", kIcon);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().message().starts_with("Get \"http://127.0.0.1:1/x.png\": ")) << refused.error().message();
  // A string that is not a url is refused as well.
  EXPECT_FALSE(DownloadFile(dir / "r.png", "not a url", kIcon));
}

}  // namespace
}  // namespace velto::utils
