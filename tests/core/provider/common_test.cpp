/*
 * Tests the provider helpers on in-memory parameter maps and on scratch directories: filtering the
 * NVS provider's app id, checking one path element, deleting distro folders, listing them, and
 * checking the data directory. Each test feeds good and bad inputs and checks both results and
 * exact error messages.
 */
#include "core/provider/common.hpp"

#include <gtest/gtest.h>

#include "base/file.hpp"
#include "support/temp_dir.hpp"

namespace velto::provider {
namespace {

TEST(FilterNVSProviderParameters, KeepsOnlyTheChosenProvidersAppId) {
  struct Case {
    Parameters in, want;
  };
  // Each case gives the input map and the map expected after filtering.
  std::vector<Case> cases = {
      // The provider's own key becomes the plain key; the other variants and the old plain key go.
      {{{"ostrel_account_nvs_provider", "p1"},
        {"ostrel_account_nvs_app_id_p1", "one"},
        {"ostrel_account_nvs_app_id_p2", "two"},
        {"ostrel_account_nvs_app_id", "old"},
        {"other", "x"}},
       {{"ostrel_account_nvs_provider", "p1"}, {"ostrel_account_nvs_app_id", "one"}, {"other", "x"}}},
      // Without the provider's key there is no plain key afterwards.
      {{{"ostrel_account_nvs_provider", "p3"}, {"ostrel_account_nvs_app_id", "old"}},
       {{"ostrel_account_nvs_provider", "p3"}}},
      // Without a provider everything stays.
      {{{"ostrel_account_nvs_app_id_p1", "one"}, {"ostrel_account_nvs_app_id", "old"}},
       {{"ostrel_account_nvs_app_id_p1", "one"}, {"ostrel_account_nvs_app_id", "old"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(filterNVSProviderParameters(c.in), c.want);
}

TEST(CheckPathElement, RefusesAnythingButOnePlainName) {
  // A leading ".." is allowed when more characters follow, as in "..x"; a space inside a name is
  // allowed.
  for (const char* good : {"xiaomi", "com.ostrel.game", "a b", "..x"})
    EXPECT_TRUE(checkPathElement(good, "distro name")) << good;
  for (const std::string& bad :
       std::vector<std::string>{"", ".", "..", "../x", "a/b", "/abs", "a\\b", std::string("a\0b", 3)}) {
    auto s = checkPathElement(bad, "distro name");
    ASSERT_FALSE(s) << bad;
    // Every refusal names the given label in its message.
    EXPECT_TRUE(s.error().message().starts_with("invalid distro name ")) << s.error().message();
  }
}

TEST(Clean, DeletesNamedDistrosOrTheWholeFolderAndChecksNamesFirst) {
  testing::ScratchDir dir;
  dir.write("android/a/distro.json", "{}");
  dir.write("android/b/distro.json", "{}");
  dir.write("android/signing_key.json", "{}");
  dir.write("outside/keep", "x");

  // One bad name refuses the whole call, so "a" is kept as well.
  auto refused = clean(dir / "android", {"a", "../outside"});
  ASSERT_FALSE(refused);
  EXPECT_TRUE(base::pathExists(dir / "android/a")) << "nothing is deleted when one name is bad";
  EXPECT_TRUE(base::pathExists(dir / "outside/keep"));

  // A name with no folder is not an error; the signing key file next to the distros stays.
  ASSERT_TRUE(clean(dir / "android", {"a", "missing"}));
  EXPECT_FALSE(base::pathExists(dir / "android/a"));
  EXPECT_TRUE(base::pathExists(dir / "android/b"));
  EXPECT_TRUE(base::pathExists(dir / "android/signing_key.json"));

  // An empty list deletes the whole folder.
  ASSERT_TRUE(clean(dir / "android", {}));
  EXPECT_FALSE(base::pathExists(dir / "android"));
  ASSERT_TRUE(clean(dir / "android", {})) << "a missing folder is no error";
}

TEST(DistroDirectories, AscendingAndOnlyFolders) {
  testing::ScratchDir dir;
  dir.write("p/zeta/distro.json", "{}");
  dir.write("p/alpha/distro.json", "{}");
  dir.write("p/310027.jks", "k");
  dir.write("p/com.x.cert.pem", "c");
  // Files beside the distro folders are skipped; the names come back in ascending order.
  auto names = distroDirectories(dir / "p");
  ASSERT_TRUE(names);
  EXPECT_EQ(*names, (std::vector<std::string>{"alpha", "zeta"}));
  auto missing = distroDirectories(dir / "none");
  ASSERT_FALSE(missing);
  // A missing parent folder is reported as NotExist.
  EXPECT_TRUE(missing.error().is(base::ErrorKind::NotExist));
}

TEST(CheckInitDataDir, EmptyMissingAndFile) {
  testing::ScratchDir dir;
  dir.write("file", "");
  // An empty path, a missing path, a file and a folder: only the last passes; the missing one
  // reports the stat error text.
  EXPECT_EQ(checkInitDataDir("").error().message(), "the data-dir should not be empty string");
  EXPECT_EQ(checkInitDataDir(dir / "none").error().message(), "stat " + dir / "none" + ": no such file or directory");
  EXPECT_FALSE(checkInitDataDir(dir / "file"));
  EXPECT_TRUE(checkInitDataDir(dir.path()));
}

}  // namespace
}  // namespace velto::provider
