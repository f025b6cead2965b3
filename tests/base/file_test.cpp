#include "base/file.hpp"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace velto::base {
namespace {

TEST(PathElements, BaseNameAndParentDir) {
  struct Case {
    std::string path, base, parent;
  };
  const std::vector<Case> cases = {
      {"a/b/c.ipa", "c.ipa", "a/b"},
      {"c.ipa", "c.ipa", "."},
      {"/c.ipa", "c.ipa", "/"},
      {"a/b/", "b", "a"},
      {"/", "/", "/"},
      {"", ".", "."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(baseName(c.path), c.base) << c.path;
    EXPECT_EQ(parentDir(c.path), c.parent) << c.path;
  }
}

TEST(RewriteFile, KeepsOrReplacesTheModeAndRefusesReadOnlyFiles) {
  testing::ScratchDir dir;
  std::string script = dir / "build.sh";
  dir.write("build.sh", "old");
  ASSERT_EQ(::chmod(script.c_str(), 0750), 0);
  ASSERT_TRUE(rewriteFile(script, "new", 0644, ExistingMode::Keep));
  EXPECT_EQ(dir.read("build.sh"), "new");
  EXPECT_EQ(testing::fileMode(script), 0750);

  std::string secret = dir / ".ohpmrc";
  dir.write(".ohpmrc", "token=1");
  ASSERT_EQ(::chmod(secret.c_str(), 0644), 0);
  ASSERT_TRUE(rewriteFile(secret, "token=2", 0600, ExistingMode::Replace));
  EXPECT_EQ(testing::fileMode(secret), 0600);

  ASSERT_TRUE(rewriteFile(dir / "new.json", "{}", 0644, ExistingMode::Keep));
  EXPECT_EQ(testing::fileMode(dir / "new.json"), 0644);

  // A file nobody may write stays as it is, also for root, which the system would let through.
  std::string locked = dir / "app.json5";
  dir.write("app.json5", "{\"app\": {}}");
  ASSERT_EQ(::chmod(locked.c_str(), 0444), 0);
  auto refused = rewriteFile(locked, "{}", 0644, ExistingMode::Keep);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "open " + locked + ": permission denied");
  EXPECT_EQ(dir.read("app.json5"), "{\"app\": {}}");
  // Content that is there already needs no write, read-only or not.
  EXPECT_TRUE(rewriteFile(locked, "{\"app\": {}}", 0644, ExistingMode::Keep));
}

// The ID of a process that has ended.
pid_t endedProcess() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

TEST(AtomicWrite, RemovesTheStaleTemporariesOfItsTargetOnly) {
  testing::ScratchDir dir;
  const std::string dead = std::to_string(endedProcess());
  const std::string alive = std::to_string(::getpid());
  struct Case {
    std::string name;
    bool folder;
    bool stays;
  };
  const std::vector<Case> cases = {
      {".VeltoSDK.json.tmp-" + dead + "-k3v9q0", false, false},  // left by a killed write
      {".VeltoSDK.json.tmp-" + dead + "-x0", true, false},       // a killed process's work folder
      {".VeltoSDK.json.tmp-" + alive + "-k3v9q0", false, true},  // a write going on now
      {".build.gradle.tmp-" + dead + "-k3v9q0", false, true},    // another target's
      {".VeltoSDK.json.tmp-k3v9q0", false, true},                // no process ID to tell by
      {".VeltoSDK.json.tmp-" + dead, false, true},
  };
  for (const auto& c : cases) {
    if (c.folder) {
      std::filesystem::create_directories(dir / (c.name + "/inner"));
    } else {
      dir.write(c.name, "half");
    }
  }
  ASSERT_TRUE(writeFileAtomic(dir / "VeltoSDK.json", "{}", 0644));
  EXPECT_EQ(dir.read("VeltoSDK.json"), "{}");
  for (const auto& c : cases) EXPECT_EQ(pathExists(dir / c.name), c.stays) << c.name;
  // The write's own temporary follows the same pattern and is gone.
  std::size_t temporaries = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    temporaries += e.path().filename().string().starts_with(".VeltoSDK.json.tmp-" + alive + "-");
  EXPECT_EQ(temporaries, 1u) << "only the case's own";
}

TEST(AtomicWrite, GoesThroughSymbolicLinksToTheirTarget) {
  testing::ScratchDir dir;
  dir.write("dotfiles/velto.yaml", "old");
  ::mkdir((dir / "home").c_str(), 0755);
  ASSERT_EQ(::symlink("../dotfiles/velto.yaml", (dir / "home/velto.yaml").c_str()), 0);
  ASSERT_EQ(::symlink("velto.yaml", (dir / "home/profiles.yaml").c_str()), 0);  // a link to the link
  ASSERT_EQ(::symlink("later.yaml", (dir / "home/dangling.yaml").c_str()), 0);

  for (const char* link : {"home/velto.yaml", "home/profiles.yaml"}) {
    ASSERT_TRUE(writeFileAtomic(dir / link, link, 0600)) << link;
    EXPECT_TRUE(std::filesystem::is_symlink(dir / link)) << link;
    EXPECT_EQ(dir.read("dotfiles/velto.yaml"), link);
    EXPECT_EQ(testing::fileMode(dir / "dotfiles/velto.yaml"), 0600);
  }
  ASSERT_TRUE(rewriteFile(dir / "home/velto.yaml", "kept", 0644, ExistingMode::Keep));
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "home/velto.yaml"));
  EXPECT_EQ(dir.read("dotfiles/velto.yaml"), "kept");
  // A link to a file not there yet makes the file.
  ASSERT_TRUE(writeFileAtomic(dir / "home/dangling.yaml", "new", 0644));
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "home/dangling.yaml"));
  EXPECT_EQ(dir.read("home/later.yaml"), "new");
  // A loop of links is an error naming the path written.
  ASSERT_EQ(::symlink("loop-b", (dir / "home/loop-a").c_str()), 0);
  ASSERT_EQ(::symlink("loop-a", (dir / "home/loop-b").c_str()), 0);
  auto looped = writeFileAtomic(dir / "home/loop-a", "x", 0644);
  ASSERT_FALSE(looped);
  EXPECT_EQ(looped.error().message(), "open " + (dir / "home/loop-a") + ": too many levels of symbolic links");
}

}  // namespace
}  // namespace velto::base
