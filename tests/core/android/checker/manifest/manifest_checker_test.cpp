/*
 * Tests reading a decoded AndroidManifest.xml into the AndroidManifest model, and the manifest
 * checks built on that model: package name, SDK levels, dangerous permissions, package visibility
 * and each channel's configuration. Helpers write apktool-style manifests into a scratch folder.
 * ManifestFile reads one with chosen SDK levels and returns a CheckerManifestProcesser, whose
 * checks take a catalogue CheckResult and return a CheckOutcome. expectOutcome fixes the contract
 * the checks share. A final suite decodes fixture APKs with the built-in Apktool and runs the same
 * checks, with SDK levels taken from apktool.yml and parameters from the packed VeltoSDK.json.
 */
#include "core/android/checker/manifest/manifest_checker.hpp"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>
#include <nlohmann/json.hpp>

#include "base/file.hpp"
#include "base/process.hpp"
#include "core/android/checker/embedded_jar.hpp"
#include "support/java.hpp"
#include "support/temp_dir.hpp"

namespace velto::android::checker::manifest {
namespace {

// A decoded manifest in the form apktool writes it: the declaration and the root on one line, four-space indents.
std::string decodedManifest(const std::string& package, const std::string& inManifest,
                            const std::string& inApplication) {
  // inManifest lands after the INTERNET permission and before <application>. inApplication lands
  // after the splash meta-data and before the launcher activity. So every manifest built here
  // already has one permission, one application meta-data entry and one activity, and the tests
  // must expect them.
  return R"(<?xml version="1.0" encoding="utf-8" standalone="no"?><manifest xmlns:android="http://schemas.android.com/apk/res/android" android:compileSdkVersion="33" android:compileSdkVersionCodename="13" package=")" +
         package + R"(" platformBuildVersionCode="33" platformBuildVersionName="13">
    <uses-permission android:name="android.permission.INTERNET"/>
)" + inManifest +
         R"(    <application android:allowBackup="false" android:label="@string/app_name" android:name="com.ostrel.sdk.VeltoSDKApplication">
        <meta-data android:name="unity.splash-mode" android:value="0"/>
)" + inApplication +
         R"(        <activity android:exported="true" android:name="com.ostrel.sdk.VeltoSDKMainActivity">
            <intent-filter>
                <action android:name="android.intent.action.MAIN"/>
                <category android:name="android.intent.category.LAUNCHER"/>
            </intent-filter>
        </activity>
    </application>
</manifest>)";
}

std::string metaData(const std::string& name, const std::string& value) {
  // Neither the name nor the value is escaped, so callers pass text that is already valid XML.
  return R"(        <meta-data android:name=")" + name + R"(" android:value=")" + value + "\"/>\n";
}

std::string permission(const std::string& name) { return R"(    <uses-permission android:name=")" + name + "\"/>\n"; }

// An activity with one VIEW filter whose data entry has the scheme.
std::string schemeActivity(const std::string& name, const std::string& exported, const std::string& scheme) {
  // The activity's exported flag is written exactly as given, so callers can pass values other
  // than "true" or "false".
  return R"(        <activity android:exported=")" + exported + R"(" android:name=")" + name + R"(">
            <intent-filter>
                <action android:name="android.intent.action.VIEW"/>
                <category android:name="android.intent.category.DEFAULT"/>
                <category android:name="android.intent.category.BROWSABLE"/>
                <data android:scheme=")" +
         scheme + R"("/>
            </intent-filter>
        </activity>
)";
}

// Wraps each name in a <package> element inside one <queries> element. An empty list gives an
// empty <queries>.
std::string queries(const std::vector<std::string>& packages) {
  std::string text = "    <queries>\n";
  for (const auto& p : packages) text += R"(        <package android:name=")" + p + "\"/>\n";
  return text + "    </queries>\n";
}

// Writes a manifest into its own folder and reads it.
class ManifestFile {
 public:
  // Each ManifestFile owns its own scratch folder, so manifests from different rows never
  // overwrite one another.
  explicit ManifestFile(const std::string& text) { dir_.write("AndroidManifest.xml", text); }
  std::string path() const { return dir_ / "AndroidManifest.xml"; }
  // The defaults 23 and 33 are the levels the SDK checks accept, so tests that do not care about
  // levels pass them.
  base::Result<AndroidManifest> read(int minSdk = 23, int targetSdk = 33) const {
    return NewAndroidManifest({path(), minSdk, targetSdk});
  }
  // On a read failure it records the error and returns a checker over an empty model, so the rest
  // of the test still runs and fails on its expectations.
  CheckerManifestProcesser checker(int minSdk = 23, int targetSdk = 33) const {
    auto checker = NewCheckerManifestProcesser({path(), minSdk, targetSdk});
    if (!checker) {
      ADD_FAILURE() << checker.error().message();
      return CheckerManifestProcesser(AndroidManifest{});
    }
    return std::move(*checker);
  }

 private:
  testing::ScratchDir dir_;
};

// Each catalogue entry starts unpassed, with a title derived from its code, so the tests can tell
// whether a check altered Id or Name.
CheckResult catalogue(const std::string& id, const std::string& message) {
  return CheckResult{false, id, "title of " + id, message};
}

// Passed, with the catalogue's code, title and message untouched, and no error; or failed with the given message
// (the catalogue's when empty) and an error.
void expectOutcome(const CheckOutcome& out, const CheckResult& given, bool pass, const std::string& message = "") {
  EXPECT_EQ(out.Result.Passed, pass);
  EXPECT_EQ(out.Result.Id, given.Id);
  EXPECT_EQ(out.Result.Name, given.Name);
  // On failure the message must be the one given, or the catalogue's own when none is given.
  EXPECT_EQ(out.Result.DeveloperMessage, message.empty() ? given.DeveloperMessage : message);
  // The Status must hold a value exactly when the check passed. On a mismatch the error text is
  // printed.
  EXPECT_EQ(out.Status.has_value(), pass) << (out.Status ? "" : out.Status.error().message());
}

// ---- Reading ----

TEST(NewAndroidManifest, ReadsTheModelByLocalNames) {
  // The input covers these parsing rules. maxSdkVersion values are malformed in several ways.
  // uses-permission-sdk-23 must not be read. <queries> appears twice, with an empty package name
  // and intents written both as an attribute and as a child. Meta-data has prefixed and unprefixed
  // attributes. There is an activity-alias, an activity with two filters, and a service.
  const std::string text =
      R"(<?xml version="1.0" encoding="utf-8" standalone="no"?><manifest xmlns:android="http://schemas.android.com/apk/res/android" xmlns:tools="http://schemas.android.com/tools" package="com.ostrel.demogame">
    <uses-permission android:name="android.permission.INTERNET"/>
    <uses-permission android:maxSdkVersion="28" android:name="android.permission.WRITE_EXTERNAL_STORAGE"/>
    <uses-permission android:maxSdkVersion="twenty" android:name="a.NOT_A_NUMBER"/>
    <uses-permission android:maxSdkVersion=" 28" android:name="a.SPACED"/>
    <uses-permission android:maxSdkVersion="+30" android:name="a.SIGNED"/>
    <uses-permission android:maxSdkVersion="+-30" android:name="a.TWO_SIGNS"/>
    <uses-permission-sdk-23 android:name="a.NOT_READ"/>
    <queries>
        <package android:name="com.tencent.mm"/>
        <package android:name=""/>
        <intent action="com.example.SHARE"/>
        <intent>
            <action android:name="android.intent.action.SEND"/>
        </intent>
    </queries>
    <application android:name="App">
        <meta-data android:name="first" android:value="1"/>
        <meta-data tools:name="second" android:name="ignored" value="&amp;two&quot;"/>
        <meta-data android:name="no-value"/>
        <activity android:exported="TRUE" android:name="a.Upper">
            <meta-data android:name="activity.md" android:value="x"/>
        </activity>
        <activity-alias android:exported="true" android:name="a.Alias" android:targetActivity="a.Upper"/>
        <activity android:exported="true" android:name="a.Merged">
            <intent-filter>
                <action android:name="A1"/>
                <category android:name="C1"/>
                <data android:host="h1" android:scheme="s1"/>
            </intent-filter>
            <intent-filter>
                <action android:name="A2"/>
                <data android:scheme="s2"/>
            </intent-filter>
        </activity>
        <activity android:name="a.NoExported"/>
        <service android:name="a.Service"/>
    </application>
    <queries>
        <package android:name="com.xingin.xhs"/>
    </queries>
</manifest>)";
  ManifestFile file(text);
  // The levels 21 and 30 come from the caller and not from the manifest, which declares none.
  auto m = file.read(21, 30);
  ASSERT_TRUE(m) << m.error().message();

  EXPECT_NE(m->doc, nullptr);
  EXPECT_EQ(m->PackageName, "com.ostrel.demogame");
  EXPECT_EQ(m->MinSdkVersion, 21);
  EXPECT_EQ(m->TargetSdkVersion, 30);

  std::vector<std::pair<std::string, int>> permissions;
  for (const auto& p : m->Permissions) permissions.emplace_back(p.Name, p.MaxSdkVersion);
  // maxSdkVersion is read as digits with an optional leading "+" ("+30" gives 30). Anything else
  // gives 0: a word, a leading space or two signs. The uses-permission-sdk-23 entry is not listed
  // at all.
  EXPECT_EQ(permissions, (std::vector<std::pair<std::string, int>>{{"android.permission.INTERNET", 0},
                                                                   {"android.permission.WRITE_EXTERNAL_STORAGE", 28},
                                                                   {"a.NOT_A_NUMBER", 0},
                                                                   {"a.SPACED", 0},
                                                                   {"a.SIGNED", 30},
                                                                   {"a.TWO_SIGNS", 0}}));

  // The first attribute with the local name counts, whatever its prefix; entities are resolved.
  std::vector<std::pair<std::string, std::string>> appMeta;
  for (const auto& md : m->MetaData) appMeta.emplace_back(md.Name, md.Value);
  // The unprefixed value attribute is read too, because only the local name matters. A meta-data
  // entry without a value gets an empty string.
  EXPECT_EQ(appMeta,
            (std::vector<std::pair<std::string, std::string>>{{"first", "1"}, {"second", "&two\""}, {"no-value", ""}}));

  // Only <activity> elements count: the activity-alias and the service are not listed.
  ASSERT_EQ(m->Activities.size(), 3u);
  const Activity& upper = m->Activities[0];
  EXPECT_EQ(upper.Name, "a.Upper");
  EXPECT_FALSE(upper.Exported);  // only the exact "true" counts
  // An activity with no intent-filter has no IntentFilter at all, rather than an empty one.
  EXPECT_FALSE(upper.IntentFilter);
  ASSERT_EQ(upper.MetaData.size(), 1u);
  EXPECT_EQ(upper.MetaData[0].Name, "activity.md");

  const Activity& merged = m->Activities[1];
  EXPECT_EQ(merged.Name, "a.Merged");
  EXPECT_TRUE(merged.Exported);
  ASSERT_TRUE(merged.IntentFilter);
  // The two filters are merged into one: actions, categories and data entries in document order. A
  // data entry without a host keeps an empty Host.
  EXPECT_EQ(merged.IntentFilter->Actions, (std::vector<std::string>{"A1", "A2"}));
  EXPECT_EQ(merged.IntentFilter->Categories, (std::vector<std::string>{"C1"}));
  ASSERT_EQ(merged.IntentFilter->Data.size(), 2u);
  EXPECT_EQ(merged.IntentFilter->Data[0].Scheme, "s1");
  EXPECT_EQ(merged.IntentFilter->Data[0].Host, "h1");
  EXPECT_EQ(merged.IntentFilter->Data[1].Scheme, "s2");
  EXPECT_EQ(merged.IntentFilter->Data[1].Host, "");

  EXPECT_EQ(m->Activities[2].Name, "a.NoExported");
  EXPECT_FALSE(m->Activities[2].Exported);

  // Both queries elements, empty names skipped; intents from their action attribute only.
  EXPECT_EQ(m->Queries.Packages, (std::vector<std::string>{"com.tencent.mm", "com.xingin.xhs"}));
  EXPECT_EQ(m->Queries.Intents, (std::vector<std::string>{"com.example.SHARE"}));
}

TEST(NewAndroidManifest, ElementsMatchWhateverTheirPrefix) {
  // Both element and attribute prefixes are ignored: x:package is read as the package and
  // x:meta-data as meta-data.
  ManifestFile file(
      R"(<x:manifest xmlns:x="urn:x" x:package="p.q"><x:application><x:meta-data x:name="n" x:value="v"/></x:application></x:manifest>)");
  auto m = file.read();
  ASSERT_TRUE(m) << m.error().message();
  EXPECT_EQ(m->PackageName, "p.q");
  ASSERT_EQ(m->MetaData.size(), 1u);
  EXPECT_EQ(m->MetaData[0].Value, "v");
}

TEST(NewAndroidManifest, ReadsADeclaredCharsetAsUtf8) {
  // The value is multi-byte UTF-8 while the file declares a single-byte charset. The test expects
  // the bytes to come through unchanged.
  const std::string label = "\xE5\xBE\xAE\xE4\xBF\xA1";  // 微信 in UTF-8 bytes
  ManifestFile file(R"(<?xml version="1.0" encoding="ISO-8859-1"?><manifest package="p"><application>)" +
                    metaData("label", label) + "</application></manifest>");
  auto m = file.read();
  ASSERT_TRUE(m) << m.error().message();
  ASSERT_EQ(m->MetaData.size(), 1u);
  EXPECT_EQ(m->MetaData[0].Value, label);
}

TEST(NewAndroidManifest, Failures) {
  struct Case {
    std::string name;
    std::optional<std::string> text;  // nullopt: no file
    std::string message;              // the whole message, or its start when it ends in "..."
  };
  // Each message starts with "E1: ". The root element must be <manifest> itself, and <application>
  // must be its direct child. A nested one does not count.
  const Case cases[] = {
      {"no file", std::nullopt, "E1: failed to parse manifest - open {path}: no such file or directory"},
      {"unclosed element", "<manifest package=\"p\">\n  <application>\n</manifest>",
       "E1: failed to parse manifest - XML syntax error on line 3: ..."},
      {"empty file", "", "E1: manifest element not found"},
      {"another root", "<?xml version=\"1.0\"?><AndroidManifest package=\"p\"><application/></AndroidManifest>",
       "E1: manifest element not found"},
      {"manifest below the root", "<root><manifest package=\"p\"><application/></manifest></root>",
       "E1: manifest element not found"},
      {"no application", "<manifest package=\"p\"><uses-permission android:name=\"x\"/></manifest>",
       "E1: application element not found"},
      {"application nested deeper", "<manifest package=\"p\"><queries><application/></queries></manifest>",
       "E1: application element not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ScratchDir dir;
    const std::string path = dir / "AndroidManifest.xml";
    if (c.text) dir.write("AndroidManifest.xml", *c.text);
    auto m = NewAndroidManifest({path, 23, 33});
    ASSERT_FALSE(m);
    std::string want = c.message;
    // {path} stands for the scratch path of this row, which is only known at run time.
    if (auto at = want.find("{path}"); at != std::string::npos) want.replace(at, 6, path);
    // Syntax errors end in "..." because the parser's wording after the line number is not fixed.
    // Only the prefix is matched, and the message must go on past it.
    if (want.ends_with("...")) {
      want.resize(want.size() - 3);
      EXPECT_TRUE(m.error().message().starts_with(want)) << m.error().message();
      EXPECT_GT(m.error().message().size(), want.size());
    } else {
      EXPECT_EQ(m.error().message(), want);
    }
    // Building a checker fails with exactly the same message as reading the manifest directly.
    auto checker = NewCheckerManifestProcesser({path, 23, 33});
    ASSERT_FALSE(checker);
    EXPECT_EQ(checker.error().message(), m.error().message());
  }

  // The reading error stays inspectable through the wrap.
  auto missing = NewAndroidManifest({"/nonexistent/AndroidManifest.xml", 0, 0});
  ASSERT_FALSE(missing);
  // The E1 prefix wraps the open error without hiding its kind, so callers can still test for
  // NotExist.
  EXPECT_TRUE(missing.error().is(base::ErrorKind::NotExist));
}

// ---- Package name and SDK levels ----

TEST(CheckPackageName, PassesOnlyOnTheExactBundleId) {
  struct Case {
    std::string package, bundleId;
    std::string message;  // empty: passes
  };
  // The match is exact and case-sensitive. The last row writes the XML entity &quot;, which reads
  // as a quote character. The message quotes both strings with C-style escapes, so the tab shows
  // as \t and the quote as \".
  const Case cases[] = {
      {"com.ostrel.demogame.mi", "com.ostrel.demogame.mi", ""},
      {"com.ostrel.demogame", "com.ostrel.demogame.mi",
       R"(Expecting bundle_id "com.ostrel.demogame.mi", got "com.ostrel.demogame")"},
      {"com.Ostrel.demogame", "com.ostrel.demogame",
       R"(Expecting bundle_id "com.ostrel.demogame", got "com.Ostrel.demogame")"},
      {"", "com.a", R"(Expecting bundle_id "com.a", got "")"},
      {"a&quot;b", "a\tb", R"(Expecting bundle_id "a\tb", got "a\"b")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.package + " vs " + c.bundleId);
    ManifestFile file(decodedManifest(c.package, "", ""));
    const CheckResult given = catalogue("E2", "Package name doesn't match the configured value");
    auto out = file.checker().CheckPackageName(given, c.bundleId);
    expectOutcome(out, given, c.message.empty(), c.message);
    // A failing check's Status error carries the same text as the returned DeveloperMessage.
    if (!out.Status) {
      EXPECT_EQ(out.Status.error().message(), c.message);
    }
  }
}

TEST(CheckSdkVersions, MinimumIs23AndTargetAtMost33) {
  struct Case {
    int minSdk, targetSdk;
    bool minPasses, targetPasses;
  };
  // The minimum passes from 23 upward and the target passes at 33 or below. So 0/0 fails only the
  // minimum, and a target of -1 passes.
  const Case cases[] = {
      {22, 33, false, true}, {23, 33, true, true}, {23, 34, true, false},
      {35, 35, true, false}, {0, 0, false, true},  // apktool.yml unreadable: both levels 0
      {24, -1, true, true},
  };
  ManifestFile file(decodedManifest("p", "", ""));
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.minSdk << "/" << c.targetSdk);
    auto checker = file.checker(c.minSdk, c.targetSdk);
    const CheckResult e4 = catalogue("E4", "minSdkVersion is lower than required minimum");
    const CheckResult e5 = catalogue("E5", "targetSdkVersion doesn't match the required version");
    expectOutcome(checker.CheckMinSdkVersion(e4), e4, c.minPasses);
    expectOutcome(checker.CheckTargetSdkVersion(e5), e5, c.targetPasses);
  }
}

// ---- Dangerous permissions ----

TEST(CheckDangerousPermissions, ListsFoundPermissionsInTableOrderUnlessALongTailChannel) {
  const std::string kMessage = "Dangerous permissions are being overused";
  // WRITE_EXTERNAL_STORAGE with maxSdkVersion 28 sits between the two dangerous ones and must not
  // appear in the message.
  const std::string bootThenSettings =
      permission("android.permission.RECEIVE_BOOT_COMPLETED") +
      R"(    <uses-permission android:maxSdkVersion="28" android:name="android.permission.WRITE_EXTERNAL_STORAGE"/>
)" + permission("android.permission.WRITE_SETTINGS");
  struct Case {
    std::string name;
    std::string permissions;
    std::set<std::string> domains;
    std::string message;  // empty: passes
  };
  // A failure lists each dangerous permission found, one per line after the catalogue message.
  // They appear in the check's own table order, not manifest order, and a permission asked twice
  // is listed once. Names must match exactly. The five long-tail domains in the rows below make
  // the check pass whatever is asked. A domain that only resembles one, or differs in case, does
  // not.
  const std::vector<Case> cases = {
      {"boot and settings",
       bootThenSettings,
       {"sdk", "xiaomi"},
       kMessage + "\nandroid.permission.WRITE_SETTINGS\nandroid.permission.RECEIVE_BOOT_COMPLETED"},
      {"every listed one, asked twice",
       permission("android.permission.REQUEST_IGNORE_BATTERY_OPTIMIZATIONS") +
           permission("android.permission.DISABLE_KEYGUARD") + permission("android.permission.WRITE_SECURE_SETTINGS") +
           permission("android.permission.BIND_DEVICE_ADMIN") +
           permission("android.permission.RECEIVE_BOOT_COMPLETED") + permission("android.permission.WRITE_SETTINGS") +
           permission("android.permission.WRITE_SETTINGS"),
       {},
       kMessage +
           "\nandroid.permission.WRITE_SETTINGS\nandroid.permission.BIND_DEVICE_ADMIN\nandroid.permission.WRITE_SECURE_"
           "SETTINGS\nandroid.permission.DISABLE_KEYGUARD\nandroid.permission.RECEIVE_BOOT_COMPLETED\nandroid."
           "permission.REQUEST_IGNORE_BATTERY_OPTIMIZATIONS"},
      {"names must match exactly",
       permission("android.permission.write_settings") + permission("WRITE_SETTINGS") +
           permission("android.permission.WRITE_SETTINGS ") + permission("android.permission.RECEIVE_BOOT_COMPLETED_X"),
       {"sdk"},
       ""},
      {"none", "", {"sdk"}, ""},
      {"4399", bootThenSettings, {"sdk", "4399"}, ""},
      {"juefeng", bootThenSettings, {"juefeng"}, ""},
      {"maowo", bootThenSettings, {"maowo", "sdk"}, ""},
      {"meituo", bootThenSettings, {"meituo"}, ""},
      {"quicksdk", bootThenSettings, {"quicksdk"}, ""},
      {"similar domain is not long-tail",
       bootThenSettings,
       {"quicksdk_x", "Maowo"},
       kMessage + "\nandroid.permission.WRITE_SETTINGS\nandroid.permission.RECEIVE_BOOT_COMPLETED"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ManifestFile file(decodedManifest("p", c.permissions, ""));
    const CheckResult given = catalogue("E6", kMessage);
    expectOutcome(file.checker().CheckDangerousPermissions(given, c.domains), given, c.message.empty(), c.message);
  }
}

// ---- Visibility ----

using VisibilityCheck = CheckOutcome (CheckerManifestProcesser::*)(CheckResult) const;

TEST(CheckVisibility, EveryPackageOfThePartnerMustBeQueried) {
  struct Check {
    std::string id;
    VisibilityCheck check;
    std::vector<std::string> packages;
  };
  // Each check is tied to the exact package list it requires. E9, E10 and E11 need more than one
  // package each.
  const Check checks[] = {
      {"E7", &CheckerManifestProcesser::CheckWeChatVisibility, {"com.tencent.mm"}},
      {"E8", &CheckerManifestProcesser::CheckXHSVisibility, {"com.xingin.xhs"}},
      {"E9", &CheckerManifestProcesser::CheckWeiboVisibility, {"com.sina.weibo", "com.sina.weibog3"}},
      {"E10",
       &CheckerManifestProcesser::CheckQQVisibility,
       {"com.tencent.mobileqq", "com.tencent.tim", "com.tencent.minihd.qq"}},
      {"E11",
       &CheckerManifestProcesser::CheckDouyinVisibility,
       {"com.ss.android.ugc.aweme", "com.ss.android.ugc.aweme.lite", "com.ss.android.ugc.live"}},
      {"E12", &CheckerManifestProcesser::CheckAlipayVisibility, {"com.eg.android.AlipayGphone"}},
  };
  for (const auto& c : checks) {
    SCOPED_TRACE(c.id);
    const CheckResult given = catalogue(c.id, "Missing visibility configuration of " + c.id);

    // All of the list, in reverse order and spread over two queries elements, among other packages: passes.
    std::vector<std::string> reversed(c.packages.rbegin(), c.packages.rend());
    reversed.insert(reversed.begin() + 1, "com.other.app");
    std::vector<std::string> second(reversed.begin() + 1, reversed.end());
    ManifestFile all(decodedManifest("p", queries({reversed.front()}) + queries(second), ""));
    expectOutcome((all.checker().*c.check)(given), given, true);

    // Any one package missing fails.
    for (size_t skip = 0; skip < c.packages.size(); ++skip) {
      std::vector<std::string> partial;
      for (size_t i = 0; i < c.packages.size(); ++i) {
        if (i != skip) partial.push_back(c.packages[i]);
      }
      SCOPED_TRACE("without " + c.packages[skip]);
      ManifestFile file(decodedManifest("p", queries(partial), ""));
      expectOutcome((file.checker().*c.check)(given), given, false);
    }

    // Names are exact, and a package element outside queries does not count.
    std::vector<std::string> upper;
    // Appending "_" keeps every name one character off. The exact name then appears only in a
    // <package> directly under <manifest>, where it must not count.
    for (const auto& p : c.packages) upper.push_back(p + "_");
    ManifestFile near(
        decodedManifest("p", queries(upper) + R"(    <package android:name=")" + c.packages[0] + "\"/>\n", ""));
    expectOutcome((near.checker().*c.check)(given), given, false);
  }
}

TEST(CheckVisibility, WeiboWithoutItsSecondPackageFailsOnlyWeibo) {
  // Every required package is present except the second of E9's two, so only E9 can fail.
  std::vector<std::string> queried = {"com.tencent.mm",           "com.xingin.xhs",
                                      "com.sina.weibo",           "com.tencent.mobileqq",
                                      "com.tencent.tim",          "com.tencent.minihd.qq",
                                      "com.ss.android.ugc.aweme", "com.ss.android.ugc.aweme.lite",
                                      "com.ss.android.ugc.live",  "com.eg.android.AlipayGphone"};
  ManifestFile file(decodedManifest("p", queries(queried), ""));
  auto checker = file.checker();
  const std::pair<std::string, VisibilityCheck> checks[] = {
      {"E7", &CheckerManifestProcesser::CheckWeChatVisibility},
      {"E8", &CheckerManifestProcesser::CheckXHSVisibility},
      {"E9", &CheckerManifestProcesser::CheckWeiboVisibility},
      {"E10", &CheckerManifestProcesser::CheckQQVisibility},
      {"E11", &CheckerManifestProcesser::CheckDouyinVisibility},
      {"E12", &CheckerManifestProcesser::CheckAlipayVisibility},
  };
  for (const auto& [id, check] : checks) {
    SCOPED_TRACE(id);
    const CheckResult given = catalogue(id, "m");
    expectOutcome((checker.*check)(given), given, id != "E9");
  }

  // The shared step names the partner and what is not queried.
  auto out = checkPackageVisibility(queried, WeiboPackages, "Weibo", catalogue("E9", "m"));
  ASSERT_FALSE(out.Status);
  EXPECT_NE(out.Status.error().message().find("Weibo"), std::string::npos);
  EXPECT_NE(out.Status.error().message().find("com.sina.weibog3"), std::string::npos);
}

// ---- Channel parameters by application meta-data ----

using ChannelCheck = CheckOutcome (CheckerManifestProcesser::*)(CheckResult, const Parameters&) const;

// One row of a channel check: the parameters given, the application meta-data written and whether
// the check passes.
struct ChannelCase {
  std::string name;
  ChannelCheck check;
  Parameters parameters;
  std::string applicationMetaData;  // inside <application>
  bool passes;
};

// Every row gets a fresh manifest and the same catalogue text for its code, so expectOutcome only
// has to know whether the row passes.
void runChannelCases(const std::string& id, const std::vector<ChannelCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(id + ": " + c.name);
    ManifestFile file(decodedManifest("p", "", c.applicationMetaData));
    const CheckResult given = catalogue(id, "Incorrect channel parameters in AndroidManifest (" + id + ")");
    expectOutcome((file.checker().*c.check)(given, c.parameters), given, c.passes);
  }
}

TEST(CheckChannelConfig, OppoContainsTheKeyAndVivoEqualsTheId) {
  const auto oppo = &CheckerManifestProcesser::CheckOPPOChannelConfig;
  // E13 passes when the meta-data value contains the parameter, case-sensitively. A missing or
  // empty parameter fails even when the meta-data matches it.
  runChannelCases("E13", {
                             {"equal", oppo, {{"oppo_app_key", "a1b2"}}, metaData("app_key", "a1b2"), true},
                             {"contains", oppo, {{"oppo_app_key", "a1b2"}}, metaData("app_key", "key=a1b2;"), true},
                             {"other value", oppo, {{"oppo_app_key", "a1b2"}}, metaData("app_key", "a1b"), false},
                             {"letter case", oppo, {{"oppo_app_key", "a1b2"}}, metaData("app_key", "A1B2"), false},
                             {"no meta-data", oppo, {{"oppo_app_key", "a1b2"}}, "", false},
                             {"no parameter", oppo, {{"vivo_app_id", "a1b2"}}, metaData("app_key", "a1b2"), false},
                             {"empty parameter", oppo, {{"oppo_app_key", ""}}, metaData("app_key", ""), false},
                         });
  const auto vivo = &CheckerManifestProcesser::CheckVIVOChannelConfig;
  // E14 needs exact equality on both the meta-data name and its value. An empty id fails even
  // against an empty value.
  runChannelCases(
      "E14",
      {
          {"equal", vivo, {{"vivo_app_id", "105512345"}}, metaData("vivoUnionAppId", "105512345"), true},
          {"extra character", vivo, {{"vivo_app_id", "105512345"}}, metaData("vivoUnionAppId", "1055123456"), false},
          {"name case", vivo, {{"vivo_app_id", "105512345"}}, metaData("vivounionappid", "105512345"), false},
          {"empty parameter", vivo, {{"vivo_app_id", ""}}, metaData("vivoUnionAppId", ""), false},
      });
}

TEST(CheckChannelConfig, XiaomiExpectsTheMiPrefix) {
  const auto xiaomi = &CheckerManifestProcesser::CheckXiaomiChannelConfig;
  // E15 expects each meta-data value to equal "mi_" plus its parameter. Bare ids fail, and so do
  // the float forms aapt can store them as. A trailing space makes a value that contains the
  // expected one still fail.
  const Parameters p = {{"xiaomi_app_id", "2882303761520298765"}, {"xiaomi_app_key", "5512029876543"}};
  runChannelCases(
      "E15",
      {
          {"prefixed", xiaomi, p,
           metaData("miGameAppId", "mi_2882303761520298765") + metaData("miGameAppKey", "mi_5512029876543"), true},
          {"bare ids", xiaomi, p,
           metaData("miGameAppId", "2882303761520298765") + metaData("miGameAppKey", "5512029876543"), false},
          {"as aapt stores bare ids", xiaomi, p,
           metaData("miGameAppId", "2.88230376E18") + metaData("miGameAppKey", "5.5120301E12"), false},
          {"only the id", xiaomi, p, metaData("miGameAppId", "mi_2882303761520298765"), false},
          {"equal, not contained", xiaomi, p,
           metaData("miGameAppId", "mi_2882303761520298765 ") + metaData("miGameAppKey", "mi_5512029876543"), false},
          {"key parameter missing",
           xiaomi,
           {{"xiaomi_app_id", "2882303761520298765"}},
           metaData("miGameAppId", "mi_2882303761520298765") + metaData("miGameAppKey", "mi_"),
           false},
      });
}

TEST(CheckChannelConfig, ContainsChecksOfHonorLeidianMaowoAndLenovo) {
  const auto honor = &CheckerManifestProcesser::CheckHonorChannelConfig;
  // E16 only needs each value to contain its parameter, so "appid=" and "cpid=" prefixes are
  // allowed. Both parameters and both entries are required.
  const Parameters hp = {{"honor_app_id", "104512345"}, {"honor_developer_id", "890086000300123456"}};
  runChannelCases("E16", {
                             {"contained", honor, hp,
                              metaData("com.hihonor.iap.sdk.appid", "appid=104512345") +
                                  metaData("com.hihonor.iap.sdk.cpid", "cpid=890086000300123456"),
                              true},
                             {"cpid differs", honor, hp,
                              metaData("com.hihonor.iap.sdk.appid", "appid=104512345") +
                                  metaData("com.hihonor.iap.sdk.cpid", "cpid=89008600030012345"),
                              false},
                             {"developer id missing",
                              honor,
                              {{"honor_app_id", "104512345"}},
                              metaData("com.hihonor.iap.sdk.appid", "appid=104512345"),
                              false},
                         });

  const auto leidian = &CheckerManifestProcesser::CheckLeidianChannelConfig;
  // E19 needs all three entries, and an empty parameter fails even when its entry is present.
  const Parameters lp = {
      {"leidian_game_id", "6352"}, {"leidian_channel_id", "ld_official"}, {"leidian_sun_channel", "ld_sun_7"}};
  const std::string ldAll =
      metaData("LD_GAME_ID", "6352") + metaData("CHANNEL_ID", "ld_official") + metaData("SUN_CHANNEL_ID", "ld_sun_7");
  runChannelCases(
      "E19", {
                 {"all three", leidian, lp, ldAll, true},
                 {"sun channel missing", leidian, lp,
                  metaData("LD_GAME_ID", "6352") + metaData("CHANNEL_ID", "ld_official"), false},
                 {"sun channel parameter empty",
                  leidian,
                  {{"leidian_game_id", "6352"}, {"leidian_channel_id", "ld_official"}, {"leidian_sun_channel", ""}},
                  ldAll,
                  false},
             });

  const auto maowo = &CheckerManifestProcesser::CheckMaowoChannelConfig;
  // E20 needs all three entries. A value one character short fails.
  const Parameters mp = {{"maowo_app_id", "100231"},
                         {"maowo_client_id", "c7e1f02a9b"},
                         {"maowo_client_key", "d41d8cd98f00b204e9800998ecf8427e"}};
  runChannelCases("E20", {
                             {"all three", maowo, mp,
                              metaData("HuoUnion_APPID", "100231") + metaData("HuoUnion_CLIENTID", "c7e1f02a9b") +
                                  metaData("HuoUnion_CLIENTKEY", "d41d8cd98f00b204e9800998ecf8427e"),
                              true},
                             {"client key differs", maowo, mp,
                              metaData("HuoUnion_APPID", "100231") + metaData("HuoUnion_CLIENTID", "c7e1f02a9b") +
                                  metaData("HuoUnion_CLIENTKEY", "d41d8cd98f00b204e9800998ecf8427"),
                              false},
                         });

  const auto lenovo = &CheckerManifestProcesser::CheckLenovoChannelConfig;
  // E21 needs the same app id under both meta-data names. A shorter value under the second name
  // fails.
  const Parameters np = {{"lenovo_open_appid", "lnv.2207.demogame"}};
  runChannelCases(
      "E21",
      {
          {"both names", lenovo, np,
           metaData("lenovo.open.appid", "lnv.2207.demogame") + metaData("lenovo:channel", "lnv.2207.demogame"), true},
          {"channel missing", lenovo, np, metaData("lenovo.open.appid", "lnv.2207.demogame"), false},
          {"channel is another id", lenovo, np,
           metaData("lenovo.open.appid", "lnv.2207.demogame") + metaData("lenovo:channel", "lnv.2207"), false},
      });
}

TEST(CheckChannelConfig, EqualChecksOfJuefengAndMeituo) {
  const auto juefeng = &CheckerManifestProcesser::CheckJuefengChannelConfig;
  // E22 and E23 need exact, case-sensitive equality. A value that only contains the parameter
  // fails, and so does a missing parameter.
  const Parameters jp = {{"juefeng_app_id", "jf_88213"}, {"juefeng_app_key", "9f8bb4d2c7fac03f"}};
  runChannelCases("E22", {
                             {"equal", juefeng, jp,
                              metaData("JF_APPID", "jf_88213") + metaData("JF_APPKEY", "9f8bb4d2c7fac03f"), true},
                             {"contained only", juefeng, jp,
                              metaData("JF_APPID", "jf_882130") + metaData("JF_APPKEY", "9f8bb4d2c7fac03f"), false},
                         });
  const auto meituo = &CheckerManifestProcesser::CheckMeituoChannelConfig;
  const Parameters tp = {{"meituo_appid", "mt1024"}, {"meituo_appkey", "beef"}};
  runChannelCases(
      "E23",
      {
          {"equal", meituo, tp, metaData("beemix_appid", "mt1024") + metaData("beemix_appkey", "beef"), true},
          {"key case", meituo, tp, metaData("beemix_appid", "mt1024") + metaData("beemix_appkey", "BEEF"), false},
          {"appkey parameter missing",
           meituo,
           {{"meituo_appid", "mt1024"}},
           metaData("beemix_appid", "mt1024") + metaData("beemix_appkey", "beef"),
           false},
      });
}

TEST(CheckChannelConfig, TheFirstApplicationEntryOfANameDecides) {
  const auto vivo = &CheckerManifestProcesser::CheckVIVOChannelConfig;
  // Only the first application-level entry of a name is read, and meta-data inside an activity is
  // not consulted at all.
  const Parameters p = {{"vivo_app_id", "42"}};
  const std::string inActivity = R"(        <activity android:name="a.A">
            <meta-data android:name="vivoUnionAppId" android:value="42"/>
        </activity>
)";
  runChannelCases(
      "E14",
      {
          {"right one first", vivo, p, metaData("vivoUnionAppId", "42") + metaData("vivoUnionAppId", "7"), true},
          {"wrong one first", vivo, p, metaData("vivoUnionAppId", "7") + metaData("vivoUnionAppId", "42"), false},
          {"only in an activity", vivo, p, inActivity, false},
      });
}

TEST(CheckMetaData, NamesEveryMissingAndDifferingEntry) {
  // The first "A" entry decides, so the later "A" with "other" is never matched. containsValue
  // switches equality to substring matching. A failure message starts with the label, names each
  // missing key, and quotes both values of each mismatch. No requirements at all pass.
  const std::vector<MetaData> entries = {{"A", "alpha"}, {"B", "beta"}, {"A", "other"}};
  struct Case {
    RequiredMetaData required;
    bool containsValue;
    std::vector<std::string> inError;  // empty: success
  };
  const Case cases[] = {
      {{{"A", "alpha"}, {"B", "beta"}}, false, {}},
      {{{"A", "lph"}, {"B", "et"}}, true, {}},
      {{{"A", "lph"}}, false, {"A", "\"alpha\"", "\"lph\""}},
      {{{"A", "other"}}, false, {"A", "\"other\""}},
      {{{"C", "x"}, {"B", "gamma"}}, true, {"C", "B", "\"gamma\""}},
      {{}, false, {}},
  };
  for (const auto& c : cases) {
    auto status = checkMetaData(entries, c.required, "Label", c.containsValue);
    ASSERT_EQ(status.has_value(), c.inError.empty());
    if (status) continue;
    const std::string& message = status.error().message();
    EXPECT_TRUE(message.starts_with("Label")) << message;
    for (const auto& part : c.inError) EXPECT_NE(message.find(part), std::string::npos) << message << " / " << part;
  }
}

// ---- Channel parameters by activity ----

TEST(CheckActivityDataScheme, TheFirstUnexportedActivityOfTheNameEndsTheScan) {
  struct Case {
    std::string name;
    std::vector<Activity> activities;
    bool expected;
  };
  // Each scheme becomes a data entry with an empty host. An empty scheme list leaves the activity
  // without a filter.
  auto activity = [](std::string name, bool exported, std::vector<std::string> schemes) {
    Activity a{name, exported, {}, std::nullopt};
    if (!schemes.empty()) {
      a.IntentFilter = IntentFilter{};
      for (auto& s : schemes) a.IntentFilter->Data.push_back({s, ""});
    }
    return a;
  };
  // Activities of the name are scanned in order. An exported one with the exact scheme gives true.
  // An exported one without it lets the scan go on. The first unexported one ends the scan with
  // false. "ng12" does not match "ng1", and other names are skipped.
  const Case cases[] = {
      {"exported with the scheme", {activity("A", true, {"x", "ng1"})}, true},
      {"exported, other scheme", {activity("A", true, {"ng12"})}, false},
      {"exported, no intent filter", {activity("A", true, {})}, false},
      {"unexported with the scheme", {activity("A", false, {"ng1"})}, false},
      {"unexported first, exported later", {activity("A", false, {}), activity("A", true, {"ng1"})}, false},
      {"exported without scheme, then exported with", {activity("A", true, {"y"}), activity("A", true, {"ng1"})}, true},
      {"exported with, then unexported", {activity("A", true, {"ng1"}), activity("A", false, {})}, true},
      {"other name", {activity("B", true, {"ng1"})}, false},
      {"none", {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(checkActivityDataScheme(c.activities, "A", "ng1"), c.expected);
  }
}

TEST(CheckChannelConfig, YingyongbaoAndUcByExportedActivitySchemes) {
  const std::string auth = "com.tencent.tauth.AuthActivity";
  const std::string wx = "com.tencent.ysdk.module.user.impl.wx.YSDKWXEntryActivity";
  const Parameters yp = {{"yingyongbao_qq_app_id", "1112345678"}, {"yingyongbao_wx_app_id", "wx5d3c8a2b1f6e4d90"}};
  // E17 needs the auth activity exported with scheme "tencent" plus the QQ id, and the second
  // entry activity exported with the WeChat id as scheme. An empty id fails even when the scheme
  // matches it literally.
  const auto ysdk = &CheckerManifestProcesser::CheckYingyongbaoChannelConfig;
  runChannelCases(
      "E17",
      {
          {"both exported", ysdk, yp,
           schemeActivity(auth, "true", "tencent1112345678") + schemeActivity(wx, "true", "wx5d3c8a2b1f6e4d90"), true},
          {"auth not exported", ysdk, yp,
           schemeActivity(auth, "false", "tencent1112345678") + schemeActivity(wx, "true", "wx5d3c8a2b1f6e4d90"),
           false},
          {"auth without the tencent prefix", ysdk, yp,
           schemeActivity(auth, "true", "1112345678") + schemeActivity(wx, "true", "wx5d3c8a2b1f6e4d90"), false},
          {"wechat entry missing", ysdk, yp, schemeActivity(auth, "true", "tencent1112345678"), false},
          {"wechat id empty",
           ysdk,
           {{"yingyongbao_qq_app_id", "1112345678"}, {"yingyongbao_wx_app_id", ""}},
           schemeActivity(auth, "true", "tencent1112345678") + schemeActivity(wx, "true", ""),
           false},
          {"qq id empty",
           ysdk,
           {{"yingyongbao_qq_app_id", ""}, {"yingyongbao_wx_app_id", "wx5d3c8a2b1f6e4d90"}},
           schemeActivity(auth, "true", "tencent") + schemeActivity(wx, "true", "wx5d3c8a2b1f6e4d90"),
           false},
      });

  // E18 needs the pull-up activity exported with scheme "ng" plus the game id. A missing game id
  // fails even against a bare "ng" scheme.
  const std::string pullup = "cn.uc.gamesdk.activity.PullupActivity";
  const auto uc = &CheckerManifestProcesser::CheckUCChannelConfig;
  runChannelCases(
      "E18",
      {
          {"exported", uc, {{"uc_game_id", "1289745"}}, schemeActivity(pullup, "true", "ng1289745"), true},
          {"not exported", uc, {{"uc_game_id", "1289745"}}, schemeActivity(pullup, "false", "ng1289745"), false},
          {"bare id as scheme", uc, {{"uc_game_id", "1289745"}}, schemeActivity(pullup, "true", "1289745"), false},
          {"no game id", uc, {}, schemeActivity(pullup, "true", "ng"), false},
      });
}

// ---- Fixture APKs decoded by the embedded Apktool ----

const std::string kApks = std::string(VELTO_SOURCE_DIR) + "/tests/fixtures/android/apks/";

// The fixtures these tests read, each decoded once for the whole suite.
const char* const kDecodedFixtures[] = {"good-xiaomi", "dangerous-permissions", "query-packages",
                                        "channel-xiaomi-bare-ids", "channel-yingyongbao-unexported"};

class DecodedFixtureManifest : public ::testing::Test {
 protected:
  // The jar is written once for the setup and removed when jar goes out of scope at the end. The
  // decoded trees stay in dir_ for every test. A missing jar or java skips the tests; a failed
  // write or decode fails them.
  static void SetUpTestSuite() {
    if (!HasEmbeddedJar(kApktoolJar)) {
      skipReason_ = "Apktool.jar is not built in";
      return;
    }
    if (!testing::javaRuns()) {
      skipReason_ = "java is not installed";
      return;
    }
    auto jar = MaterializeJar(kApktoolJar);
    if (!jar) {
      setupError_ = jar.error().message();
      return;
    }
    dir_ = std::make_unique<testing::ScratchDir>();
    for (const char* fixture : kDecodedFixtures) {
      const std::string out = *dir_ / fixture;
      base::ProcessSpec decode;
      decode.argv = jar->JavaCommand({"d", kApks + fixture + ".apk", "-o", out, "-f"});
      // Standard output is thrown away and standard error is kept, so a failed decode can say why.
      decode.out = base::StreamMode::Discard;
      decode.err = base::StreamMode::Capture;
      auto r = base::runProcess(decode);
      if (!r || !r->ok()) {
        // The message carries apktool's own error output when the process ran, or the launch error
        // when it could not start.
        setupError_ = std::string("decoding ") + fixture + " failed: " + (r ? r->err : r.error().message());
        return;
      }
    }
  }
  static void TearDownTestSuite() { dir_.reset(); }

  void SetUp() override {
    if (!skipReason_.empty()) GTEST_SKIP() << skipReason_;
    ASSERT_TRUE(setupError_.empty()) << setupError_;
  }

  // The checker over a decoded fixture, with the SDK levels of its apktool.yml.
  static CheckerManifestProcesser checkerOf(const std::string& fixture) {
    // The SDK levels come from the sdkInfo section apktool wrote. Both keys must be present, or
    // the yaml conversion throws.
    const YAML::Node yml = YAML::LoadFile(*dir_ / (fixture + "/apktool.yml"));
    auto checker = NewCheckerManifestProcesser({*dir_ / (fixture + "/AndroidManifest.xml"),
                                                yml["sdkInfo"]["minSdkVersion"].as<int>(),
                                                yml["sdkInfo"]["targetSdkVersion"].as<int>()});
    if (!checker) {
      ADD_FAILURE() << checker.error().message();
      return CheckerManifestProcesser(AndroidManifest{});
    }
    return std::move(*checker);
  }

  // The parameters that setup wrote into the fixture's assets/VeltoSDK.json: the distro's own.
  static Parameters parametersOf(const std::string& fixture) {
    auto text = base::readFile(*dir_ / (fixture + "/assets/VeltoSDK.json"));
    if (!text) {
      ADD_FAILURE() << text.error().message();
      return {};
    }
    // The JSON must have a "parameters" object of strings, or the conversion throws.
    return nlohmann::json::parse(*text).at("parameters").get<Parameters>();
  }

  static inline std::unique_ptr<testing::ScratchDir> dir_;
  static inline std::string skipReason_;
  static inline std::string setupError_;
};

TEST_F(DecodedFixtureManifest, GoodXiaomiPassesItsManifestChecks) {
  auto checker = checkerOf("good-xiaomi");
  const Parameters parameters = parametersOf("good-xiaomi");
  EXPECT_EQ(checker.manifest().PackageName, "com.ostrel.demogame.mi");

  const CheckResult e2 = catalogue("E2", "m2"), e4 = catalogue("E4", "m4"), e5 = catalogue("E5", "m5"),
                    e6 = catalogue("E6", "m6"), e7 = catalogue("E7", "m7"), e15 = catalogue("E15", "m15");
  expectOutcome(checker.CheckPackageName(e2, "com.ostrel.demogame.mi"), e2, true);
  // With a wrong bundle id the message shows the expected id first and the manifest's package
  // second.
  expectOutcome(checker.CheckPackageName(e2, "com.ostrel.demogame"), e2, false,
                R"(Expecting bundle_id "com.ostrel.demogame", got "com.ostrel.demogame.mi")");
  expectOutcome(checker.CheckMinSdkVersion(e4), e4, true);
  expectOutcome(checker.CheckTargetSdkVersion(e5), e5, true);
  expectOutcome(checker.CheckDangerousPermissions(e6, {"sdk", "xiaomi"}), e6, true);
  expectOutcome(checker.CheckWeChatVisibility(e7), e7, true);
  expectOutcome(checker.CheckXiaomiChannelConfig(e15, parameters), e15, true);
  // The other channels' parameters are not the distro's: their checks fail.
  expectOutcome(checker.CheckOPPOChannelConfig(catalogue("E13", "m13"), parameters), catalogue("E13", "m13"), false);
}

TEST_F(DecodedFixtureManifest, ManifestFindingsOfTheFaultyFixtures) {
  {
    SCOPED_TRACE("dangerous-permissions");
    auto checker = checkerOf("dangerous-permissions");
    const CheckResult e6 = catalogue("E6", "Dangerous permissions are being overused");
    expectOutcome(checker.CheckDangerousPermissions(e6, {"sdk", "xiaomi"}), e6, false,
                  "Dangerous permissions are being overused\nandroid.permission.WRITE_SETTINGS\n"
                  "android.permission.RECEIVE_BOOT_COMPLETED");
    // The same manifest passes once the distro includes a long-tail domain.
    expectOutcome(checker.CheckDangerousPermissions(e6, {"sdk", "4399"}), e6, true);
    bool storage = false;
    for (const auto& p : checker.manifest().Permissions) {
      // The flag follows the last entry of that name, so a later duplicate without the limit would
      // fail the test.
      if (p.Name == "android.permission.WRITE_EXTERNAL_STORAGE") storage = p.MaxSdkVersion == 28;
    }
    EXPECT_TRUE(storage);
  }
  {
    SCOPED_TRACE("query-packages");
    auto checker = checkerOf("query-packages");
    const std::pair<std::string, VisibilityCheck> checks[] = {
        {"E7", &CheckerManifestProcesser::CheckWeChatVisibility},
        {"E8", &CheckerManifestProcesser::CheckXHSVisibility},
        {"E9", &CheckerManifestProcesser::CheckWeiboVisibility},
        {"E10", &CheckerManifestProcesser::CheckQQVisibility},
        {"E11", &CheckerManifestProcesser::CheckDouyinVisibility},
        {"E12", &CheckerManifestProcesser::CheckAlipayVisibility},
    };
    for (const auto& [id, check] : checks) {
      SCOPED_TRACE(id);
      // This fixture queries every package except the second of E9's, the same as the hand-built
      // manifest above.
      expectOutcome((checker.*check)(catalogue(id, "m")), catalogue(id, "m"), id != "E9");
    }
  }
  {
    SCOPED_TRACE("channel-xiaomi-bare-ids");
    auto checker = checkerOf("channel-xiaomi-bare-ids");
    // The fixture's Xiaomi meta-data hold bare ids, which fail the "mi_" rule.
    expectOutcome(checker.CheckXiaomiChannelConfig(catalogue("E15", "m"), parametersOf("channel-xiaomi-bare-ids")),
                  catalogue("E15", "m"), false);
  }
  {
    SCOPED_TRACE("channel-yingyongbao-unexported");
    auto checker = checkerOf("channel-yingyongbao-unexported");
    const Parameters parameters = parametersOf("channel-yingyongbao-unexported");
    expectOutcome(checker.CheckYingyongbaoChannelConfig(catalogue("E17", "m"), parameters), catalogue("E17", "m"),
                  false);
    // The WeChat entry activity alone is in order; the unexported AuthActivity is what fails.
    EXPECT_TRUE(checkActivityDataScheme(checker.manifest().Activities,
                                        "com.tencent.ysdk.module.user.impl.wx.YSDKWXEntryActivity",
                                        parameters.at("yingyongbao_wx_app_id")));
    EXPECT_FALSE(checkActivityDataScheme(checker.manifest().Activities, "com.tencent.tauth.AuthActivity",
                                         "tencent" + parameters.at("yingyongbao_qq_app_id")));
  }
}

}  // namespace
}  // namespace velto::android::checker::manifest
