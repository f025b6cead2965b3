// Extraction, safe joining and the SHA256SUMS list: the pipeline's handling of what the release server sends.
#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "core/sdk_download/checksum.hpp"
#include "core/sdk_download/extract.hpp"
#include "core/sdk_download/file_util.hpp"
#include "support/archives.hpp"
#include "support/temp_dir.hpp"

namespace velto::sdk_download {
namespace {

namespace fs = std::filesystem;
using testing::ArchiveEntry;
using testing::fileMode;
using testing::ScratchDir;
using Kind = ArchiveEntry::Kind;

// The two option sets the tests compare: the default one and the one the WebGL download uses.
const ExtractOptions kAssembler{};  // zip and tar.gz by suffix, destination kept, failures unchanged
const ExtractOptions kWebGL{ArchiveFormats::ZipByExtension, /*CleanDestination=*/true, /*WrapErrors=*/true};

// Names are relative, with "@" after links and "/" after folders, and sorted, so the comparison
// does not depend on iteration order.
std::vector<std::string> tree(const std::string& dir) {
  std::vector<std::string> out;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
    std::string name = fs::relative(it->path(), dir).string();
    if (it->is_symlink())
      name += "@";
    else if (it->is_directory())
      name += "/";
    out.push_back(name);
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(SafeJoin, AcceptsOnlyPathsBelowTheBase) {
  struct Case {
    std::string base, name, result;  // result empty: refused
  };
  // A leading "/" is joined below the base rather than taken as absolute; "../1.0x/evil" is
  // refused although its text starts with the base's name.
  const std::vector<Case> cases = {
      {"/cache/1.0", "a/b.js", "/cache/1.0/a/b.js"},
      {"/cache/1.0", "./a//b/../c.js", "/cache/1.0/a/c.js"},
      {"/cache/1.0", "", "/cache/1.0"},
      {"/cache/1.0/", "dir/", "/cache/1.0/dir"},
      {"/cache/1.0", "/etc/passwd", "/cache/1.0/etc/passwd"},
      {"/cache/1.0", "../1.0x/evil", ""},
      {"/cache/1.0", "a/../../evil", ""},
      {"/cache/1.0", "..", ""},
      {"cache", "x/y", "cache/x/y"},
      {".", "x", "x"},
      {".", "../x", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base + " + " + c.name);
    // A refusal's message starts with "illegal file path: ".
    auto joined = safeJoin(c.base, c.name);
    if (c.result.empty()) {
      ASSERT_FALSE(joined);
      EXPECT_TRUE(joined.error().message().starts_with("illegal file path: ")) << joined.error().message();
    } else {
      ASSERT_TRUE(joined) << joined.error().message();
      EXPECT_EQ(*joined, c.result);
    }
  }
}

TEST(FindHashInSUMS, MatchesTheNameOrItsBinaryMark) {
  ScratchDir dir;
  const std::string name = "velto-sdk-webgl_1.8.0.zip";
  struct Case {
    const char* what;
    std::string list;
    std::string digest;  // empty: "checksum not found"
  };
  // The first matching line wins (bbb, not ccc); a "*" before the name is dropped; tabs and a
  // trailing CR are accepted; a third field or a longer name never matches.
  const std::vector<Case> cases = {
      {"two spaces", "aaa  other.zip\nbbb  " + name + "\nccc  " + name + "\n", "bbb"},
      {"binary mark", "ABC *" + name + "\n", "ABC"},
      {"tabs and a carriage return", "ddd\t" + name + "\r\n", "ddd"},
      {"three fields never match", "eee  " + name + "  extra\n", ""},
      {"another name", "fff  velto-sdk-webgl_1.8.0.zip.sig\n", ""},
      {"empty list", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    dir.write("SHA256SUMS", c.list);
    auto digest = findHashInSUMS(dir / "SHA256SUMS", name);
    if (c.digest.empty()) {
      ASSERT_FALSE(digest);
      EXPECT_EQ(digest.error().message(), "checksum not found for " + name);
    } else {
      ASSERT_TRUE(digest) << digest.error().message();
      EXPECT_EQ(*digest, c.digest);
    }
  }
  auto missing = findHashInSUMS(dir / "none", name);
  ASSERT_FALSE(missing);
  // A missing SUMS file gives the open error, not "checksum not found".
  EXPECT_EQ(missing.error().message(), "open " + dir / "none" + ": no such file or directory");
}

TEST(Extract, ZipKeepsItsLayoutAndModes) {
  ScratchDir dir;
  testing::writeZip(dir / "sdk.zip", {{"veltosdk.js", "base", Kind::File, 0644},
                                      {"tools/", "", Kind::Folder, 0755},
                                      {"tools/run.sh", "#!/bin/sh", Kind::File, 0755},
                                      {"deep/nested/file.txt", "x", Kind::File, 0600}});
  // Both option sets must extract the zip alike; "out" is removed each time since the assembler's
  // set keeps earlier files.
  for (const auto& options : {kAssembler, kWebGL}) {
    fs::remove_all(dir / "out");
    ASSERT_TRUE(extract(dir / "sdk.zip", dir / "out", options));
    EXPECT_EQ(tree(dir / "out"), (std::vector<std::string>{"deep/", "deep/nested/", "deep/nested/file.txt", "tools/",
                                                           "tools/run.sh", "veltosdk.js"}));
    EXPECT_EQ(dir.read("out/tools/run.sh"), "#!/bin/sh");
    // Modes stored in the archive are applied, 0755 and 0600 here.
    EXPECT_EQ(fileMode(dir / "out/tools/run.sh"), 0755);
    EXPECT_EQ(fileMode(dir / "out/deep/nested/file.txt"), 0600);
  }
}

TEST(Extract, TarDropsItsTopFolderAndSkipsLinks) {
  ScratchDir dir;
  // The tar's top folder ruby-3.2.9 is dropped from every name, while README, which has no top
  // folder, stays at the top.
  testing::writeTarGz(dir / "ruby.tar.gz", {{"ruby-3.2.9/", "", Kind::Folder, 0755},
                                            {"ruby-3.2.9/bin/ruby", "ELF", Kind::File, 0755},
                                            {"ruby-3.2.9/bin/irb", "ruby", Kind::SymbolicLink, 0777},
                                            {"ruby-3.2.9/bin/ruby2", "ruby-3.2.9/bin/ruby", Kind::HardLink, 0755},
                                            {"README", "top-level file", Kind::File, 0644}});
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(extract(dir / "ruby.tar.gz", dir / "out", kAssembler));
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(tree(dir / "out"), (std::vector<std::string>{"README", "bin/", "bin/ruby"}));
  // Skipped links give warnings on stdout, with names shown after the top folder is dropped.
  EXPECT_NE(out.find("warning: skipped symbolic link entry bin/irb in " + dir / "ruby.tar.gz"), std::string::npos)
      << out;
  EXPECT_NE(out.find("warning: skipped hard link entry bin/ruby2"), std::string::npos) << out;
}

TEST(Extract, LinksAndClimbingEntriesNeverLandOutside) {
  ScratchDir dir;
  testing::writeZip(dir / "link.zip", {{"veltosdk.js", "/etc/passwd", Kind::SymbolicLink, 0777}});
  testing::writeZip(dir / "climb.zip", {{"ok.js", "fine"}, {"../evil.js", "evil"}});
  testing::writeTarGz(dir / "climb.tar.gz", {{"top/ok", "fine"}, {"top/../evil", "evil"}});

  ::testing::internal::CaptureStdout();
  // A symbolic link entry is skipped with a warning, and nothing is created at its path.
  ASSERT_TRUE(extract(dir / "link.zip", dir / "linked", kWebGL));
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("warning: skipped symbolic link entry veltosdk.js"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "linked/veltosdk.js")));

  // The WebGL set wraps the error with the entry's name; the assembler's set returns it plain.
  // Both messages give the resolved path outside the destination.
  auto wrapped = extract(dir / "climb.zip", dir / "out", kWebGL);
  ASSERT_FALSE(wrapped);
  EXPECT_EQ(wrapped.error().message(), "failed to extract file ../evil.js: illegal file path: " + dir / "evil.js");
  auto plain = extract(dir / "climb.tar.gz", dir / "out2", kAssembler);
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error().message(), "illegal file path: " + dir / "evil");
  // Neither climbing entry is written outside the destination.
  EXPECT_FALSE(fs::exists(dir / "evil.js"));
  EXPECT_FALSE(fs::exists(dir / "evil"));
}

TEST(Extract, FormatsAndDestinationFollowTheOptions) {
  ScratchDir dir;
  testing::writeZip(dir / "SDK.ZIP", {{"new.js", "new"}});
  testing::writeTarGz(dir / "sdk.tar.gz", {{"top/new.js", "new"}});

  // The WebGL rules: the lower-cased last extension, zip only; the destination starts empty.
  dir.write("webgl/old.js", "old");
  // "SDK.ZIP" passes because its last extension is lower-cased; the earlier old.js is removed
  // first.
  ASSERT_TRUE(extract(dir / "SDK.ZIP", dir / "webgl", kWebGL));
  EXPECT_EQ(tree(dir / "webgl"), std::vector<std::string>{"new.js"});
  auto tarRefused = extract(dir / "sdk.tar.gz", dir / "webgl", kWebGL);
  ASSERT_FALSE(tarRefused);
  // The message names only the last extension, ".gz".
  EXPECT_EQ(tarRefused.error().message(), "unsupported archive format: .gz");
  dir.write("plain", "a file");
  // A destination that is a file fails while cleaning, before the archive is opened.
  auto notFolder = extract(dir / "SDK.ZIP", dir / "plain", kWebGL);
  ASSERT_FALSE(notFolder);
  EXPECT_EQ(notFolder.error().message(),
            "failed to clean destination directory: " + dir / "plain" + " is not a directory");
  auto unreadable = extract(dir / "none.zip", dir / "webgl2", kWebGL);
  ASSERT_FALSE(unreadable);
  EXPECT_TRUE(unreadable.error().message().starts_with("failed to open zip: open " + dir / "none.zip" + ": "))
      << unreadable.error().message();

  // The assembler's rules: case-sensitive suffixes, earlier files stay.
  dir.write("ios/old.js", "old");
  // The assembler keeps old.js and drops the tar's top folder.
  ASSERT_TRUE(extract(dir / "sdk.tar.gz", dir / "ios", kAssembler));
  EXPECT_EQ(tree(dir / "ios"), (std::vector<std::string>{"new.js", "old.js"}));
  auto upper = extract(dir / "SDK.ZIP", dir / "ios", kAssembler);
  ASSERT_FALSE(upper);
  // Suffixes are case-sensitive here, and the message gives the whole path.
  EXPECT_EQ(upper.error().message(), "unsupported archive format: " + dir / "SDK.ZIP");
}

TEST(SdkCopyFile, ReplacesTheDestinationWithTheGivenMode) {
  ScratchDir dir;
  dir.write("src.js", "new content");
  dir.write("out/dst.js", "old and longer content");
  ASSERT_EQ(::chmod((dir / "out/dst.js").c_str(), 0600), 0);
  // The longer old content is fully replaced and the mode set to 0644 despite the earlier 0600;
  // the folder holds dst.js alone afterwards.
  ASSERT_TRUE(copyFile(dir / "src.js", dir / "out/dst.js", 0644));
  EXPECT_EQ(dir.read("out/dst.js"), "new content");
  EXPECT_EQ(fileMode(dir / "out/dst.js"), 0644);
  EXPECT_EQ(tree(dir / "out"), std::vector<std::string>{"dst.js"});

  // A missing source fails with the open error and leaves the destination as it was.
  auto missing = copyFile(dir / "none.js", dir / "out/dst.js", 0644);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "open " + dir / "none.js" + ": no such file or directory");
  EXPECT_EQ(dir.read("out/dst.js"), "new content");
}

}  // namespace
}  // namespace velto::sdk_download
