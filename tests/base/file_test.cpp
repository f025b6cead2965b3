#include "base/file.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace velto::base
