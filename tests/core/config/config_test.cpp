/*
 * Tests loading and saving the velto.yaml profile file. Save merges a profile into the file the
 * search finds and writes the result to the home file, or to VELTO_CONFIG_FILE when set. Load
 * picks one profile by name, by VELTO_PROFILE, or by file order. The fixture isolates each test:
 * it unsets the profile variables, points HOME into a scratch folder and moves into a scratch
 * working folder, then restores all of it afterwards.
 */
#include "core/config/config.hpp"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace velto::config {
namespace {

// Each test gets its own home, no profile variables and its own working folder.
class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The working folder is process-wide, so it is saved here and restored in TearDown before the
    // next test runs.
    oldCwd_ = std::filesystem::current_path();
    for (const char* v : {"VELTO_HOME", "VELTO_CONFIG_FILE", "VELTO_PROFILE", "HOME"}) {
      const char* value = std::getenv(v);
      // Records whether each variable was set at all, so TearDown can unset the absent ones
      // instead of setting them to empty strings.
      saved_.emplace_back(v, value ? std::optional<std::string>(value) : std::nullopt);
      ::unsetenv(v);
    }
    ::setenv("HOME", (dir / "home").c_str(), 1);
    std::filesystem::create_directories(dir / "work");
    std::filesystem::current_path(dir / "work");
  }
  void TearDown() override {
    std::filesystem::current_path(oldCwd_);
    for (const auto& [name, value] : saved_) {
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
  }
  testing::ScratchDir dir;

 private:
  std::filesystem::path oldCwd_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Expected whenever no file is found, including when VELTO_CONFIG_FILE names a file that does not
// exist.
constexpr const char* kNoFile =
    "the velto.yaml does not exist. Please use command: velto configure --game-id <value> --build-key <value> "
    "--profile "
    "<value>";

// Profiles are written sorted by name with all four keys, and an empty value is quoted as "".
// Saving an existing name replaces its values, so b's build key k2 becomes k3.
TEST_F(ConfigTest, SaveWritesSortedProfilesWithAllKeysAndReplacesByName) {
  ASSERT_TRUE(Save("b", "g2", "k2", "http://e", "http://s"));
  ASSERT_TRUE(Save("a", "g1", "k1", "", "中文"));
  auto path = Save("b", "g2", "k3", "http://e", "http://s");
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, dir / "home/.velto/velto.yaml");
  EXPECT_EQ(dir.read("home/.velto/velto.yaml"),
            "a:\n  game-id: g1\n  build-key: k1\n  endpoint: \"\"\n  sdk-release-url: 中文\n"
            "b:\n  game-id: g2\n  build-key: k3\n  endpoint: http://e\n  sdk-release-url: http://s\n");
  // The file holds build keys.
  EXPECT_EQ(testing::fileMode(*path), 0600);
  EXPECT_EQ(testing::fileMode(dir / "home/.velto"), 0755);
}

// With no name and no VELTO_PROFILE, the first profile in file order is used: zeta, although alpha
// sorts first. Unknown keys are ignored, and missing keys load as empty strings.
TEST_F(ConfigTest, LoadPicksNamedEnvironmentOrFirstProfileInFileOrder) {
  dir.write("home/.velto/velto.yaml",
            "zeta:\n  game-id: z\n  build-key: kz\n  extra: ignored\nalpha:\n  game-id: a\n  endpoint: http://a\n");
  auto first = Load("");
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(first->GameId, "z");
  EXPECT_EQ(first->BuildKey, "kz");

  ::setenv("VELTO_PROFILE", "alpha", 1);
  auto fromEnv = Load("");
  ASSERT_TRUE(fromEnv);
  EXPECT_EQ(fromEnv->GameId, "a");
  EXPECT_EQ(fromEnv->BuildKey, "");
  EXPECT_EQ(fromEnv->Endpoint, "http://a");

  // An explicit name wins over VELTO_PROFILE, which is still set to alpha here.
  auto named = Load("zeta");
  ASSERT_TRUE(named);
  EXPECT_EQ(named->GameId, "z");

  auto absent = Load("nope");
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error().message(), "invalid profile = nope, Please check velto.yaml");
}

TEST_F(ConfigTest, SearchOrder) {
  dir.write("home/.velto/velto.yaml", "home:\n  game-id: from-home\n");
  dir.write("work/velto.yaml", "cwd:\n  game-id: from-cwd\n");
  dir.write("vh/velto.yaml", "vh:\n  game-id: from-velto-home\n");

  // The working folder's file comes before the home file.
  EXPECT_EQ(Load("")->GameId, "from-cwd");
  // VELTO_HOME's file comes first; without it, the working folder's file is used.
  ::setenv("VELTO_HOME", (dir / "vh").c_str(), 1);
  EXPECT_EQ(Load("")->GameId, "from-velto-home");
  ::setenv("VELTO_HOME", (dir / "empty-home").c_str(), 1);
  EXPECT_EQ(Load("")->GameId, "from-cwd");
  // VELTO_CONFIG_FILE is the only place looked at when set.
  ::setenv("VELTO_CONFIG_FILE", (dir / "missing.yaml").c_str(), 1);
  auto missing = Load("");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), kNoFile);
}

// An empty or comment-only file gets the configure hint. Parse errors and wrongly shaped values (a
// scalar profile, a top-level sequence, a list value) get a message starting with "yaml: ".
TEST_F(ConfigTest, BadFiles) {
  auto none = Load("");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), kNoFile);

  for (const char* empty : {"", "# only a comment\n"}) {
    dir.write("home/.velto/velto.yaml", empty);
    auto r = Load("");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "invalid velto.yaml, Please use command: velto configure");
  }
  for (const char* broken : {"a: [unclosed\n", "a: 5\n", "- a\n- b\n", "a:\n  game-id: [1, 2]\n"}) {
    dir.write("home/.velto/velto.yaml", broken);
    auto r = Load("");
    ASSERT_FALSE(r) << broken;
    EXPECT_TRUE(r.error().message().starts_with("yaml: ")) << r.error().message();
    // configure refuses to overwrite a file it cannot read.
    EXPECT_FALSE(Save("p", "g", "k", "", ""));
    EXPECT_EQ(dir.read("home/.velto/velto.yaml"), broken);
  }
}

// Save reads the existing profiles from the file the search finds, here the working folder's, but
// writes to the home file, so old profiles carry over.
TEST_F(ConfigTest, SaveStartsFromTheWorkingFolderFileAndWritesToTheHomeFile) {
  dir.write("work/velto.yaml", "old:\n  game-id: o\n");
  ASSERT_TRUE(Save("new", "n", "k", "", ""));
  auto text = dir.read("home/.velto/velto.yaml");
  EXPECT_NE(text.find("old:\n  game-id: o\n"), std::string::npos) << text;
  EXPECT_NE(text.find("new:\n"), std::string::npos);

  // An empty file is a fresh start for configure.
  dir.write("home/.velto/velto.yaml", "");
  ::setenv("VELTO_CONFIG_FILE", (dir / "home/.velto/velto.yaml").c_str(), 1);
  ASSERT_TRUE(Save("p", "g", "k", "", ""));
  EXPECT_EQ(dir.read("home/.velto/velto.yaml"),
            "p:\n  game-id: g\n  build-key: k\n  endpoint: \"\"\n  sdk-release-url: \"\"\n");

  // The folder of a VELTO_CONFIG_FILE path is not created.
  ::setenv("VELTO_CONFIG_FILE", (dir / "no/such/dir/velto.yaml").c_str(), 1);
  auto s = Save("p", "g", "k", "", "");
  ASSERT_FALSE(s);
  // Save fails with NotExist instead of creating the missing parent folders.
  EXPECT_TRUE(s.error().is(base::ErrorKind::NotExist));
}

// Values that YAML would otherwise read as a number, a boolean or null round-trip as text.
TEST_F(ConfigTest, ValuesThatLookLikeOtherTypesStayText) {
  ASSERT_TRUE(Save("p", "123", "true", "null", "~"));
  auto c = Load("p");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->GameId, "123");
  EXPECT_EQ(c->BuildKey, "true");
  EXPECT_EQ(c->Endpoint, "null");
  EXPECT_EQ(c->SdkReleaseUrl, "~");
}

}  // namespace
}  // namespace velto::config
