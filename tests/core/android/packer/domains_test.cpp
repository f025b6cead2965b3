/*
 * Checks the packer's domain registry: for every key, GetDistroDomains must build a DomainPacker
 * whose project step, version key, artifact flag and Gradle record match the Row table in
 * registry(). GetGradle is driven with parameter maps to fix its lookup order: version key first,
 * then placeholders in declared order, with screen_orientation taken from the orientation
 * argument. Further cases cover how DomainPacker copies its own Gradle record, the signing-version
 * default, extractParameter and the default Pack that changes nothing. The last cases cover the
 * distro-dependent `douyin` dependency lines and how GetDistroDomains selects keys and refuses
 * unknown ones.
 */
#include "core/android/packer/domains.hpp"

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace velto::android::packer {

// Readable failure output for whole-record comparisons (internal, so other test files may have their own).
static void PrintTo(const Gradle& g, std::ostream* os) {
  *os << "{target=" << g.TargetSDKVersion << " min=" << g.MinSDKVersion << " appId=" << g.ApplicationId << " signing=\""
      << g.SigningVersion << "\" placeholders={";
  // Placeholders print in map key order, each followed by a space, so two records that differ in
  // one placeholder value show it side by side.
  for (const auto& [k, v] : g.ManifestPlaceholders) *os << k << "=" << v << " ";
  *os << "} deps=[";
  // Each dependency prints as its type, then group:artifact:version; Force and Excludes are not
  // printed.
  for (const auto& d : g.Dependencies) *os << d.Type << " " << d.Group << ":" << d.Artifact << ":" << d.Version << " ";
  *os << "] custom=[";
  // Custom lines print verbatim, while ResValues and ExcludesDependencies print only as counts and
  // PackagingOptions only as present or absent, so a mismatch in those fields shows less detail.
  for (const auto& c : g.CustomDependencies) *os << c << " ";
  *os << "] resValues=" << g.ResValues.size() << " excludes=" << g.ExcludesDependencies.size()
      << " packaging=" << g.PackagingOptions.has_value() << " syntax=" << g.GradleSyntaxVersion << "}";
}

namespace {

using Parameters = std::map<std::string, std::string>;

// These are the two lines the `douyin` record's CustomDependencies always start with, whatever the
// distro; the registry test and DependencyLinesFollowTheDistro both expect them first, in this
// order.
const std::string kOkhttp = "implementation(\"com.squareup.okhttp3:okhttp:4.9.0!!\")";
const std::string kLogging = "implementation(\"com.squareup.okhttp3:logging-interceptor:4.9.0!!\")";

// This is the exact error text GetGradle and extractParameter give for a key absent from the
// parameter map; missing("p") gives "the build parameter `p` does not exist".
std::string missing(const std::string& key) { return "the build parameter `" + key + "` does not exist"; }

// The registry as published: one row per key.
struct Row {
  std::string key;
  // It is compared by pointer equality with DomainPacker::ProjectStep, so a row must name the very
  // step function the registry assigns; nullptr means the domain keeps the default Pack.
  DomainPacker::Step step;  // the domain's own project step, or none
  // When it is not empty, it is also the expected dependency artifact, which can differ from the
  // key, as "ostrel-account" does for ostrel_account.
  std::string artifact;     // empty: no artifact
  // This is the parameter the version is read from; the upush_* rows all share one key, so a
  // single value versions every one of them.
  std::string versionKey;
  // These are the expected manifest placeholder keys, in the order GetGradle must report them
  // missing; "screen_orientation" is filled from the orientation argument, never from the
  // parameters.
  std::vector<std::string> placeholders;
  // This is the expected TargetSDKVersion; it stays 0 for rows that give only five values.
  int targetSdk = 0;
  // This is the expected SigningVersion. Rows that give "" or "v1" are domains with their own
  // Gradle record, because SigningVersionDefaultsToReleaseOnlyWithoutOwnRecord shows that
  // "release" is used only when no such record exists.
  std::string signing = "release";
};

// The table is a function-local static, so it is built once on first use and shared by every test.
// Aggregate initialisation leaves targetSdk 0 and signing "release" for rows with five values.
const std::vector<Row>& registry() {
  static const std::vector<Row> rows = {
      {"sdk", nullptr, "velto", "sdk_android_version", {}},
      {"game", nullptr, "", "", {}},
      {"ostrel_account", nullptr, "ostrel-account", "sdk_android_version_ostrel_account", {"screen_orientation"}},
      {"sentry", nullptr, "sentry", "sdk_android_version_sentry", {}},
      {"thinking_data", nullptr, "", "", {}},
      {"ostrel_store", nullptr, "ostrel-store", "sdk_android_version_ostrel_store", {}},
      {"xiaomi", nullptr, "xiaomi", "sdk_android_version_xiaomi", {"xiaomi_app_id", "xiaomi_app_key"}},
      {"facebook", nullptr, "facebook", "sdk_android_version_facebook", {"facebook_app_id", "facebook_client_token"}},
      {"google_play", nullptr, "google-play", "sdk_android_version_google_play", {}},
      {"topon", nullptr, "topon", "sdk_android_version_topon", {}},
      {"vivo", packSupplierConfig, "vivo", "sdk_android_version_vivo", {"vivo_app_id"}},
      {"huawei", packAgconnectServices, "huawei", "sdk_android_version_huawei", {}},
      {"oppo", nullptr, "oppo", "sdk_android_version_oppo", {"oppo_app_key"}},
      {"uc", nullptr, "uc", "sdk_android_version_uc", {"uc_game_id"}, 26, ""},
      {"taptap", nullptr, "taptap", "sdk_android_version_taptap", {}},
      {"bilibili", packWXPayEntry, "bilibili", "sdk_android_version_bilibili", {}},
      {"honor", nullptr, "honor", "sdk_android_version_honor", {"honor_app_id", "honor_developer_id"}},
      {"4399", packSplashActivity, "4399", "sdk_android_version_4399", {}},
      {"honor_ads", nullptr, "honor_ads", "sdk_android_version_honor_ads", {}},
      {"oppo_ads", nullptr, "oppo_ads", "sdk_android_version_oppo_ads", {}},
      {"vivo_ads", nullptr, "vivo_ads", "sdk_android_version_vivo_ads", {}},
      {"4399_ads", nullptr, "4399_ads", "sdk_android_version_4399_ads", {}},
      {"huawei_ads", nullptr, "huawei_ads", "sdk_android_version_huawei_ads", {}},
      {"xiaomi_ads", nullptr, "xiaomi_ads", "sdk_android_version_xiaomi_ads", {}},
      {"yingyongbao",
       packYsdkConfig,
       "yingyongbao",
       "sdk_android_version_yingyongbao",
       {"yingyongbao_qq_app_id", "yingyongbao_wx_app_id"}},
      {"kwaimonitor", packMsaCertificate, "kwaimonitor", "sdk_android_version_kwaimonitor", {}},
      {"gdt", nullptr, "gdt", "sdk_android_version_gdt", {}},
      {"applog", packMsaCertificate, "applog", "sdk_android_version_applog", {}},
      {"trackingio", nullptr, "trackingio", "sdk_android_version_trackingio", {}},
      {"douyin", packDouyinConfig, "douyin", "sdk_android_version_douyin", {}, 0, ""},
      {"leidian",
       packSplashActivity,
       "leidian",
       "sdk_android_version_leidian",
       {"leidian_game_id", "leidian_channel_id", "leidian_sun_channel"}},
      {"upush", nullptr, "upush", "sdk_android_version_upush", {}},
      {"upush_honor", nullptr, "upush_honor", "sdk_android_version_upush", {"upush_android_honor_app_id"}},
      {"upush_huawei", nullptr, "upush_huawei", "sdk_android_version_upush", {"upush_android_huawei_app_id"}},
      {"upush_meizu", nullptr, "upush_meizu", "sdk_android_version_upush", {}},
      {"upush_oppo", nullptr, "upush_oppo", "sdk_android_version_upush", {}},
      {"upush_vivo",
       nullptr,
       "upush_vivo",
       "sdk_android_version_upush",
       {"upush_android_vivo_app_id", "upush_android_vivo_app_key"}},
      {"upush_xiaomi", nullptr, "upush_xiaomi", "sdk_android_version_upush", {}},
      {"weixin", nullptr, "weixin", "sdk_android_version_weixin", {}},
      {"weibo", nullptr, "weibo", "sdk_android_version_weibo", {}},
      {"agora", nullptr, "agora", "sdk_android_version_agora", {}},
      {"douyin_open", nullptr, "douyin-open", "sdk_android_version_douyin_open", {}},
      {"solar_engine", nullptr, "solar_engine", "sdk_android_version_solar_engine", {}},
      {"maowo",
       packChannelApplication,
       "maowo",
       "sdk_android_version_maowo",
       {"maowo_app_id", "maowo_client_id", "maowo_client_key"},
       28,
       "v1"},
      {"guest", nullptr, "guest", "sdk_android_version_guest", {}},
      {"lenovo", nullptr, "lenovo", "sdk_android_version_lenovo", {"lenovo_open_appid"}},
      {"meizu", nullptr, "meizu", "sdk_android_version_meizu", {}},
      {"nubia", nullptr, "nubia", "sdk_android_version_nubia", {}},
      {"coolpad", nullptr, "coolpad", "sdk_android_version_coolpad", {}},
      {"juefeng", nullptr, "juefeng", "sdk_android_version_juefeng", {"juefeng_app_id", "juefeng_app_key"}, 28, ""},
      {"meituo", packChannelApplication, "meituo", "sdk_android_version_meituo", {"meituo_appid", "meituo_appkey"}},
      {"qq", nullptr, "qq", "sdk_android_version_qq", {"qq_app_id"}},
      {"mumu", packChannelApplicationAndSplash, "mumu", "sdk_android_version_mumu", {"mumu_app_id"}},
      {"huya", nullptr, "huya", "sdk_android_version_huya", {"huya_login_client_id"}},
      {"hykb", nullptr, "hykb", "sdk_android_version_hykb", {"screen_orientation"}},
      {"233", nullptr, "233", "sdk_android_version_233", {"screen_orientation"}},
      {"quicksdk", packQuickSDKLauncher, "quicksdk", "sdk_android_version_quicksdk", {}},
  };
  return rows;
}

// The one domain object of `key`, taken from the registry.
std::shared_ptr<Domain> domainOf(const std::string& key, const std::string& distro = "d",
                                 const Parameters& parameters = {}) {
  // A one-key request gives a one-entry map keyed by that key, so at() finds the domain. On
  // failure the message is recorded with the key, and the nullptr return lets the caller's
  // ASSERT_NE stop that case.
  auto selected = GetDistroDomains({key}, distro, parameters);
  if (!selected) {
    ADD_FAILURE() << key << ": " << selected.error().message();
    return nullptr;
  }
  return selected->at(key);
}

// For each row, GetGradle with every parameter the domain reads must give exactly one api
// dependency on com.ostrel.sdk:<artifact> at the given version, or no record at all for rows
// without an artifact.
TEST(DomainRegistry, EveryKeyBuildsItsRecord) {
  const std::string orientation = "sensorLandscape";
  for (const Row& r : registry()) {
    SCOPED_TRACE(r.key);
    auto domain = domainOf(r.key);
    ASSERT_NE(domain, nullptr);
    const Domain& d = *domain;
    // The reference cast throws if the registry built something other than a DomainPacker, and the
    // assertion failure then shows up under this row's trace.
    EXPECT_EQ(dynamic_cast<const DomainPacker&>(d).ProjectStep, r.step);
    EXPECT_EQ(d.GetVersionKey(), r.versionKey);
    // IsArtifact follows the row's artifact column, so `game` and `thinking_data` must report
    // false.
    EXPECT_EQ(d.IsArtifact(), !r.artifact.empty());

    // Every parameter the domain reads, and none named "screen_orientation".
    Parameters parameters = {{r.versionKey, "9.8.7"}};
    // screen_orientation is kept out of the parameters, so its expected value, "sensorLandscape",
    // can only come from the orientation argument.
    for (const auto& p : r.placeholders) {
      if (p != "screen_orientation") parameters[p] = "value of " + p;
    }
    // GetGradle returns a Result around an optional record: the Result fails on a missing
    // parameter, and the optional is empty for a domain without an artifact.
    auto gradle = d.GetGradle(parameters, orientation);
    ASSERT_TRUE(gradle) << gradle.error().message();
    // A domain without an artifact must succeed with no record, and nothing more is checked for
    // it.
    if (r.artifact.empty()) {
      EXPECT_FALSE(gradle->has_value());
      continue;
    }
    ASSERT_TRUE(gradle->has_value());

    // Fields not set here keep Gradle's defaults, so the built record must also carry no min SDK,
    // application id, resValues, excludes, packaging options or syntax version.
    Gradle want;
    // The value 9.8.7 passed under the row's versionKey must land in the single dependency, with
    // Force false and type "api".
    want.Dependencies = {{.Group = "com.ostrel.sdk",
                          .Artifact = r.artifact,
                          .Version = "9.8.7",
                          .Force = false,
                          .Type = "api",
                          .Excludes = {}}};
    for (const auto& p : r.placeholders) {
      // For ostrel_account, whose only placeholder is screen_orientation, this gives
      // {screen_orientation: sensorLandscape}; for a row with {a_id}, it gives {a_id: "value of
      // a_id"}.
      want.ManifestPlaceholders[p] = p == "screen_orientation" ? orientation : "value of " + p;
    }
    want.TargetSDKVersion = r.targetSdk;
    want.SigningVersion = r.signing;
    // `douyin` is the only row whose record adds the two fixed custom lines; with distro "d" and
    // no parameters, no further douyin line is expected.
    if (r.key == "douyin") want.CustomDependencies = {kOkhttp, kLogging};
    // The double dereference unwraps the Result and then the optional, so the whole record is
    // compared at once through PrintTo's output.
    EXPECT_EQ(**gradle, want);
  }
}

TEST(DomainRegistry, MissingParametersFailVersionFirstThenPlaceholdersInOrder) {
  for (const Row& r : registry()) {
    // Domains without an artifact look up no parameter, so they cannot fail here and are skipped.
    if (r.artifact.empty()) continue;
    SCOPED_TRACE(r.key);
    auto domain = domainOf(r.key);
    ASSERT_NE(domain, nullptr);

    // Without any parameter the version is the one reported, even with placeholders to fill.
    auto none = domain->GetGradle({}, "portrait");
    ASSERT_FALSE(none);
    // The version key is reported even for rows with placeholders, so the version is looked up
    // before any placeholder.
    EXPECT_EQ(none.error().message(), missing(r.versionKey));

    // Adding the parameters one by one, the next placeholder in order is the one reported.
    Parameters parameters = {{r.versionKey, "1"}};
    // Each pass fails on the next placeholder and then adds it. For a row with {a_id, a_key}: the
    // version alone fails on a_id, version plus a_id fails on a_key, and all three succeed.
    for (const auto& p : r.placeholders) {
      // screen_orientation is never asked of the parameters, so it never appears in an error and
      // needs no entry.
      if (p == "screen_orientation") continue;
      auto partial = domain->GetGradle(parameters, "portrait");
      ASSERT_FALSE(partial);
      EXPECT_EQ(partial.error().message(), missing(p));
      parameters[p] = "x";
    }
    auto complete = domain->GetGradle(parameters, "portrait");
    // Once every non-orientation placeholder is present, the build succeeds, with "portrait" used
    // for any orientation placeholder.
    EXPECT_TRUE(complete) << complete.error().message();
  }
}

// Only the first of two placeholders is given, so the error must name the second key; an empty
// orientation argument does not matter here.
TEST(DomainRegistry, UPushVivoWithoutAppKeyNamesTheKey) {
  auto domain = domainOf("upush_vivo");
  ASSERT_NE(domain, nullptr);
  auto gradle = domain->GetGradle({{"sdk_android_version_upush", "3.0"}, {"upush_android_vivo_app_id", "123"}}, "");
  ASSERT_FALSE(gradle);
  EXPECT_EQ(gradle.error().message(), "the build parameter `upush_android_vivo_app_key` does not exist");
}

TEST(DomainRegistry, OrientationPlaceholderComesFromTheArgumentNotTheParameters) {
  // These are the three rows whose placeholders include screen_orientation.
  for (const std::string key : {"ostrel_account", "hykb", "233"}) {
    SCOPED_TRACE(key);
    auto domain = domainOf(key);
    ASSERT_NE(domain, nullptr);
    // A screen_orientation entry in the parameters must be ignored; the placeholder map holds only
    // the argument's value and nothing else.
    Parameters parameters = {{"sdk_android_version_" + key, "1"}, {"screen_orientation", "from parameters"}};
    auto gradle = domain->GetGradle(parameters, "sensorPortrait");
    ASSERT_TRUE(gradle && gradle->has_value());
    EXPECT_EQ((*gradle)->ManifestPlaceholders,
              (std::map<std::string, std::string>{{"screen_orientation", "sensorPortrait"}}));
  }
}

TEST(DomainRegistry, ConstructorsMatchTheirKeys) {
  // The constructors called by name give the same objects as the registry gives for the key.
  struct Case {
    std::string key;
    std::shared_ptr<DomainPacker> made;
  };
  // This is a sample of the New*Domain constructors, including keys that start with a digit,
  // compared with what the registry builds for the same key.
  const std::vector<Case> cases = {
      {"sdk", NewSDKDomain()},   {"game", NewGameDomain()},         {"xiaomi", NewXiaomiDomain()},
      {"4399", New4399Domain()}, {"4399_ads", New4399AdsDomain()},  {"maowo", NewMaowoDomain()},
      {"233", New233Domain()},   {"quicksdk", NewQuickSDKDomain()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    auto fromRegistry = std::dynamic_pointer_cast<DomainPacker>(domainOf(c.key));
    ASSERT_NE(fromRegistry, nullptr);
    // typeid on the dereferenced pointers compares dynamic types, so a constructor that returns
    // another subclass fails here even when all the fields agree.
    EXPECT_EQ(typeid(*c.made), typeid(*fromRegistry));
    EXPECT_EQ(c.made->ArtifactName, fromRegistry->ArtifactName);
    EXPECT_EQ(c.made->VersionKey, fromRegistry->VersionKey);
    EXPECT_EQ(c.made->PlaceHolderKeys, fromRegistry->PlaceHolderKeys);
    // Gradle here is the domain's own optional record, not the output of GetGradle.
    EXPECT_EQ(c.made->Gradle, fromRegistry->Gradle);
  }
}

TEST(DomainPacker, ArtifactNeedsBothNameAndVersionKey) {
  struct Case {
    std::string artifact, versionKey;
    bool artifactDomain;
  };
  // Only a non-empty artifact name together with a non-empty version key makes an artifact domain;
  // either one alone gives none.
  const std::vector<Case> cases = {
      {"a", "v", true},
      {"a", "", false},
      {"", "v", false},
      {"", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.artifact + "/" + c.versionKey);
    // needs_this is a required placeholder, yet a domain without an artifact still succeeds on an
    // empty map because it looks nothing up.
    DomainPacker d(c.artifact, c.versionKey, {"needs_this"});
    EXPECT_EQ(d.IsArtifact(), c.artifactDomain);
    auto gradle = d.GetGradle({}, "portrait");
    if (c.artifactDomain) {
      // With an empty map the version lookup fails first, so this case fails before the
      // placeholder is reached.
      ASSERT_FALSE(gradle);
    } else {
      // Nothing is looked up for a domain without artifact.
      ASSERT_TRUE(gradle) << gradle.error().message();
      EXPECT_FALSE(gradle->has_value());
    }
  }
}

TEST(DomainPacker, OwnGradleRecordIsCopiedFieldByField) {
  Gradle own;
  own.TargetSDKVersion = 30;
  own.MinSDKVersion = 21;
  own.ApplicationId = "not.copied";
  own.SigningVersion = "v1";
  own.ManifestPlaceholders = {{"not_copied", "x"}};
  own.PackagingOptions = GradlePackagingOptions{{"META-INF/*.kotlin_module"}, {"lib/**/libc++_shared.so"}, {"*.so"}};
  own.ResValues = {{"string", "app_name", "Game"}};
  own.Dependencies = {
      {.Group = "not", .Artifact = "copied", .Version = "1", .Force = true, .Type = "api", .Excludes = {}}};
  own.CustomDependencies = {"implementation(\"x:y:1\")"};
  own.ExcludesDependencies = {{.Group = "com.bytedance.applog",
                               .Artifact = "RangersAppLog-Lite-cn",
                               .Version = "",
                               .Force = false,
                               .Type = "",
                               .Excludes = {}}};
  own.GradleSyntaxVersion = "v7";

  // The own record is given as the fourth constructor argument; the built record copies some
  // fields from it and builds the rest itself.
  DomainPacker d("art", "ver", {"p"}, own);
  // The parameters fill version 2.0 and placeholder p; "portrait" is unused because no placeholder
  // is screen_orientation.
  auto gradle = d.GetGradle({{"ver", "2.0"}, {"p", "pv"}}, "portrait");
  ASSERT_TRUE(gradle && gradle->has_value());

  // Expected: target and min SDK, signing version, packaging options, resValues, custom lines and
  // excludes come from own. ApplicationId, GradleSyntaxVersion, the own placeholder not_copied and
  // the own dependency are dropped; placeholders and the single dependency come from the
  // parameters.
  Gradle want;
  want.TargetSDKVersion = 30;
  want.MinSDKVersion = 21;
  want.SigningVersion = "v1";
  want.ManifestPlaceholders = {{"p", "pv"}};
  want.PackagingOptions = own.PackagingOptions;
  want.ResValues = own.ResValues;
  want.Dependencies = {
      {.Group = "com.ostrel.sdk", .Artifact = "art", .Version = "2.0", .Force = false, .Type = "api", .Excludes = {}}};
  want.CustomDependencies = own.CustomDependencies;
  want.ExcludesDependencies = own.ExcludesDependencies;
  EXPECT_EQ(**gradle, want);
}

TEST(DomainPacker, SigningVersionDefaultsToReleaseOnlyWithoutOwnRecord) {
  struct Case {
    std::string name;
    std::optional<Gradle> own;
    std::string want;
  };
  Gradle emptySigning;
  emptySigning.TargetSDKVersion = 26;
  // Only a missing own record gives "release". Any own record, even an all-default Gradle{},
  // passes its own SigningVersion through unchanged, here "".
  const std::vector<Case> cases = {
      {"no own record", std::nullopt, "release"},
      {"own record with empty signing version", emptySigning, ""},
      {"own record, empty", Gradle{}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DomainPacker d("art", "ver", {}, c.own);
    auto gradle = d.GetGradle({{"ver", "1"}}, "");
    ASSERT_TRUE(gradle && gradle->has_value());
    EXPECT_EQ((*gradle)->SigningVersion, c.want);
  }
}

TEST(DomainPacker, ExtractParameter) {
  const Parameters parameters = {{"present", "value"}, {"empty", ""}};
  EXPECT_EQ(DomainPacker::extractParameter(parameters, "present"), "value");
  // An empty value is still a value.
  EXPECT_EQ(DomainPacker::extractParameter(parameters, "empty"), "");
  // An absent key is an error, not an empty string, and the message names the key in backticks.
  auto absent = DomainPacker::extractParameter(parameters, "absent");
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error().message(), "the build parameter `absent` does not exist");
}

TEST(DomainPacker, DefaultPackChangesNothing) {
  Parameters parameters = {{"a", "b"}};
  // The request points at a data folder that does not exist and at no manifest, so success shows
  // the default Pack needs neither.
  PackDomainRequest request{
      .DistroParameters = &parameters, .BundleId = "com.example.game", .DataDir = "/nonexistent", .Manifest = nullptr};
  // Domains without a project step of their own.
  for (const std::string key : {"gdt", "sdk", "game", "xiaomi", "taptap", "upush_vivo"}) {
    SCOPED_TRACE(key);
    auto domain = domainOf(key);
    ASSERT_NE(domain, nullptr);
    EXPECT_TRUE(domain->Pack(request));
  }
  // The map is passed by pointer; after six Pack calls it must still hold exactly {a: b}.
  EXPECT_EQ(parameters, (Parameters{{"a", "b"}}));
}

TEST(DouyinDomain, DependencyLinesFollowTheDistro) {
  struct Case {
    std::string name;
    Parameters parameters;
    std::string distro;
    std::vector<std::string> extra;  // after the two okhttp lines
  };
  // These are the extra lines expected for distro b at version 5.1: the douyin-ug line from the
  // allowlist and the douyin-cloudgame line from the cloud-game key, both api dependencies.
  const std::string ug = "api(\"com.ostrel.sdk:douyin-ug:5.1\")";
  const std::string cloud = "api(\"com.ostrel.sdk:douyin-cloudgame:5.1\")";
  const std::string version = "sdk_android_version_douyin";
  // Allowlist items are split on commas, trimmed of whitespace (including tabs, newlines,
  // ideographic and no-break spaces) and matched whole; each matching item adds one line, so "b"
  // listed twice gives two. The cloud-game value must equal the distro exactly, without trimming
  // or splitting. Without the version key, neither line is added.
  const std::vector<Case> cases = {
      {"no douyin parameters", {}, "b", {}},
      {"allowlist item trimmed", {{version, "5.1"}, {"douyin_ug_distro_allowlist", " a , b ,c"}}, "b", {ug}},
      {"allowlist without the distro", {{version, "5.1"}, {"douyin_ug_distro_allowlist", " a , b ,c"}}, "d", {}},
      {"allowlist names the distro twice",
       {{version, "5.1"}, {"douyin_ug_distro_allowlist", "b,a,\tb\n"}},
       "b",
       {ug, ug}},
      {"allowlist item with wide spaces",
       {{version, "5.1"}, {"douyin_ug_distro_allowlist", "a,\u3000b\u00A0"}},
       "b",
       {ug}},
      {"allowlist item must match whole", {{version, "5.1"}, {"douyin_ug_distro_allowlist", "bb,b-1"}}, "b", {}},
      {"allowlist without version", {{"douyin_ug_distro_allowlist", "b"}}, "b", {}},
      {"cloud game distro", {{version, "5.1"}, {"douyin_cloudgame_distro", "b"}}, "b", {cloud}},
      {"cloud game distro with a blank", {{version, "5.1"}, {"douyin_cloudgame_distro", "b "}}, "b", {}},
      {"cloud game distro is not a list", {{version, "5.1"}, {"douyin_cloudgame_distro", "a,b"}}, "b", {}},
      {"cloud game without version", {{"douyin_cloudgame_distro", "b"}}, "b", {}},
      {"both, growth line first",
       {{version, "5.1"}, {"douyin_ug_distro_allowlist", "b"}, {"douyin_cloudgame_distro", "b"}},
       "b",
       {ug, cloud}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The distro and parameters are read when the domain is built, so the extra lines already sit
    // in its own Gradle record rather than being worked out in GetGradle.
    auto douyin = NewDouyinDomain(c.distro, c.parameters);
    EXPECT_EQ(douyin->ArtifactName, "douyin");
    EXPECT_EQ(douyin->VersionKey, "sdk_android_version_douyin");
    // With no placeholders, GetGradle for this domain needs only the version key.
    EXPECT_TRUE(douyin->PlaceHolderKeys.empty());
    Gradle want;
    want.CustomDependencies = {kOkhttp, kLogging};
    // The expected lines are the two fixed ones followed by the case's extras, in the order the
    // case lists them.
    want.CustomDependencies.insert(want.CustomDependencies.end(), c.extra.begin(), c.extra.end());
    EXPECT_EQ(douyin->Gradle, want);
  }
}

TEST(GetDistroDomains, SelectsExactlyTheRequestedKeys) {
  // The duplicate "sdk" collapses, and the result iterates in sorted key order: sdk, upush_oppo,
  // vivo.
  auto selected = GetDistroDomains({"sdk", "vivo", "sdk", "upush_oppo"}, "d", {});
  ASSERT_TRUE(selected) << selected.error().message();
  std::vector<std::string> keys;
  for (const auto& [key, domain] : *selected) {
    keys.push_back(key);
    EXPECT_NE(domain, nullptr);
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"sdk", "upush_oppo", "vivo"}));

  // An empty request is not an error; it gives an empty selection.
  auto empty = GetDistroDomains({}, "d", {});
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

TEST(GetDistroDomains, UnknownKeyIsRefused) {
  struct Case {
    std::vector<std::string> domains;
    std::string want;
  };
  // Keys match exactly: a capitalised key, an artifact name used as a key, and the empty key are
  // all refused. With several unknown keys, only the first one is named.
  const std::vector<Case> cases = {
      {{"sdk", "unknown", "other_unknown"}, "the domain unknown must be implemented"},
      {{"Xiaomi"}, "the domain Xiaomi must be implemented"},
      {{"google-play"}, "the domain google-play must be implemented"},  // the artifact name is no key
      {{""}, "the domain  must be implemented"},
  };
  for (const auto& c : cases) {
    auto selected = GetDistroDomains(c.domains, "d", {});
    ASSERT_FALSE(selected);
    EXPECT_EQ(selected.error().message(), c.want);
  }
}

TEST(GetDistroDomains, GameAndThinkingDataBringNoGradleRecord) {
  auto selected = GetDistroDomains({"game", "thinking_data"}, "d", {});
  ASSERT_TRUE(selected) << selected.error().message();
  ASSERT_EQ(selected->size(), 2u);
  for (const auto& [key, domain] : *selected) {
    SCOPED_TRACE(key);
    EXPECT_FALSE(domain->IsArtifact());
    // Neither domain has a version key, so GetGradle succeeds without parameters and gives no
    // record.
    EXPECT_EQ(domain->GetVersionKey(), "");
    auto gradle = domain->GetGradle({}, "portrait");
    ASSERT_TRUE(gradle) << gradle.error().message();
    EXPECT_FALSE(gradle->has_value());
  }
}

TEST(GetDistroDomains, EveryCallBuildsForItsOwnDistro) {
  const Parameters parameters = {{"sdk_android_version_douyin", "5.1"}, {"douyin_ug_distro_allowlist", "b"}};
  auto forB = GetDistroDomains({"douyin"}, "b", parameters);
  auto forD = GetDistroDomains({"douyin"}, "d", parameters);
  ASSERT_TRUE(forB && forD);
  // Each call builds its own objects, so the two douyin domains are distinct pointers, each
  // holding the lines for its own distro.
  EXPECT_NE(forB->at("douyin"), forD->at("douyin"));

  // It returns the custom lines, or an empty vector after flagging a failure, so a failing case
  // still gives a value to compare.
  auto linesOf = [&](const std::shared_ptr<Domain>& d) {
    auto gradle = d->GetGradle(parameters, "");
    EXPECT_TRUE(gradle && gradle->has_value());
    return gradle && gradle->has_value() ? (*gradle)->CustomDependencies : std::vector<std::string>{};
  };
  // Allowlist "b" matches distro b only, so just that domain gains the douyin-ug line after the
  // two fixed lines.
  EXPECT_EQ(linesOf(forB->at("douyin")),
            (std::vector<std::string>{kOkhttp, kLogging, "api(\"com.ostrel.sdk:douyin-ug:5.1\")"}));
  EXPECT_EQ(linesOf(forD->at("douyin")), (std::vector<std::string>{kOkhttp, kLogging}));
}

}  // namespace
}  // namespace velto::android::packer
