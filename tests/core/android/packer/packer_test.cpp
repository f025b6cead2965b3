/*
 * Tests the Android distro packer in several stages: choosing between the two Gradle script
 * layouts, building a packer from a request, merging every selected domain's Gradle record into
 * one, adding an AppLog exclude to dependencies, writing the generated Gradle scripts, and writing
 * the signing configuration. Most tests run inside a ProjectDir, so the packer's relative paths,
 * such as build.gradle and the VeltoSDK folder, land in a scratch folder that is the working
 * directory. FakeDomain and FakePacker feed hand-made records to mergeGradle, while other tests go
 * through NewDistroPacker and the domains it selects by key. Expected script text is compared byte
 * for byte, so whitespace in the raw strings matters.
 */
#include "core/android/packer/packer.hpp"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/android/packer/packer_project.hpp"
#include "support/temp_dir.hpp"

namespace velto::android::packer {
namespace {

using velto::testing::ProjectDir;
using velto::testing::ScopedEnvVars;
using velto::testing::testRepositoryHosts;

// A domain with a fixed Gradle record (or error), to merge what the registry's domains never carry.
class FakeDomain : public Domain {
 public:
  // Holds a fixed record, which GetGradle returns whatever parameters and bundle id it is given.
  explicit FakeDomain(Gradle g) : gradle_(std::move(g)) {}
  // Holds an error instead, so GetGradle fails with it; this lets a test check that merging stops
  // at a failing domain.
  explicit FakeDomain(base::Error e) : error_(std::move(e)) {}
  // Builds a domain with an empty record whose IsArtifact is false; in the merge test it sits
  // beside artifact domains and leaves the result unchanged.
  static std::shared_ptr<FakeDomain> withoutArtifact() {
    auto d = std::make_shared<FakeDomain>(Gradle{});
    d->artifact_ = false;
    return d;
  }

  // Both arguments are ignored; when an error is held, it is returned instead of the record.
  base::Result<std::optional<Gradle>> GetGradle(const std::map<std::string, std::string>&,
                                                const std::string&) const override {
    if (error_) return base::fail(*error_);
    return gradle_;
  }
  std::string GetVersionKey() const override { return "fake_version"; }
  bool IsArtifact() const override { return artifact_; }
  // Packing succeeds without doing anything, so these tests cover only merging and script writing.
  base::Status Pack(const PackDomainRequest&) const override { return {}; }

 private:
  // Empty when the domain was built from an error.
  std::optional<Gradle> gradle_;
  std::optional<base::Error> error_;
  // Only withoutArtifact sets this to false.
  bool artifact_ = true;
};

// A packer over hand-made domains.
class FakePacker : public DistroPacker {
 public:
  // Fills DistroPacker's protected fields directly and skips NewDistroPacker's lookup by key, so
  // any map of domains can be merged; distroDir_ is DataDir + "/" + DistroName, e.g.
  // data/android/mi, the same value NewDistroPacker gives.
  FakePacker(PackRequest& pr, std::map<std::string, std::shared_ptr<Domain>> domains) {
    dataDir_ = pr.DataDir;
    domains_ = std::move(domains);
    distroDir_ = pr.DataDir + "/" + pr.DistroName;
    // Keeps a pointer to the caller's request, so pr must outlive the packer; the tests keep it in
    // a local or in a fixture member.
    options_ = &pr;
  }
};

// A request with the fields a test names; the others stay empty.
PackRequest request(std::string distro, std::string bundleId = "", std::vector<std::string> domains = {},
                    std::map<std::string, std::string> parameters = {}, std::string orientation = "") {
  // Every request shares the data directory data/android, relative to the working directory;
  // SigningTest puts its keystore there.
  PackRequest pr;
  pr.DataDir = "data/android";
  pr.DistroName = std::move(distro);
  pr.BundleId = std::move(bundleId);
  pr.Domains = std::move(domains);
  pr.Parameters = std::move(parameters);
  pr.Orientation = std::move(orientation);
  return pr;
}

// A request of distro "mi" signed with the keystore `keystore` of the data directory.
PackRequest signedRequest(std::string keystore) {
  // The same password is expected as both storePassword and keyPassword in the signing script.
  PackRequest pr = request("mi");
  pr.Keystore = std::move(keystore);
  pr.KeystorePassword = "s3cret";
  pr.KeystoreAlias = "game";
  return pr;
}

// A record that sets only the signing version, the one field the signing cases vary.
Gradle signingVersion(std::string version) {
  Gradle g;
  g.SigningVersion = std::move(version);
  return g;
}

// An api dependency in group com.ostrel.sdk by default, not forced and without excludes; e.g.
// api("velto", "2.0.0") is written as api("com.ostrel.sdk:velto:2.0.0").
GradleDependency api(std::string artifact, std::string version, std::string group = "com.ostrel.sdk") {
  return GradleDependency{std::move(group), std::move(artifact), std::move(version), false, "api", {}};
}

// ---- Which Gradle layout ----

TEST(GradleSyntaxVersion, PluginsInBuildGradleOrPluginManagementInSettingsMeanGradle7) {
  // Each case writes the two root scripts, or leaves one out, and names the layout or error it
  // expects.
  struct Case {
    std::string name;
    // nullopt means the file is not written at all, while an empty string writes an empty file.
    std::optional<std::string> buildGradle;  // nullopt: no file
    std::optional<std::string> settingsGradle;
    std::string expected;  // "v6", "v7" or the start of the error
  } cases[] = {
      {"old layout", "buildscript {\n}\napply plugin: 'com.android.application'\n", "include ':launcher'\n", "v6"},
      {"plugins block", "plugins {\n    id 'com.android.application' version '7.4.2'\n}\n", "include ':launcher'\n",
       "v7"},
      {"plugins only in a comment", "// no plugins here\nbuildscript {}\n", "", "v7"},
      {"plugin management in settings", "buildscript {}\n", "pluginManagement {\n}\r\n", "v7"},
      {"last line without newline", "task x\napply plugins", "", "v7"},
      {"field split over two lines", "plug\nins\n", "pluginMan\nagement", "v6"},
      {"empty files", "", "", "v6"},
      {"no build.gradle", std::nullopt, "pluginManagement {}\n", "open "},
      {"no settings.gradle", "plugins {}\n", std::nullopt, "open "},
  };
  // A fresh ProjectDir for each case, so every case starts in an empty working directory and files
  // from earlier cases cannot leak in.
  for (const auto& c : cases) {
    ProjectDir project;
    if (c.buildGradle) project.write("build.gradle", *c.buildGradle);
    if (c.settingsGradle) project.write("settings.gradle", *c.settingsGradle);
    // The cases show a substring search line by line: "plugins" anywhere in build.gradle, even
    // inside a comment or in "apply plugins", or "pluginManagement" in settings.gradle gives v7,
    // while a word split by a newline does not match. Both files must exist even when build.gradle
    // already matches.
    auto got = GetGradleSyntaxVersion();
    // Expectations that start with v are layouts; "open " marks an error case.
    if (c.expected.starts_with("v")) {
      ASSERT_TRUE(got) << c.name << ": " << got.error().message();
      EXPECT_EQ(*got, c.expected) << c.name;
    } else {
      ASSERT_FALSE(got) << c.name;
      EXPECT_TRUE(got.error().is(base::ErrorKind::NotExist)) << c.name << ": " << got.error().message();
      // The missing file is named by its absolute path below the working directory.
      std::string missing = c.buildGradle ? "/settings.gradle" : "/build.gradle";
      // The message has the form of a failed open: "open ", the absolute path, then ": no such
      // file or directory".
      EXPECT_EQ(got.error().message(),
                "open " + std::filesystem::current_path().string() + missing + ": no such file or directory")
          << c.name;
    }
  }
}

TEST(ContainsField, ReadsLinesOfUpTo64KiB) {
  velto::testing::ScratchDir dir;
  // 65535 bytes is the longest line that can be read; one byte more makes the read fail.
  const std::string longest(64 * 1024 - 1, 'x');
  const std::string tooLong(64 * 1024, 'x');
  struct Case {
    std::string name;
    std::string content;
    std::string field;
    // A case expecting a read error checks only that the call fails, not which error it returns.
    std::optional<bool> expected;  // nullopt: a read error
  } cases[] = {
      {"substring anywhere", "a\n  id 'x' // plugins\n", "plugins", true},
      {"absent", "a\nb\n", "plugins", false},
      {"carriage return dropped", "plugins\r\n", "plugins\r", false},
      {"longest line accepted", longest + "\nplugins\n", "plugins", true},
      {"too long a line", tooLong + "\nplugins\n", "plugins", std::nullopt},
      {"match before the long line stops the read", "plugins\n" + tooLong + "\n", "plugins", true},
  };
  // The same file is rewritten for each case; this ScratchDir is not the working directory, so the
  // path is joined under it.
  for (const auto& c : cases) {
    dir.write("f.gradle", c.content);
    // The search stops at the first matching line, so a too-long line after a match is never read
    // and causes no error. A trailing carriage return is dropped from each line, which is why
    // "plugins\r" is not found.
    auto got = ContainsField(dir / "f.gradle", c.field);
    if (c.expected) {
      ASSERT_TRUE(got) << c.name << ": " << got.error().message();
      EXPECT_EQ(*got, *c.expected) << c.name;
    } else {
      EXPECT_FALSE(got) << c.name;
    }
  }
  // A missing file fails with NotExist rather than returning false.
  auto missing = ContainsField(dir / "none.gradle", "plugins");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is(base::ErrorKind::NotExist));
}

// ---- Packer construction and the tool's folder ----

TEST(NewDistroPacker, SelectsTheDomainsAndKeepsTheRequest) {
  // The domain list names sdk twice; the packer keeps two domains, so the repeated key yields one
  // entry.
  PackRequest pr = request("mi", "", {"sdk", "game", "sdk"});
  auto dp = NewDistroPacker(pr);
  ASSERT_TRUE(dp) << dp.error().message();
  EXPECT_EQ((*dp)->distroDir(), "data/android/mi");
  EXPECT_EQ((*dp)->dataDir(), "data/android");
  EXPECT_EQ((*dp)->domains().size(), 2u);
  // The packer keeps the address of the request rather than its own copy, so later changes to pr
  // are seen through options().
  EXPECT_EQ(&(*dp)->options(), &pr);

  // One unknown key fails the whole construction, even next to a known one, and the message names
  // that key.
  pr.Domains = {"sdk", "nokia"};
  auto unknown = NewDistroPacker(pr);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message(), "the domain nokia must be implemented");
}

TEST(DistroPackerClean, RemovesTheToolsFolderAndToleratesItsAbsence) {
  ProjectDir project;
  project.write("VeltoSDK/assets/VeltoSDK.json", "{}");
  project.write("VeltoSDK.gradle", "kept");
  PackRequest pr = request("mi");
  // No domains are needed to clean.
  FakePacker dp(pr, {});
  // clean removes the VeltoSDK folder with its content but leaves VeltoSDK.gradle beside it; a
  // second call, with the folder already gone, still succeeds.
  ASSERT_TRUE(dp.clean());
  EXPECT_FALSE(std::filesystem::exists("VeltoSDK"));
  EXPECT_TRUE(std::filesystem::exists("VeltoSDK.gradle"));
  EXPECT_TRUE(dp.clean());
}

// ---- Merging the domains' Gradle records ----

class MergeGradleTest : public ::testing::Test {
 protected:
  // Each merge reads the root scripts to find the layout, so every test starts with the pre-7
  // layout and the merged records carry GradleSyntaxVersion v6.
  MergeGradleTest() { project_.writeGradle6(); }

  // Goes through NewDistroPacker, so domains and their records come from the registry by key; the
  // request lives in pr_ because the packer keeps a pointer to it.
  base::Result<Gradle> mergeRegistry(std::vector<std::string> domains, std::map<std::string, std::string> parameters) {
    pr_ = request("mi", "com.example.game", std::move(domains), std::move(parameters), "landscape");
    auto dp = NewDistroPacker(pr_);
    if (!dp) return base::fail(dp.error());
    return (*dp)->mergeGradle();
  }

  // Merges hand-made domains with bundle id com.example.game and no parameters, domain list or
  // orientation; the temporary packer lives only for the call.
  base::Result<Gradle> mergeFakes(std::map<std::string, std::shared_ptr<Domain>> domains) {
    pr_ = request("mi", "com.example.game");
    return FakePacker(pr_, std::move(domains)).mergeGradle();
  }

  ProjectDir project_;
  PackRequest pr_;
};

TEST_F(MergeGradleTest, ChannelSdkLevelsAndSigning) {
  // One set of parameters covers every domain in the cases, so the cases differ only in their
  // domain lists.
  const std::map<std::string, std::string> params = {
      {"sdk_android_version", "2.0.0"},
      {"sdk_android_version_maowo", "1.0"},
      {"maowo_app_id", "a"},
      {"maowo_client_id", "c"},
      {"maowo_client_key", "k"},
      {"sdk_android_version_uc", "3.0"},
      {"uc_game_id", "9"},
      {"sdk_android_version_juefeng", "1.1"},
      {"juefeng_app_id", "j"},
      {"juefeng_app_key", "jk"},
      {"sdk_android_version_douyin", "5.0"},
  };
  // A target of 0 means no selected domain sets one; when no domain sets a signing version the
  // merge yields release, and a domain that sets v1 carries it through.
  struct Case {
    std::vector<std::string> domains;
    std::string error;  // empty: success
    int target;
    std::string signing;
  } cases[] = {
      {{"sdk"}, "", 0, "release"},
      {{"sdk", "uc"}, "", 26, "release"},
      {{"juefeng", "maowo"}, "", 28, "v1"},
      // The conflict names the value of the domain visited first (the registry's map visits keys in order).
      {{"uc", "maowo"},
       "multiple different TargetSDKVersion values found, it is ambiguous which one to use: 28, 26",
       0,
       ""},
      {{"juefeng", "uc"},
       "multiple different TargetSDKVersion values found, it is ambiguous which one to use: 28, 26",
       0,
       ""},
      {{"maowo", "douyin"}, "", 28, "v1"},
  };
  // Each case replaces pr_ before a new packer points at it, while the fixture's ProjectDir stays
  // the working directory for every case.
  for (const auto& c : cases) {
    auto got = mergeRegistry(c.domains, params);
    std::string name = ::testing::PrintToString(c.domains);
    if (!c.error.empty()) {
      ASSERT_FALSE(got) << name;
      EXPECT_EQ(got.error().message(), c.error) << name;
      continue;
    }
    // Fields no domain sets keep fixed values: applicationId from the bundle id, layout v6 from
    // the scratch scripts, MinSDKVersion 0 and empty packaging options.
    ASSERT_TRUE(got) << name << ": " << got.error().message();
    EXPECT_EQ(got->TargetSDKVersion, c.target) << name;
    EXPECT_EQ(got->SigningVersion, c.signing) << name;
    EXPECT_EQ(got->ApplicationId, "com.example.game") << name;
    EXPECT_EQ(got->GradleSyntaxVersion, "v6") << name;
    EXPECT_EQ(got->MinSDKVersion, 0) << name;
    EXPECT_EQ(got->PackagingOptions, GradlePackagingOptions{}) << name;
  }
}

TEST_F(MergeGradleTest, CollectsPlaceholdersAndDependenciesOfArtifactDomainsInVisitOrder) {
  // The screen_orientation placeholder comes from the request's orientation, landscape, beside the
  // app ids a domain copies from the parameters. Some selected domains add no dependency at all.
  auto got = mergeRegistry({"xiaomi", "game", "ostrel_account", "douyin", "thinking_data", "sdk"},
                           {{"sdk_android_version", "2.0.0"},
                            {"sdk_android_version_xiaomi", "4.0"},
                            {"xiaomi_app_id", "2882"},
                            {"xiaomi_app_key", "5188"},
                            {"sdk_android_version_ostrel_account", "1.2.0"},
                            {"sdk_android_version_douyin", "5.0"}});
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(got->ManifestPlaceholders,
            (std::map<std::string, std::string>{
                {"screen_orientation", "landscape"}, {"xiaomi_app_id", "2882"}, {"xiaomi_app_key", "5188"}}));
  // Dependencies follow the key order of the domains, not the request's order: the first key of
  // the request contributes the last entry. Artifact names need not match keys: the sdk key gives
  // velto, and an underscore key gives a hyphenated artifact.
  EXPECT_EQ(got->Dependencies, (std::vector<GradleDependency>{api("douyin", "5.0"), api("ostrel-account", "1.2.0"),
                                                              api("velto", "2.0.0"), api("xiaomi", "4.0")}));
  // Custom dependency lines are kept exactly as written, the !! suffix included.
  EXPECT_EQ(got->CustomDependencies,
            (std::vector<std::string>{"implementation(\"com.squareup.okhttp3:okhttp:4.9.0!!\")",
                                      "implementation(\"com.squareup.okhttp3:logging-interceptor:4.9.0!!\")"}));
}

TEST_F(MergeGradleTest, AppendsListsKeepsLastPlaceholderAndComparesMinSdk) {
  Gradle a;
  a.MinSDKVersion = 21;
  a.ManifestPlaceholders = {{"channel", "a"}, {"only_a", "1"}};
  a.PackagingOptions = GradlePackagingOptions{{"META-INF/a"}, {"lib/a.so"}, {"keep-a"}};
  a.ResValues = {{"string", "a_name", "A"}};
  a.Dependencies = {api("a", "1"), api("a2", "1")};
  a.CustomDependencies = {"implementation 'x:a:1'"};
  a.ExcludesDependencies = {api("ex-a", "", "org.a")};
  Gradle b;
  b.MinSDKVersion = 21;
  b.SigningVersion = "";
  b.ManifestPlaceholders = {{"channel", "b"}};
  b.ResValues = {{"bool", "b_flag", "true"}};
  b.Dependencies = {api("b", "2")};
  b.ExcludesDependencies = {api("ex-b", "", "org.b")};
  Gradle c;  // no packaging options at all
  c.PackagingOptions = GradlePackagingOptions{{"META-INF/c"}, {}, {}};

  // The map keys a, b, c and n fix the visit order, so lists are appended a, then b, then c; n
  // adds nothing.
  auto got = mergeFakes({{"a", std::make_shared<FakeDomain>(a)},
                         {"b", std::make_shared<FakeDomain>(b)},
                         {"c", std::make_shared<FakeDomain>(c)},
                         {"n", FakeDomain::withoutArtifact()}});
  ASSERT_TRUE(got) << got.error().message();
  // a and b both set 21 and c leaves 0; equal values and unset values raise no conflict.
  EXPECT_EQ(got->MinSDKVersion, 21);
  // No record sets a non-empty signing version (b's is empty), so the result falls back to
  // release.
  EXPECT_EQ(got->SigningVersion, "release");
  // Placeholders merge by key, and the later domain wins: channel is b's value, while only_a
  // survives from a.
  EXPECT_EQ(got->ManifestPlaceholders, (std::map<std::string, std::string>{{"channel", "b"}, {"only_a", "1"}}));
  // Packaging options append list by list: the first list gets a's entry then c's, the other two
  // lists hold only a's entries.
  EXPECT_EQ(got->PackagingOptions, (GradlePackagingOptions{{"META-INF/a", "META-INF/c"}, {"lib/a.so"}, {"keep-a"}}));
  EXPECT_EQ(got->ResValues, (std::vector<GradleResValue>{{"string", "a_name", "A"}, {"bool", "b_flag", "true"}}));
  EXPECT_EQ(got->Dependencies, (std::vector<GradleDependency>{api("a", "1"), api("a2", "1"), api("b", "2")}));
  EXPECT_EQ(got->CustomDependencies, (std::vector<std::string>{"implementation 'x:a:1'"}));
  EXPECT_EQ(got->ExcludesDependencies,
            (std::vector<GradleDependency>{api("ex-a", "", "org.a"), api("ex-b", "", "org.b")}));

  // Changing b's MinSDKVersion to 19 against a's 21 makes the merge fail, naming the value met
  // first and then the other: 21, 19.
  b.MinSDKVersion = 19;
  auto conflict = mergeFakes({{"a", std::make_shared<FakeDomain>(a)}, {"b", std::make_shared<FakeDomain>(b)}});
  ASSERT_FALSE(conflict);
  EXPECT_EQ(conflict.error().message(),
            "multiple different MinSDKVersion values found, it is ambiguous which one to use: 21, 19");
}

TEST_F(MergeGradleTest, StopsAtTheFirstFailure) {
  // A registry domain fails when a parameter it needs is missing, and the message names that
  // parameter in backticks.
  auto missingParameter =
      mergeRegistry({"upush_vivo"}, {{"sdk_android_version_upush", "1.0"}, {"upush_android_vivo_app_id", "1"}});
  ASSERT_FALSE(missingParameter);
  EXPECT_EQ(missingParameter.error().message(), "the build parameter `upush_android_vivo_app_key` does not exist");

  // An error from a domain's GetGradle is returned unchanged.
  auto domainError = mergeFakes({{"x", std::make_shared<FakeDomain>(base::Error("broken record"))}});
  ASSERT_FALSE(domainError);
  EXPECT_EQ(domainError.error().message(), "broken record");

  // This request has no bundle id, so the merge fails with the distro name in the message.
  pr_ = request("mi");
  auto noBundle = FakePacker(pr_, {}).mergeGradle();
  ASSERT_FALSE(noBundle);
  EXPECT_EQ(noBundle.error().message(), "empty bundle id, distro=mi");

  // Removes settings.gradle from the fixture's ProjectDir, the working directory; the layout check
  // then fails and its open error is wrapped with a prefix.
  std::filesystem::remove("settings.gradle");
  auto noSettings = mergeFakes({});
  ASSERT_FALSE(noSettings);
  EXPECT_TRUE(noSettings.error().message().starts_with("failed to get Gradle syntax version: open "))
      << noSettings.error().message();
}

// ---- The AppLog exclusion ----

TEST(ApplyAppLogExclusion, OnlyTheFirstOfDouyinHuyaAppLogKeepsRangersAppLog) {
  // The group and module of the exclude that applyAppLogExclusion adds.
  const GradleExclude rangers{"com.bytedance.applog", "RangersAppLog-Lite-cn"};
  // Two artifacts with the same name apply but in different groups, so only the com.ostrel.sdk
  // group is matched; the third and fifth entries act as controls.
  const std::vector<GradleDependency> deps = {api("applog", "1"), api("douyin", "1"), api("huya", "1"),
                                              api("applog", "1", "com.other"), api("velto", "1")};
  struct Case {
    std::vector<std::string> domains;
    std::vector<bool> excluded;  // per dependency of `deps`
  } cases[] = {
      {{"douyin", "huya", "applog"}, {true, false, true, false, false}},
      {{"applog", "huya"}, {true, false, false, false, false}},
      // Only a huya artifact would lose the module, and none comes without the huya domain.
      {{"applog"}, {false, false, true, false, false}},
      {{"huya"}, {true, false, false, false, false}},
      {{"sdk"}, {true, false, true, false, false}},
      {{}, {true, false, true, false, false}},
  };
  // Priority follows the order in the test name, not the request's order: with the second and
  // third keys selected in reverse, the second still keeps the module and the third's artifact
  // gets the exclude. The first key's artifact never gets it, and with none of the three selected
  // both other artifacts do.
  for (const auto& c : cases) {
    auto got = applyAppLogExclusion(c.domains, deps);
    ASSERT_EQ(got.size(), deps.size());
    // Each dependency keeps its position; only its Excludes list may grow.
    for (std::size_t i = 0; i < deps.size(); ++i) {
      std::vector<GradleExclude> expected;
      if (c.excluded[i]) expected.push_back(rangers);
      EXPECT_EQ(got[i].Excludes, expected) << ::testing::PrintToString(c.domains) << " dependency " << i;
    }
  }

  // An exclude is added after those the dependency had.
  GradleDependency withExclude = api("huya", "1");
  withExclude.Excludes = {{"org.x", "y"}};
  // Only the third key is selected, so the second key's artifact loses the module and the new
  // exclude goes after org.x:y.
  auto got = applyAppLogExclusion({"applog"}, {withExclude});
  EXPECT_EQ(got[0].Excludes, (std::vector<GradleExclude>{{"org.x", "y"}, rangers}));
}

// ---- The generated Gradle files ----

class GradleFilesTest : public ::testing::Test {
 protected:
  // Writes the pre-7 root scripts, since packRegistry merges first and every merge reads them.
  GradleFilesTest() { project_.writeGradle6(); }

  // Merges and writes the Gradle files of a registry distro.
  void packRegistry(std::vector<std::string> domains, std::map<std::string, std::string> parameters) {
    // A failed ASSERT here returns from this helper only; GoogleTest still marks the test as
    // failed, and the caller's reads then see missing files.
    pr_ = request("mi", "com.example.game.mi", std::move(domains), std::move(parameters), "landscape");
    auto dp = NewDistroPacker(pr_);
    ASSERT_TRUE(dp) << dp.error().message();
    auto merged = (*dp)->mergeGradle();
    ASSERT_TRUE(merged) << merged.error().message();
    // Writes VeltoSDK.gradle, VeltoSDKDeps.gradle and VeltoSDKRepo.gradle into the working
    // directory from the merged record.
    auto written = (*dp)->packGradleFiles(*merged);
    ASSERT_TRUE(written) << written.error().message();
  }

  // Declared before project_, so the host overrides are in place before the project exists and are
  // restored after it is gone.
  ScopedEnvVars env_ = testRepositoryHosts();
  ProjectDir project_;
  PackRequest pr_;
};

// The closing part every VeltoSDK.gradle shares in these tests: the tools folder's res, assets and
// java directories join the main source set, and the android block closes. Its leading newline
// gives the blank line before sourceSets.
constexpr const char* kSourceSets = R"(
    sourceSets {
        main {
            res.srcDirs += ["${project.rootDir}/VeltoSDK/res"]
            assets.srcDirs += ["${project.rootDir}/VeltoSDK/assets"]
            java.srcDirs += ["${project.rootDir}/VeltoSDK/java"]
        }
    }
}
)";

TEST_F(GradleFilesTest, ChannelWithPlaceholdersAndTargetSdk) {
  packRegistry({"sdk", "xiaomi", "ostrel_account", "uc", "game"}, {{"sdk_android_version", "2.0.0"},
                                                                   {"sdk_android_version_xiaomi", "4.0"},
                                                                   {"xiaomi_app_id", "2882"},
                                                                   {"xiaomi_app_key", "5188"},
                                                                   {"sdk_android_version_ostrel_account", "1.2.0"},
                                                                   {"sdk_android_version_uc", "3.0"},
                                                                   {"uc_game_id", "9"}});
  // targetSdkVersion 26 comes from the one domain that sets a target; no minSdkVersion line is
  // written because nothing set one, yet an empty packagingOptions block is. Placeholders are
  // written in key order, each with a trailing comma.
  EXPECT_EQ(project_.read("VeltoSDK.gradle"), std::string(R"(// Generate by Velto for mi
android {
    defaultConfig {
        ndk {
            abiFilters "arm64-v8a"
        }
        targetSdkVersion 26
        applicationId "com.example.game.mi"
        manifestPlaceholders = [
            screen_orientation: "landscape",
            uc_game_id: "9",
            xiaomi_app_id: "2882",
            xiaomi_app_key: "5188",
        ]
        packagingOptions {
        }
    }
)") + kSourceSets);
  // One line per dependency in merged order; the sdk key's velto artifact sits where sdk sorts,
  // between ostrel-account and uc.
  EXPECT_EQ(project_.read("VeltoSDKDeps.gradle"), R"(// Generate by Velto for mi
dependencies {
    api("com.ostrel.sdk:ostrel-account:1.2.0")
    api("com.ostrel.sdk:velto:2.0.0")
    api("com.ostrel.sdk:uc:3.0")
    api("com.ostrel.sdk:xiaomi:4.0")
}
)");
  // Mode 0644, while the signing script, which holds a password, is 0640.
  EXPECT_EQ(velto::testing::fileMode("VeltoSDK.gradle"), 0644);
}

TEST_F(GradleFilesTest, RepositoriesWithoutHuaweiOrHonor) {
  packRegistry({"sdk"}, {{"sdk_android_version", "2.0.0"}});
  // Every repository is listed even with only sdk selected, each host taken from the fixture's
  // overrides. The credentials block has an empty username and password because
  // testRepositoryHosts unsets both, and the buildscript block stays empty when no domain adds a
  // plugin.
  EXPECT_EQ(project_.read("VeltoSDKRepo.gradle"),
            "// Generated by Velto for mi\n"
            "allprojects {\n"
            "\trepositories {\n"
            "\t\t// Ostrel\n"
            "\t\tmaven { url 'https://ostrel.test/repository/public/' }\n"
            "\t\tgoogle()\n"
            "\t\tmavenCentral()\n"
            "\t\t// JitPack\n"
            "\t\tmaven { url 'https://jitpack.test' }\n"
            "\t\t// Xiaomi\n"
            "\t\tmaven {\n"
            "\t\t\turl 'https://xiaomi.test/maven'\n"
            "\t\t\tcredentials {\n"
            "\t\t\t\tusername ''\n"
            "\t\t\t\tpassword ''\n"
            "\t\t\t}\n"
            "\t\t}\n"
            "\t\t// Huawei\n"
            "\t\tmaven { url 'https://huawei.test/repo/' }\n"
            "\t\t// Honor\n"
            "\t\tmaven { url 'https://honor.test/repo' }\n"
            "\t\t// 4399\n"
            "\t\tmaven { url 'https://4399.test/repository/maven-releases' }\n"
            "\t\tmaven { url 'https://4399.test/repository/maven-snapshots' }\n"
            "\t\t// AppLog\n"
            "\t\tmaven { url 'https://bytedance.test/repository/Volcengine/' }\n"
            "\t\t//抖音游戏\n"
            "\t\tmaven { url 'https://bytedance.test/repository/ttgamesdk/' }\n"
            "\t\tmaven { url 'https://jitpack.test' }\n"
            "\t\t//抖音分享\n"
            "\t\tmaven { url 'https://bytedance.test/repository/AwemeOpenSDK' }\n"
            "\t\t// 热力引擎\n"
            "\t\tmaven { url 'https://solar-engine.test/repository/se_sdk_for_android/' }\n"
            "\t\t// mumu\n"
            "\t\tmaven { url 'https://mumu.test/repository/maven-releases/' }\n"
            "\t\t//Anythink(TopOn)\n"
            "\t\tmaven { url 'https://anythink.test/artifactory/china_sdk' }\n"
            "\t\t// vivo\n"
            "\t\tmaven { url 'https://vivo.test/maven/repository/external-lib/' }\n"
            "\t}\n"
            "\tbuildscript {\n"
            "\t\trepositories {\n"
            "\t\t}\n"
            "\t\tdependencies {\n"
            "\t\t}\n"
            "\t}\n"
            "}\n");
  // Without a Xiaomi password nothing secret is in the file.
  EXPECT_EQ(velto::testing::fileMode("VeltoSDKRepo.gradle"), 0644);
  // No plugin line is written when no selected domain needs one.
  EXPECT_EQ(project_.read("VeltoSDK.gradle").find("apply plugin"), std::string::npos);
}

TEST_F(GradleFilesTest, HuaweiAndHonorAddThePluginAndTheirRepositories) {
  // Layered over env_ and restored when this scope ends, so the later tests still see unset
  // credentials.
  ScopedEnvVars credentials({{"VELTO_XIAOMI_MAVEN_USERNAME", "velto-ci"}, {"VELTO_XIAOMI_MAVEN_PASSWORD", "t0ken"}});
  packRegistry({"huawei", "honor"}, {{"sdk_android_version_huawei", "6.0"},
                                     {"sdk_android_version_honor", "7.0"},
                                     {"honor_app_id", "h1"},
                                     {"honor_developer_id", "d1"}});
  // The plugin line comes right after the header, before the android block; there is no
  // targetSdkVersion line because neither domain sets one.
  EXPECT_EQ(project_.read("VeltoSDK.gradle"), std::string(R"(// Generate by Velto for mi
apply plugin: 'com.huawei.agconnect'
android {
    defaultConfig {
        ndk {
            abiFilters "arm64-v8a"
        }
        applicationId "com.example.game.mi"
        manifestPlaceholders = [
            honor_app_id: "h1",
            honor_developer_id: "d1",
        ]
        packagingOptions {
        }
    }
)") + kSourceSets);
  std::string repo = project_.read("VeltoSDKRepo.gradle");
  // Neither domain uses the Xiaomi repository, so its credentials stay out.
  EXPECT_NE(repo.find("\t\t\t\tusername ''\n\t\t\t\tpassword ''\n"), std::string::npos) << repo;
  // The selected domains are visited in key order: honor before huawei.
  EXPECT_TRUE(
      repo.ends_with("\tbuildscript {\n"
                     "\t\trepositories {\n"
                     "\t\t\tmaven { url 'https://honor.test/repo' }\n"
                     "\t\t\tmaven { url 'https://huawei.test/repo/' }\n"
                     "\t\t}\n"
                     "\t\tdependencies {\n"
                     "\t\t\tclasspath \"com.huawei.agconnect:agcp:1.9.1.301\"\n"
                     "\t\t}\n"
                     "\t}\n"
                     "}\n"))
      << repo;
  // Checked only to differ from the restricted 0640 mode, since no credential was written.
  EXPECT_NE(velto::testing::fileMode("VeltoSDKRepo.gradle"), 0640);
}

TEST_F(GradleFilesTest, ForcedAndExcludedDependenciesPackagingAndResourceValues) {
  Gradle g;
  g.MinSDKVersion = 21;
  g.TargetSDKVersion = 30;
  g.PackagingOptions = GradlePackagingOptions{
      {"META-INF/*.kotlin_module", "META-INF/LICENSE"}, {"lib/**/libc++_shared.so"}, {"lib/**/libkeep.so"}};
  g.ResValues = {{"string", "channel", "mi"}, {"bool", "debug_login", "false"}};
  // A forced dependency's line ends in "{ force = true", and the block closes on the next line
  // even when nothing else goes into it.
  GradleDependency forced = api("core", "1.0", "org.forced");
  forced.Force = true;
  GradleDependency forcedWithExclude = api("okhttp", "4.9.0", "com.squareup.okhttp3");
  forcedWithExclude.Type = "implementation";
  forcedWithExclude.Force = true;
  // An exclude of a forced dependency goes on its own line inside the same block.
  forcedWithExclude.Excludes = {{"org.jetbrains", "annotations"}};
  g.Dependencies = {api("applog", "3.1"), forced, forcedWithExclude, api("plain", "2")};
  g.CustomDependencies = {"implementation files('libs/a.aar')"};
  g.ExcludesDependencies = {api("support-v4", "", "com.android.support")};

  PackRequest pr = request("toutiao", "com.example.game");
  // A single domain that returns g, merged with layout v6 from the fixture's scripts.
  FakePacker dp(pr, {{"fake", std::make_shared<FakeDomain>(g)}});
  auto merged = dp.mergeGradle();
  ASSERT_TRUE(merged) << merged.error().message();
  ASSERT_TRUE(dp.packGradleFiles(*merged));

  // minSdkVersion follows targetSdkVersion; each resource value gets a resValue line; only the
  // first two packaging lists are written as exclude and pickFirst, the third list's entry does
  // not appear; ExcludesDependencies becomes a configurations.all exclude inside allprojects
  // within the android block.
  EXPECT_EQ(project_.read("VeltoSDK.gradle"), std::string(R"(// Generate by Velto for toutiao
android {
    defaultConfig {
        ndk {
            abiFilters "arm64-v8a"
        }
        targetSdkVersion 30
        minSdkVersion 21
        applicationId "com.example.game"
        resValue("string", "channel", "mi")
        resValue("bool", "debug_login", "false")
        packagingOptions {
            exclude "META-INF/*.kotlin_module"
            exclude "META-INF/LICENSE"
            pickFirst "lib/**/libc++_shared.so"
        }
    }
    allprojects {
        configurations.all {
            exclude group: 'com.android.support', module: 'support-v4'
        }
    }
)") + kSourceSets);
  // No douyin, huya or applog domain is selected, so the applog artifact gets the exclude.
  EXPECT_EQ(project_.read("VeltoSDKDeps.gradle"), R"(// Generate by Velto for toutiao
dependencies {
    api("com.ostrel.sdk:applog:3.1") {
        exclude group: 'com.bytedance.applog', module: 'RangersAppLog-Lite-cn'
    }
    api("org.forced:core:1.0") { force = true
    }
    implementation("com.squareup.okhttp3:okhttp:4.9.0") { force = true
        exclude group: 'org.jetbrains', module: 'annotations'
    }
    api("com.ostrel.sdk:plain:2")
    implementation files('libs/a.aar')
}
)");
}

TEST_F(GradleFilesTest, AppLogExclusionInTheDependenciesFile) {
  std::map<std::string, std::string> params = {{"sdk_android_version_douyin", "5.0"},
                                               {"sdk_android_version_huya", "2.0"},
                                               {"huya_login_client_id", "c"},
                                               {"sdk_android_version_applog", "3.0"}};
  // All three priority domains are selected: the first keeps the module and the other two
  // artifacts get the exclude. The custom dependency lines come after every regular dependency.
  packRegistry({"douyin", "huya", "applog"}, params);
  EXPECT_EQ(project_.read("VeltoSDKDeps.gradle"), R"(// Generate by Velto for mi
dependencies {
    api("com.ostrel.sdk:applog:3.0") {
        exclude group: 'com.bytedance.applog', module: 'RangersAppLog-Lite-cn'
    }
    api("com.ostrel.sdk:douyin:5.0")
    api("com.ostrel.sdk:huya:2.0") {
        exclude group: 'com.bytedance.applog', module: 'RangersAppLog-Lite-cn'
    }
    implementation("com.squareup.okhttp3:okhttp:4.9.0!!")
    implementation("com.squareup.okhttp3:logging-interceptor:4.9.0!!")
}
)");
}

TEST_F(GradleFilesTest, RepositoryHostsDefaultWhenNotOverridden) {
  // Unsetting a host and setting it to an empty string both fall back to the built-in default,
  // while other hosts keep the fixture's overrides.
  ScopedEnvVars defaults({{"VELTO_MAVEN_HUAWEI_HOST", std::nullopt}, {"VELTO_MAVEN_JITPACK_HOST", ""}});
  packRegistry({"sdk"}, {{"sdk_android_version", "2.0.0"}});
  std::string repo = project_.read("VeltoSDKRepo.gradle");
  EXPECT_NE(repo.find("maven { url 'https://developer.huawei.com/repo/' }"), std::string::npos) << repo;
  EXPECT_NE(repo.find("maven { url 'https://jitpack.io' }"), std::string::npos) << repo;
  EXPECT_NE(repo.find("maven { url 'https://honor.test/repo' }"), std::string::npos) << repo;
}

// ---- Signing ----

class SigningTest : public ::testing::Test {
 protected:
  // The keystore goes under data/android, the request's DataDir, relative to the working
  // directory.
  SigningTest() { project_.write("data/android/game.keystore", "KEYSTORE-BYTES"); }

  ProjectDir project_;
};

TEST_F(SigningTest, WithoutKeystoreNothingIsWritten) {
  PackRequest pr = request("mi");
  FakePacker dp(pr, {});
  ::testing::internal::CaptureStdout();
  // The request has no keystore, so a skip notice is printed and success is returned without
  // creating the folder or the script.
  auto st = dp.packSigningConfigs(signingVersion("v1"));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "skip generate android signing key\n");
  ASSERT_TRUE(st);
  EXPECT_FALSE(std::filesystem::exists("VeltoSDK"));
  EXPECT_FALSE(std::filesystem::exists("VeltoSDKSigning.gradle"));
}

TEST_F(SigningTest, CopiesTheKeystoreAndChoosesTheReleaseSigning) {
  // The signing version in the record, and the config the release build type then uses; an empty
  // version falls back to release.
  struct Case {
    std::string signingVersion;
    std::string used;
  } cases[] = {{"release", "release"}, {"v1", "v1"}, {"", "release"}};
  // The same ProjectDir serves every case, so each case overwrites the copied keystore and the
  // script.
  for (const auto& c : cases) {
    PackRequest pr = signedRequest("game.keystore");
    FakePacker dp(pr, {});
    ::testing::internal::CaptureStdout();
    auto st = dp.packSigningConfigs(signingVersion(c.signingVersion));
    // The keystore is copied into the VeltoSDK folder under its own file name, and that path is
    // printed.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "finish generate android signing key, filepath=VeltoSDK/game.keystore\n");
    ASSERT_TRUE(st) << st.error().message();
    EXPECT_EQ(project_.read("VeltoSDK/game.keystore"), "KEYSTORE-BYTES");
    // Both signing configs are always written, and only the buildTypes line chooses one: v1 turns
    // v2 signing off, release turns both on, and keyPassword repeats the store password.
    EXPECT_EQ(project_.read("VeltoSDKSigning.gradle"),
              "// Generate by Velto for mi\n"
              "android {\n"
              "\tsigningConfigs {\n"
              "\t\tv1 {\n"
              "\t\t\t// 部分渠道需要二次分包或只允许使用 v1\n"
              "\t\t\tstoreFile file(\"${rootProject.rootDir}/VeltoSDK/game.keystore\")\n"
              "\t\t\tstorePassword \"s3cret\"\n"
              "\t\t\tkeyAlias \"game\"\n"
              "\t\t\tkeyPassword \"s3cret\"\n"
              "\n"
              "\t\t\tv1SigningEnabled true\n"
              "\t\t\tv2SigningEnabled false\n"
              "\t\t}\n"
              "\t\trelease {\n"
              "\t\t\tstoreFile file(\"${rootProject.rootDir}/VeltoSDK/game.keystore\")\n"
              "\t\t\tstorePassword \"s3cret\"\n"
              "\t\t\tkeyAlias \"game\"\n"
              "\t\t\tkeyPassword \"s3cret\"\n"
              "\n"
              "\t\t\tv1SigningEnabled true\n"
              "\t\t\tv2SigningEnabled true\n"
              "\t\t}\n"
              "\t}\n"
              "\tbuildTypes {\n"
              "\t\trelease {\n"
              "\t\t\tsigningConfig signingConfigs." +
                  c.used +
                  "\n"
                  "\t\t}\n"
                  "\t}\n"
                  "}\n")
        << c.signingVersion;
    // The script holds the keystore password: owner and group only.
    EXPECT_EQ(velto::testing::fileMode("VeltoSDKSigning.gradle"), 0640);
  }
}

TEST_F(SigningTest, AMissingKeystoreStopsBeforeTheScript) {
  PackRequest pr = signedRequest("other.keystore");
  FakePacker dp(pr, {});
  // The named keystore does not exist, so the copy fails with NotExist and no signing script is
  // written.
  auto st = dp.packSigningConfigs(Gradle{});
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().is(base::ErrorKind::NotExist)) << st.error().message();
  EXPECT_FALSE(std::filesystem::exists("VeltoSDKSigning.gradle"));
}

}  // namespace
}  // namespace velto::android::packer
