/*
 * Exercises the manifest stage of the packer against a scratch export folder: detection of the
 * engine library module and its ExportLayout, validation by GetManifestComponentsByLibrary, the
 * launcher superclass from GetGameActivityTemplate, and the edits NewAndroidManifest writes back
 * to AndroidManifest.xml. ManifestTest::runSetup calls these three in the packer's order.
 * RepeatedSetupTest adds the domains' splash steps to show that a second run, or another distro's
 * run, leaves one copy of each addition. Other cases fix the exact written text, the progress
 * lines on stdout, the error messages, the untouched file after a failed read or write, and the
 * EULA, app link, network security and splash edits.
 */
#include "core/android/packer/manifest/manifest.hpp"

#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "support/scoped.hpp"
#include "support/temp_dir.hpp"
#include "support/text.hpp"

namespace velto::android::packer::manifest {
namespace {

using testing::FileSizeLimit;
using testing::manifestFixture;

using Parameters = std::map<std::string, std::string>;
using Domains = std::vector<std::string>;

// The path is relative to the scratch folder; the fixture's layout uses unityLibrary, so every
// test writes and reads the manifest here.
constexpr const char* kManifest = "unityLibrary/src/main/AndroidManifest.xml";
// These are the class names setup produces: kMain is the new name of the Unity player activity,
// kEula is the inserted EULA activity, and kSplash and kQuickSplash are the activities the two
// splash steps add.
constexpr const char* kSplash = "com.ostrel.sdk.api.VeltoSDKSplashActivity";
constexpr const char* kQuickSplash = "com.ostrel.sdk.quicksdk.VeltoSDKQuickSDKSplashActivity";
constexpr const char* kEula = "com.ostrel.sdk.api.EulaActivity";
constexpr const char* kMain = "com.ostrel.sdk.VeltoSDKMainActivity";

// Counts non-overlapping matches, because each search resumes past the end of the last one;
// count("aaa", "aa") is 1.
size_t count(const std::string& text, const std::string& needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
  return n;
}

// A small Unity-style manifest: `applicationAttrs` go on <application>, `before` and `after` are
// elements placed around the Unity player activity.
std::string unityManifest(const std::string& applicationAttrs = "", const std::string& before = "",
                          const std::string& after = "",
                          const std::string& manifestAttrs = R"( xmlns:tools="http://schemas.android.com/tools")") {
  // The tools namespace is declared by default. The launcher filter lists its category before its
  // action, and the activity carries the marker meta-data with value "true" and sensorLandscape,
  // which validation and setup read.
  return R"(<?xml version="1.0" encoding="utf-8"?>
<manifest xmlns:android="http://schemas.android.com/apk/res/android")" +
         manifestAttrs + R"(>
  <application)" +
         applicationAttrs + R"(>)" + before + R"(
    <activity android:name="com.unity3d.player.UnityPlayerActivity" android:screenOrientation="sensorLandscape" android:exported="true">
      <intent-filter>
        <category android:name="android.intent.category.LAUNCHER" />
        <action android:name="android.intent.action.MAIN" />
      </intent-filter>
      <meta-data android:name="unityplayer.UnityActivity" android:value="true" />
    </activity>)" +
         after +
         R"(
  </application>
</manifest>
)";
}

// `text` with the Unity player activity's class name replaced by `name`.
std::string renamed(std::string text, const std::string& name) {
  // Only the first occurrence is replaced; in unityManifest that is the activity's android:name,
  // since no other text names the class.
  const std::string unity = "com.unity3d.player.UnityPlayerActivity";
  return text.replace(text.find(unity), unity.size(), name);
}

// The intent filters of one activity in a written manifest, each as "<first action>" followed, when the
// filter has data, by " <scheme>[://<host><path>]" and " verified" for android:autoVerify="true".
std::vector<std::string> intentFilters(const std::string& text, const std::string& activityName) {
  // The written text must still parse; if it does not, the empty document yields no activities, so
  // the caller's comparison fails as well.
  pugi::xml_document doc;
  EXPECT_TRUE(doc.load_string(text.c_str())) << text;
  std::vector<std::string> out;
  for (pugi::xml_node activity : doc.child("manifest").child("application").children("activity")) {
    // The name must match exactly, so a renamed activity is found under its new name, such as
    // kMain.
    if (activityName != activity.attribute("android:name").value()) continue;
    for (pugi::xml_node filter : activity.children("intent-filter")) {
      // Only the first action names a filter and categories are ignored, so filters that differ
      // only in category give the same line.
      std::string line = filter.child("action").attribute("android:name").value();
      if (pugi::xml_node data = filter.child("data")) {
        // A data element without a host gives just the scheme, as in "android.intent.action.VIEW
        // ostrel1". A missing android:path reads as empty, so a host-only link ends after the
        // host.
        line += std::string(" ") + data.attribute("android:scheme").value();
        if (data.attribute("android:host")) {
          line += std::string("://") + data.attribute("android:host").value() + data.attribute("android:path").value();
        }
      }
      // Only the literal value "true" counts as verified.
      if (std::string(filter.attribute("android:autoVerify").value()) == "true") line += " verified";
      out.push_back(line);
    }
  }
  return out;
}

// The list is copied and sorted, so filter lists compare without regard to the order setup placed
// them in.
std::vector<std::string> sorted(std::vector<std::string> items) {
  std::sort(items.begin(), items.end());
  return items;
}

// The android:name of every activity, in document order.
std::vector<std::string> activities(const std::string& text) {
  pugi::xml_document doc;
  EXPECT_TRUE(doc.load_string(text.c_str())) << text;
  std::vector<std::string> out;
  for (pugi::xml_node activity : doc.child("manifest").child("application").children("activity")) {
    out.emplace_back(activity.attribute("android:name").value());
  }
  return out;
}

// Each test gets a fresh scratch folder, so manifests written by one case never reach another
// test.
class ManifestTest : public ::testing::Test {
 protected:
  std::string library() const { return dir_ / "unityLibrary"; }
  // The layout is built on each call for a unityLibrary export rooted at the scratch folder, so
  // every function under test reads and writes only inside it.
  ExportLayout layout() const { return ExportLayout(UnityLibrary, dir_.path()); }
  void install(const std::string& text) const { dir_.write(kManifest, text); }
  std::string written() const { return dir_.read(kManifest); }

  // One distro's manifest work in the packer's order: orientation, launcher superclass, manifest edits.
  base::Result<AndroidManifest> runSetup(const std::string& gameId, const Parameters& parameters,
                                         const Domains& domains = {"sdk"}) const {
    // Validation comes first: a read or structural error stops the setup before anything is
    // written, and the components themselves are not used here.
    auto components = GetManifestComponentsByLibrary(layout());
    if (!components) return base::fail(components.error());
    // This may write the ostrel.game.custom.Activity meta-data. It has to run before
    // NewAndroidManifest renames the game's activity, because a later setup with the renamed
    // activity and no record falls back to the Unity default.
    auto superclass = GetGameActivityTemplate(layout(), domains);
    if (!superclass) return base::fail(superclass.error());
    // The four trailing arguments are the package name, keystore, alias and password, which
    // FirstSetupOfAUnityExportWritesTheEditedManifest reads back.
    return NewAndroidManifest(layout(), gameId, parameters, domains, "com.example.game", "game.keystore", "game",
                              "secret");
  }

  velto::testing::ScratchDir dir_;
};

// ---- Engine library module ----

TEST(EngineLibraryTest, DetectsTheExportedModuleInTheProjectRoot) {
  const std::string warning =
      "Warning: Could not find either unityLibrary or tuanjieLibrary, using default unityLibrary\n";
  // A trailing slash creates a folder, otherwise an empty file. A file counts like a folder,
  // unityLibrary wins when both exist, and when neither exists a warning is printed and
  // unityLibrary is used.
  struct Case {
    std::vector<std::string> present;  // a trailing "/" makes a folder, else a file
    std::string expected;
    std::string printed;
  } cases[] = {
      {{"unityLibrary/"}, "unityLibrary", ""},
      {{"tuanjieLibrary/"}, "tuanjieLibrary", ""},
      {{"tuanjieLibrary/", "unityLibrary/"}, "unityLibrary", ""},
      {{"unityLibrary"}, "unityLibrary", ""},
      {{"tuanjieLibrary"}, "tuanjieLibrary", ""},
      {{"launcher/"}, "unityLibrary", warning},
  };
  for (const auto& c : cases) {
    velto::testing::ScratchDir dir;
    for (const auto& p : c.present) {
      if (p.ends_with('/')) {
        std::filesystem::create_directories(dir / p);
      } else {
        dir.write(p, "");
      }
    }
    ::testing::internal::CaptureStdout();
    // Output is captured around the call so each case checks that only the fallback case prints
    // the warning.
    EngineLibraryType got = detectEngineLibraryType(dir.path());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.printed) << c.present[0];
    EXPECT_EQ(got, c.expected) << c.present[0];
  }
}

TEST(EngineLibraryTest, ApplicationClassIsGeneratedInsideTheEngineLibrary) {
  // Without a root the path is relative, and it sits inside whichever engine library the layout
  // names.
  EXPECT_EQ(ExportLayout(TuanjieLibrary).ApplicationJavaPath,
            "tuanjieLibrary/src/main/java/com/ostrel/sdk/VeltoSDKApplication.java");
  EXPECT_EQ(ExportLayout(UnityLibrary).ApplicationJavaPath,
            "unityLibrary/src/main/java/com/ostrel/sdk/VeltoSDKApplication.java");
}

TEST(EngineLibraryTest, TheLayoutOfAnExportElsewhereNeedsNoWorkingDirectory) {
  velto::testing::ScratchDir dir;
  std::filesystem::create_directories(dir / "tuanjieLibrary");
  ::testing::internal::CaptureStdout();
  // Detection under a given root prints nothing when tuanjieLibrary exists, and every derived path
  // is rooted at that folder rather than at the working directory.
  ExportLayout layout = DetectExportLayout(dir.path());
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(layout.EngineLibrary, "tuanjieLibrary");
  EXPECT_EQ(layout.ManifestPath, dir / "tuanjieLibrary/src/main/AndroidManifest.xml");
  EXPECT_EQ(layout.LauncherActivityPath, dir / "tuanjieLibrary/src/main/java/com/ostrel/sdk/VeltoSDKMainActivity.java");
  // path() joins a relative name onto the export root.
  EXPECT_EQ(layout.path("VeltoSDK"), dir / "VeltoSDK");
  // The working directory's layout names the user's relative paths.
  EXPECT_EQ(ExportLayout().ManifestPath, "unityLibrary/src/main/AndroidManifest.xml");
}

// ---- Whole written files ----

TEST_F(ManifestTest, FirstSetupOfAUnityExportWritesTheEditedManifest) {
  install(manifestFixture("unity_library.xml"));
  ::testing::internal::CaptureStdout();
  // Only a universal link is given, so there is no EULA or splash. The renamed main activity keeps
  // the launcher, and gains a MAIN_ACTIVITY filter, a verified https filter for the link and an
  // ostrel<gameId> scheme filter.
  auto manifest = runSetup("1234", {{"game_universal_link", "https://game.example.com/open"}});
  std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(manifest) << manifest.error().message();
  // The orientation is taken from the Unity player activity before the rename and kept on the
  // result.
  EXPECT_EQ(manifest->ScreenOrientation, "sensorLandscape");
  EXPECT_EQ(manifest->filepath(), library() + "/src/main/AndroidManifest.xml");
  EXPECT_EQ(manifest->packageName(), "com.example.game");
  EXPECT_EQ(manifest->Keystore, "game.keystore");
  EXPECT_EQ(manifest->KeystoreAlias, "game");
  EXPECT_EQ(manifest->KeystorePassword, "secret");
  // Unity's comment and meta-data are kept, tools:replace joins the new networkSecurityConfig on
  // <application>, and the game's original class is recorded after the activity so later runs can
  // extend it.
  EXPECT_EQ(written(), R"(<?xml version="1.0" encoding="utf-8"?>
<manifest xmlns:android="http://schemas.android.com/apk/res/android" xmlns:tools="http://schemas.android.com/tools">
  <uses-permission android:name="android.permission.INTERNET"/>
  <uses-feature android:glEsVersion="0x00030000"/>
  <uses-feature android:name="android.hardware.touchscreen" android:required="false"/>
  <application android:extractNativeLibs="true" android:networkSecurityConfig="@xml/veltosdk_network_security_config" tools:replace="android:networkSecurityConfig">
    <!-- GENERATED BY UNITY. REMOVE THIS COMMENT TO PREVENT OVERWRITING WHEN EXPORTING AGAIN -->
    <meta-data android:name="unity.splash-mode" android:value="0"/>
    <meta-data android:name="unity.splash-enable" android:value="True"/>
    <activity android:name="com.ostrel.sdk.VeltoSDKMainActivity" android:theme="@style/UnityThemeSelector" android:screenOrientation="sensorLandscape" android:launchMode="singleTask" android:configChanges="mcc|mnc|locale|touchscreen|keyboard|keyboardHidden|navigation|orientation|screenLayout|uiMode|screenSize|smallestScreenSize|fontScale|layoutDirection|density" android:hardwareAccelerated="false" android:exported="true">
      <intent-filter>
        <category android:name="android.intent.category.LAUNCHER"/>
        <action android:name="android.intent.action.MAIN"/>
      </intent-filter>
      <meta-data android:name="unityplayer.UnityActivity" android:value="true"/>
      <meta-data android:name="android.notch_support" android:value="true"/>
      <intent-filter>
        <action android:name="velto.game.MAIN_ACTIVITY"/>
        <category android:name="android.intent.category.DEFAULT"/>
      </intent-filter>
      <intent-filter android:autoVerify="true">
        <action android:name="android.intent.action.VIEW"/>
        <category android:name="android.intent.category.DEFAULT"/>
        <category android:name="android.intent.category.BROWSABLE"/>
        <data android:scheme="https" android:host="game.example.com" android:path="/open"/>
      </intent-filter>
      <intent-filter>
        <action android:name="android.intent.action.VIEW"/>
        <category android:name="android.intent.category.DEFAULT"/>
        <category android:name="android.intent.category.BROWSABLE"/>
        <data android:scheme="ostrel1234"/>
      </intent-filter>
    </activity>
    <meta-data android:name="ostrel.game.custom.Activity" android:value="com.unity3d.player.UnityPlayerActivity"/>
  </application>
</manifest>
)");
  // One progress line is printed per edit, in the order they happen: the meta-data record from
  // GetGameActivityTemplate, then the rename, the network config, the app link and the scheme.
  EXPECT_EQ(out,
            "finish to add custom game activity meta-data: com.unity3d.player.UnityPlayerActivity\n"
            "finish to restore main activity to com.ostrel.sdk.VeltoSDKMainActivity \n"
            "finish to add android:networkSecurityConfig=@xml/veltosdk_network_security_config (with tools:replace)\n"
            "finish to added App Link for: https://game.example.com/open\n"
            "finish to add game scheme: ostrel1234\n");
}

TEST_F(ManifestTest, EulaSetupOfATuanjieExportMovesTheLauncherToTheEula) {
  install(manifestFixture("tuanjie_library.xml"));
  ::testing::internal::CaptureStdout();
  // With EULA content set, the launcher filter, the verified link and the scheme filter move to a
  // new EulaActivity at the end. It copies the main activity's userPortrait orientation and names
  // the renamed main activity in intent_activity_class, and the game's own examplegame filter
  // stays on the main activity.
  auto manifest =
      runSetup("1234", {{"game_eula_content", "Terms"}, {"game_universal_link", "https://play.example.com/tuanjie"}});
  std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(manifest) << manifest.error().message();
  EXPECT_EQ(written(), R"(<?xml version="1.0" encoding="utf-8"?>
<!-- Exported by Tuanjie -->
<manifest xmlns:android="http://schemas.android.com/apk/res/android" package="com.unity3d.player" xmlns:tools="http://schemas.android.com/tools">
  <uses-permission android:name="android.permission.INTERNET"/>
  <application android:allowBackup="false" android:label="@string/app_name" android:networkSecurityConfig="@xml/veltosdk_network_security_config" tools:replace="android:networkSecurityConfig">
    <activity android:name="com.ostrel.sdk.VeltoSDKMainActivity" android:screenOrientation="userPortrait" android:launchMode="singleTask" android:exported="true">
      <intent-filter>
        <action android:name="android.intent.action.VIEW"/>
        <category android:name="android.intent.category.DEFAULT"/>
        <data android:scheme="examplegame"/>
      </intent-filter>
      <meta-data android:name="unityplayer.UnityActivity" android:value="true"/>
      <intent-filter>
        <action android:name="velto.game.MAIN_ACTIVITY"/>
        <category android:name="android.intent.category.DEFAULT"/>
      </intent-filter>
    </activity>
    <activity android:name="com.example.game.SettingsActivity" android:exported="false"/>
    <meta-data android:name="ostrel.game.custom.Activity" android:value="com.example.game.GameActivity"/>
    <activity android:name="com.ostrel.sdk.api.EulaActivity" android:exported="true" android:screenOrientation="userPortrait" android:theme="@style/Theme.VeltoSDK.Normal" android:launchMode="singleTask">
      <intent-filter>
        <action android:name="android.intent.action.MAIN"/>
        <category android:name="android.intent.category.LAUNCHER"/>
      </intent-filter>
      <meta-data android:name="intent_activity_class" android:value="com.ostrel.sdk.VeltoSDKMainActivity"/>
      <intent-filter android:autoVerify="true">
        <action android:name="android.intent.action.VIEW"/>
        <category android:name="android.intent.category.DEFAULT"/>
        <category android:name="android.intent.category.BROWSABLE"/>
        <data android:scheme="https" android:host="play.example.com" android:path="/tuanjie"/>
      </intent-filter>
      <intent-filter>
        <action android:name="android.intent.action.VIEW"/>
        <category android:name="android.intent.category.DEFAULT"/>
        <category android:name="android.intent.category.BROWSABLE"/>
        <data android:scheme="ostrel1234"/>
      </intent-filter>
    </activity>
  </application>
</manifest>
)");
  EXPECT_NE(out.find("finish to switch main activity to com.ostrel.sdk.api.EulaActivity \n"), std::string::npos) << out;
}

TEST_F(ManifestTest, KeepsDeclarationCommentsAndTextAndEscapesSpecialCharacters) {
  // The declared encoding is not honoured: the bytes are read and written as UTF-8.
  install(R"(<?xml version='1.0' encoding='GBK' standalone="no" ?>
<?app-build stamp="7"?>
<manifest xmlns:android="http://schemas.android.com/apk/res/android" xmlns:tools="http://schemas.android.com/tools"><!--
  multi-line comment
-->
<application android:label="Tom &amp; Jerry&apos;s &lt;Game&gt; &quot;游戏&quot;" android:icon="@mipmap/app_icon"><meta-data android:name="note">a &amp; b &gt; c</meta-data><meta-data android:name="raw"><![CDATA[<keep & as is>]]></meta-data><activity android:name="com.unity3d.player.UnityPlayerActivity" android:screenOrientation="portrait"><intent-filter><action android:name="android.intent.action.MAIN"/><category android:name="android.intent.category.LAUNCHER"/></intent-filter><meta-data android:name="unityplayer.UnityActivity" android:value="true"/></activity>
</application>
</manifest>)");
  // Game id 9 gives the scheme ostrel9; with no parameters, no app link filter is added.
  auto manifest = runSetup("9", {});
  ASSERT_TRUE(manifest) << manifest.error().message();
  // The declaration, the processing instruction, entity escapes, the quoted non-ASCII text and the
  // CDATA section come back as read; only the layout is re-indented.
  EXPECT_EQ(written(), R"(<?xml version='1.0' encoding='GBK' standalone="no" ?>
<?app-build stamp="7"?>
<manifest xmlns:android="http://schemas.android.com/apk/res/android" xmlns:tools="http://schemas.android.com/tools">
  <!--
  multi-line comment
-->
  <application android:label="Tom &amp; Jerry&apos;s &lt;Game&gt; &quot;游戏&quot;" android:icon="@mipmap/app_icon" android:networkSecurityConfig="@xml/veltosdk_network_security_config" tools:replace="android:networkSecurityConfig">
    <meta-data android:name="note">a &amp; b &gt; c</meta-data>
    <meta-data android:name="raw"><![CDATA[<keep & as is>]]></meta-data>
    <activity android:name="com.ostrel.sdk.VeltoSDKMainActivity" android:screenOrientation="portrait">
      <intent-filter>
        <action android:name="android.intent.action.MAIN"/>
        <category android:name="android.intent.category.LAUNCHER"/>
      </intent-filter>
      <meta-data android:name="unityplayer.UnityActivity" android:value="true"/>
      <intent-filter>
        <action android:name="velto.game.MAIN_ACTIVITY"/>
        <category android:name="android.intent.category.DEFAULT"/>
      </intent-filter>
      <intent-filter>
        <action android:name="android.intent.action.VIEW"/>
        <category android:name="android.intent.category.DEFAULT"/>
        <category android:name="android.intent.category.BROWSABLE"/>
        <data android:scheme="ostrel9"/>
      </intent-filter>
    </activity>
    <meta-data android:name="ostrel.game.custom.Activity" android:value="com.unity3d.player.UnityPlayerActivity"/>
  </application>
</manifest>
)");
}

// ---- Repeated setups ----

enum class Step { None, Splash, LauncherSplash };

// This is one distro's setup: its parameters, its domains and the splash step its domains run on
// the manifest afterwards.
struct Distro {
  std::string name;
  Parameters parameters;
  Domains domains;
  Step step = Step::None;
};

// Distros of one game: the game id and the universal link are the same for all of them (a changed link
// or game id leaves the old filter behind, see ChangedLinkOrGameIdLeavesTheOldFilterBehind).
const std::pair<const std::string, std::string> kLink{"game_universal_link", "https://game.example.com/open"};
const std::pair<const std::string, std::string> kEulaText{"game_eula_content", "Terms"};
// The five distros cover no EULA, EULA, a splash without EULA, a splash behind the EULA and a
// launcher splash. kQuickSdk carries EULA text, but its quicksdk domain skips the EULA, which
// LauncherSplashConflictsWithTheEula requires.
const Distro kPlain{"plain", {kLink}, {"sdk"}};
const Distro kEulaDistro{"eula", {kEulaText, kLink}, {"sdk"}};
const Distro k4399{"4399 splash", {kLink}, {"sdk", "4399"}, Step::Splash};
const Distro kMumuWithEula{"mumu splash after eula", {kEulaText, kLink}, {"sdk", "mumu"}, Step::Splash};
const Distro kQuickSdk{"quicksdk launcher splash", {kEulaText, kLink}, {"sdk", "quicksdk"}, Step::LauncherSplash};

class RepeatedSetupTest : public ManifestTest {
 protected:
  // Sets the project up for `d` as the packer does, its domain step included (progress output dropped).
  void runDistro(const Distro& d) {
    ::testing::internal::CaptureStdout();
    // Every distro uses game id 1234, so the scheme filter is always ostrel1234 and
    // expectOneCopyOfEachAddition can count it.
    auto manifest = runSetup("1234", d.parameters, d.domains);
    base::Status stepped;
    // A splash step runs only after a successful setup, on the manifest it returned, so a failed
    // setup reports its own error instead.
    if (manifest && d.step == Step::Splash) stepped = manifest->InsertSplashActivity(kSplash);
    if (manifest && d.step == Step::LauncherSplash) stepped = manifest->InsertLauncherSplashActivity(kQuickSplash);
    ::testing::internal::GetCapturedStdout();
    // Stdout is released before these assertions, so an early return from a failed ASSERT cannot
    // leave the capture running into the next run.
    ASSERT_TRUE(manifest) << d.name << ": " << manifest.error().message();
    ASSERT_TRUE(stepped) << d.name << ": " << stepped.error().message();
  }

  // Every addition of the tool appears once, or at most once where the distro decides.
  void expectOneCopyOfEachAddition(const std::string& context) {
    std::string text = written();
    // At most one MAIN action is allowed, because a plain splash removes it from the main activity
    // altogether while the other distros keep exactly one launcher.
    EXPECT_LE(count(text, "\"android.intent.action.MAIN\""), 1u) << context << "\n" << text;
    // Additions that every distro makes must appear exactly once; the EULA activity and the splash
    // filter appear only for distros that add them, hence the upper bounds.
    EXPECT_EQ(count(text, "velto.game.MAIN_ACTIVITY"), 1u) << context << "\n" << text;
    EXPECT_EQ(count(text, "ostrel.game.custom.Activity"), 1u) << context << "\n" << text;
    EXPECT_EQ(count(text, "android:networkSecurityConfig="), 1u) << context << "\n" << text;
    EXPECT_EQ(count(text, "xmlns:tools="), 1u) << context << "\n" << text;
    EXPECT_EQ(count(text, "tools:replace=\"android:networkSecurityConfig\""), 1u) << context << "\n" << text;
    EXPECT_EQ(count(text, "\"ostrel1234\""), 1u) << context << "\n" << text;
    EXPECT_EQ(count(text, "android:autoVerify"), 1u) << context << "\n" << text;
    EXPECT_LE(count(text, kEula), 1u) << context << "\n" << text;
    EXPECT_LE(count(text, "velto.SPLASH_ACTIVITY"), 1u) << context << "\n" << text;
  }
};

TEST_F(RepeatedSetupTest, SameDistroAgainLeavesTheFileAsTheLastRunLeftIt) {
  for (const Distro& d : {kPlain, kEulaDistro, k4399, kMumuWithEula, kQuickSdk}) {
    // Tuanjie's launcher filter is written like the one setup re-creates, so even the first run is
    // reproduced byte for byte.
    install(manifestFixture("tuanjie_library.xml"));
    // The first run on the tuanjieLibrary fixture already gives the final text, so a second run
    // must leave it byte for byte.
    runDistro(d);
    std::string first = written();
    runDistro(d);
    EXPECT_EQ(written(), first) << d.name;
    expectOneCopyOfEachAddition(d.name);

    // Unity lists the launcher's category before its action; once setup has moved that filter away and
    // re-created it, the file stays as it is.
    install(manifestFixture("unity_library.xml"));
    // Two runs bring the Unity fixture to its settled text, and a third must match it exactly.
    runDistro(d);
    runDistro(d);
    std::string second = written();
    runDistro(d);
    EXPECT_EQ(written(), second) << d.name;
    expectOneCopyOfEachAddition(d.name);
  }
}

TEST_F(RepeatedSetupTest, AnotherDistroReplacesWhatTheFirstOneAdded) {
  const std::vector<Distro> all = {kPlain, kEulaDistro, k4399, kMumuWithEula, kQuickSdk};
  for (const Distro& a : all) {
    for (const Distro& b : all) {
      // B after A ends like B alone, except that a launcher filter A moved away comes back at the end of
      // the Unity player activity.
      install(manifestFixture("tuanjie_library.xml"));
      runDistro(b);
      // B run alone on a fresh fixture is the reference that A followed by B is compared against.
      std::string expected = written();
      install(manifestFixture("tuanjie_library.xml"));
      runDistro(a);
      runDistro(b);
      std::string context = a.name + " then " + b.name;
      // The activity order must match exactly. Filters are compared as sorted lists, because a
      // launcher filter that A moved away and B brought back sits at the end of the activity.
      EXPECT_EQ(activities(written()), activities(expected)) << context;
      for (const auto& activity : activities(expected)) {
        EXPECT_EQ(sorted(intentFilters(written(), activity)), sorted(intentFilters(expected, activity)))
            << context << ": " << activity << "\n"
            << written();
      }
      expectOneCopyOfEachAddition(context);
    }
  }
}

TEST_F(RepeatedSetupTest, ChangedLinkOrGameIdLeavesTheOldFilterBehind) {
  install(unityManifest());
  ASSERT_TRUE(runSetup("1", {{"game_universal_link", "https://old.example.com/a"}}));
  ASSERT_TRUE(runSetup("2", {{"game_universal_link", "https://new.example.com/b"}}));
  // The filters for the earlier link and id stay in place, and the new pair is appended after
  // them; the second run removes neither old filter.
  EXPECT_EQ(
      intentFilters(written(), kMain),
      (std::vector<std::string>{
          "android.intent.action.MAIN", "velto.game.MAIN_ACTIVITY",
          "android.intent.action.VIEW https://old.example.com/a verified", "android.intent.action.VIEW ostrel1",
          "android.intent.action.VIEW https://new.example.com/b verified", "android.intent.action.VIEW ostrel2"}));
}

TEST_F(RepeatedSetupTest, RestoreRemovesOnlyTheToolsOwnDeepLinks) {
  // The game's own filters: same host without verification, another scheme, no data at all.
  std::string text = unityManifest();
  // The game's own filters are inserted before the marker meta-data, so they sit inside the Unity
  // player activity ahead of anything setup adds.
  text.insert(text.find("      <meta-data android:name=\"unityplayer"), R"(      <intent-filter>
        <action android:name="android.intent.action.VIEW" />
        <data android:scheme="https" android:host="game.example.com" android:path="/open" />
      </intent-filter>
      <intent-filter>
        <action android:name="android.intent.action.VIEW" />
        <data android:scheme="mygame" />
      </intent-filter>
      <intent-filter>
        <action android:name="android.intent.action.VIEW" />
      </intent-filter>
)");
  install(text);
  const Parameters link = {{"game_universal_link", "https://game.example.com/open"}};
  ASSERT_TRUE(runSetup("1234", link));
  ::testing::internal::CaptureStdout();
  // The first run added the tool's filters; the second must remove and re-add only those, which
  // the captured output shows as exactly two removals.
  ASSERT_TRUE(runSetup("1234", link));
  std::string out = ::testing::internal::GetCapturedStdout();
  // The game's unverified https filter for the same host, its mygame filter and its data-less
  // filter keep their places. Only the verified https filter and the ostrel1234 filter are
  // re-added, after MAIN_ACTIVITY, which is not duplicated.
  EXPECT_EQ(intentFilters(written(), kMain),
            (std::vector<std::string>{
                "android.intent.action.MAIN", "android.intent.action.VIEW https://game.example.com/open",
                "android.intent.action.VIEW mygame", "android.intent.action.VIEW", "velto.game.MAIN_ACTIVITY",
                "android.intent.action.VIEW https://game.example.com/open verified",
                "android.intent.action.VIEW ostrel1234"}));
  EXPECT_NE(out.find("remove deep link intent-filter (scheme=https) for com.ostrel.sdk.VeltoSDKMainActivity\n"
                     "remove deep link intent-filter (scheme=ostrel1234) for com.ostrel.sdk.VeltoSDKMainActivity\n"),
            std::string::npos)
      << out;
}

// ---- The launcher activity's superclass ----

TEST_F(ManifestTest, GameActivityTemplateFollowsTheGamesOwnActivity) {
  // This meta-data line names a game class different from the manifest's activity, for the
  // stale-record and later-setup cases.
  const std::string customMeta =
      "\n    <meta-data android:name=\"ostrel.game.custom.Activity\" android:value=\"com.example.game.GameActivity\"/>";
  struct Case {
    std::string name;
    std::string manifest;
    Domains domains;
    templates::ActivityConfig expected;
    std::string printed;
    std::string recorded;  // value of the meta-data afterwards; empty: none
  } cases[] = {
      {"first setup of a plain Unity export",
       unityManifest(),
       {"sdk"},
       {"UnityPlayerActivity", "com.unity3d.player.UnityPlayerActivity", true},
       "finish to add custom game activity meta-data: com.unity3d.player.UnityPlayerActivity\n",
       "com.unity3d.player.UnityPlayerActivity"},
      {"huya keeps the back key",
       unityManifest(),
       {"sdk", "huya"},
       {"UnityPlayerActivity", "com.unity3d.player.UnityPlayerActivity", false},
       "finish to add custom game activity meta-data: com.unity3d.player.UnityPlayerActivity\n",
       "com.unity3d.player.UnityPlayerActivity"},
      {"game activity of its own",
       renamed(unityManifest(), "com.example.game.GameActivity"),
       {"sdk"},
       {"GameActivity", "com.example.game.GameActivity", true},
       "finish to add custom game activity meta-data: com.example.game.GameActivity\n",
       "com.example.game.GameActivity"},
      {"stale record is updated",
       unityManifest("", customMeta),
       {"sdk"},
       {"UnityPlayerActivity", "com.unity3d.player.UnityPlayerActivity", true},
       "finish to update custom game activity meta-data: com.unity3d.player.UnityPlayerActivity\n",
       "com.unity3d.player.UnityPlayerActivity"},
      {"later setup reads the record",
       renamed(unityManifest("", customMeta), kMain),
       {"sdk", "huya"},
       {"GameActivity", "com.example.game.GameActivity", false},
       "",
       "com.example.game.GameActivity"},
      {"later setup without a record falls back to Unity",
       renamed(unityManifest(), kMain),
       {"sdk"},
       templates::DefaultUnityActivityConfig,
       "",
       ""},
  };
  for (const auto& c : cases) {
    install(c.manifest);
    ::testing::internal::CaptureStdout();
    // On a first setup, the class is read from the activity that carries the Unity marker and
    // recorded, with an "add" or "update" line. Once that activity is renamed to kMain, the record
    // is read silently, and without a record the Unity default is used. The third config field is
    // false only when the `huya` domain is present.
    auto got = GetGameActivityTemplate(layout(), c.domains);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.printed) << c.name;
    ASSERT_TRUE(got) << c.name << ": " << got.error().message();
    EXPECT_FALSE(got->ReadError) << c.name;
    EXPECT_EQ(got->Config, c.expected) << c.name;
    std::string text = written();
    // There must be exactly one record when one is expected, so an update rewrites the value in
    // place instead of adding a second element.
    EXPECT_EQ(count(text, "ostrel.game.custom.Activity"), c.recorded.empty() ? 0u : 1u) << c.name << "\n" << text;
    if (!c.recorded.empty()) {
      EXPECT_NE(
          text.find("<meta-data android:name=\"ostrel.game.custom.Activity\" android:value=\"" + c.recorded + "\"/>"),
          std::string::npos)
          << c.name << "\n"
          << text;
    }
  }
}

TEST_F(ManifestTest, SecondSetupStillExtendsTheGamesOwnActivity) {
  install(manifestFixture("tuanjie_library.xml"));
  // Setup renames the fixture's GameActivity, so the second call can only learn that class from
  // the recorded meta-data.
  ASSERT_TRUE(runSetup("1", {}));
  auto again = GetGameActivityTemplate(layout(), {"sdk"});
  ASSERT_TRUE(again);
  EXPECT_EQ(again->Config, (templates::ActivityConfig{"GameActivity", "com.example.game.GameActivity", true}));
}

// ---- Errors ----

TEST_F(ManifestTest, MissingModuleOrManifestIsAReadError) {
  // No engine library folder at all.
  auto components = GetManifestComponentsByLibrary(layout());
  ASSERT_FALSE(components);
  EXPECT_EQ(components.error().message(), "failed to read AndroidManifest.xml: open " + library() +
                                              "/src/main/AndroidManifest.xml: no such file or directory");
  // The error keeps the NotExist kind under the "failed to read" context, so a missing manifest
  // stays distinguishable from a broken one.
  EXPECT_TRUE(components.error().is(base::ErrorKind::NotExist));

  // The launcher superclass falls back to Unity's, keeping the domains' back-press setting.
  auto superclass = GetGameActivityTemplate(layout(), {"huya"});
  ASSERT_TRUE(superclass);
  // The call itself succeeds with the Unity default, carrying the read error alongside it with the
  // same message as the components error.
  ASSERT_TRUE(superclass->ReadError);
  EXPECT_EQ(superclass->ReadError->message(), components.error().message());
  EXPECT_EQ(superclass->Config,
            (templates::ActivityConfig{"UnityPlayerActivity", "com.unity3d.player.UnityPlayerActivity", false}));

  // NewAndroidManifest reports the bare open error, without the "failed to read
  // AndroidManifest.xml" prefix that GetManifestComponentsByLibrary adds.
  auto manifest = NewAndroidManifest(layout(), "1", {}, {}, "com.example.game", "", "", "");
  ASSERT_FALSE(manifest);
  EXPECT_EQ(manifest.error().message(),
            "open " + library() + "/src/main/AndroidManifest.xml: no such file or directory");
  // Nothing is created: the library folder still does not exist after the failed calls.
  EXPECT_FALSE(std::filesystem::exists(library()));
}

TEST_F(ManifestTest, StructuralErrorsStopBeforeAnythingIsWritten) {
  const std::string unity = unityManifest();
  // Removes the first occurrence of `what` from the Unity manifest, so a case drops exactly one
  // attribute or element.
  auto without = [&](const std::string& what) {
    std::string text = unity;
    return text.erase(text.find(what), what.size());
  };
  // The replace counts are the lengths of the text they cover: 20 for android:value="true" and 17
  // for "sensorLandscape" with its quotes, so each case changes just that value.
  struct Case {
    std::string name;
    std::string manifest;
    std::string message;
  } cases[] = {
      {"no application",
       "<manifest xmlns:android=\"http://schemas.android.com/apk/res/android\"><uses-permission "
       "android:name=\"android.permission.INTERNET\"/></manifest>",
       "invalid manifest, missing node: application"},
      {"no Unity marker", without("<meta-data android:name=\"unityplayer.UnityActivity\" android:value=\"true\" />"),
       "invalid androidManifest.xml, missing unity player activity"},
      {"marker not true",
       std::string(unity).replace(unity.find("android:value=\"true\""), 20, "android:value=\"false\""),
       "invalid androidManifest.xml, missing unity player activity"},
      {"no orientation", without(" android:screenOrientation=\"sensorLandscape\""),
       "android:screenOrientation not found"},
      {"empty orientation", std::string(unity).replace(unity.find("\"sensorLandscape\""), 17, "\"\""),
       "android:screenOrientation not found"},
  };
  // Validation and setup must fail with the same message, and the file must be byte-identical
  // afterwards.
  for (const auto& c : cases) {
    install(c.manifest);
    auto components = GetManifestComponentsByLibrary(layout());
    ASSERT_FALSE(components) << c.name;
    EXPECT_EQ(components.error().message(), c.message) << c.name;
    auto manifest = NewAndroidManifest(layout(), "1", {}, {}, "com.example.game", "", "", "");
    ASSERT_FALSE(manifest) << c.name;
    EXPECT_EQ(manifest.error().message(), c.message) << c.name;
    EXPECT_EQ(written(), c.manifest) << c.name;
  }
}

TEST_F(ManifestTest, MalformedXmlIsRefusedWithoutTouchingTheFile) {
  struct Case {
    std::string text;
    int line;
  } cases[] = {
      {"", 1},
      {"<?xml version=\"1.0\"?>\n<manifest>\n  <application>\n</manifest>\n", 4},
      {"<manifest>\n  <application android:label=\"x></application>\n</manifest>\n", 2},
      {"<manifest>\n  <application>\n  </application>\n", 3},
      {"not xml at all", 1},
  };
  for (const auto& c : cases) {
    install(c.text);
    auto components = GetManifestComponentsByLibrary(layout());
    ASSERT_FALSE(components) << c.text;
    // The message names the manifest's full path and then the syntax error's line, after the usual
    // read prefix.
    const std::string prefix = "failed to read AndroidManifest.xml: " + library() +
                               "/src/main/AndroidManifest.xml: XML syntax error on line " + std::to_string(c.line) +
                               ": ";
    EXPECT_TRUE(components.error().message().starts_with(prefix)) << components.error().message();
    // A syntax error is also carried as ReadError inside a successful result, like a missing file.
    auto superclass = GetGameActivityTemplate(layout(), {});
    ASSERT_TRUE(superclass);
    EXPECT_TRUE(superclass->ReadError) << c.text;
    EXPECT_FALSE(NewAndroidManifest(layout(), "1", {}, {}, "", "", "", "")) << c.text;
    // Neither the failed validation nor the refused setup may change the file.
    EXPECT_EQ(written(), c.text);
  }
}

TEST_F(ManifestTest, FailedWritesAreErrorsAndKeepTheOldFile) {
  const std::string writeError =
      "failed to write AndroidManifest.xml: write " + library() + "/src/main/AndroidManifest.xml: file too large";
  // Setup: the first write (restore) fails, and nothing claims to have finished.
  {
    install(unityManifest());
    ASSERT_TRUE(GetManifestComponentsByLibrary(layout()));
    ::testing::internal::CaptureStdout();
    // The Result starts as a failure so that it can be declared outside the inner block and
    // assigned while the limit is active.
    base::Result<AndroidManifest> manifest = base::fail("not run");
    {
      // The limit lives only in the inner block, so the checks and file reads that follow run
      // without it.
      FileSizeLimit limit(16);
      manifest = NewAndroidManifest(layout(), "1", {}, {}, "", "", "", "");
    }
    std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_FALSE(manifest);
    EXPECT_EQ(manifest.error().message(), writeError);
    EXPECT_EQ(out, "");
    // The original text survives the failed write, and no progress line was printed.
    EXPECT_EQ(written(), unityManifest());
  }
  // The record of the game's activity.
  {
    install(unityManifest());
    FileSizeLimit limit(16);
    // Recording the game activity writes the file, so under the limit it fails with the write
    // error instead of falling back to the Unity default.
    auto superclass = GetGameActivityTemplate(layout(), {});
    ASSERT_FALSE(superclass);
    EXPECT_EQ(superclass.error().message(), writeError);
  }
  EXPECT_EQ(written(), unityManifest());
  // The domains' splash steps.
  using Edit = base::Status (AndroidManifest::*)(const std::string&);
  // Both splash steps are member pointers with the same signature, so one loop runs each on a
  // freshly set-up manifest.
  for (Edit edit : {&AndroidManifest::InsertSplashActivity, &AndroidManifest::InsertLauncherSplashActivity}) {
    install(unityManifest());
    auto manifest = runSetup("1", {});
    ASSERT_TRUE(manifest);
    std::string before = written();
    base::Status status;
    {
      FileSizeLimit limit(16);
      status = ((*manifest).*edit)(kSplash);
    }
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().message(), writeError);
    // A splash step that cannot write leaves the set-up text exactly as it was.
    EXPECT_EQ(written(), before);
  }
}

// ---- Network security configuration ----

TEST_F(ManifestTest, ToolsReplaceNamesTheNetworkSecurityConfigOnce) {
  // A tools:replace list without the attribute is rewritten trimmed, with empty items dropped and
  // android:networkSecurityConfig appended. A list that already names it, even padded or next to
  // an empty item, is kept verbatim, while networkSecurityConfigX does not count. An existing
  // config value is overwritten in place.
  struct Case {
    std::string applicationAttrs;
    std::string expected;  // the application's attributes afterwards
  } cases[] = {
      {"",
       R"( android:networkSecurityConfig="@xml/veltosdk_network_security_config" tools:replace="android:networkSecurityConfig")"},
      {R"( tools:replace="android:allowBackup, android:label")",
       R"( tools:replace="android:allowBackup,android:label,android:networkSecurityConfig" android:networkSecurityConfig="@xml/veltosdk_network_security_config")"},
      {R"( tools:replace=" android:networkSecurityConfig , android:label")",
       R"( tools:replace=" android:networkSecurityConfig , android:label" android:networkSecurityConfig="@xml/veltosdk_network_security_config")"},
      {R"( android:networkSecurityConfig="@xml/game" tools:replace="android:label,,android:networkSecurityConfig")",
       R"( android:networkSecurityConfig="@xml/veltosdk_network_security_config" tools:replace="android:label,,android:networkSecurityConfig")"},
      {R"( tools:replace=" , android:label ,")",
       R"( tools:replace="android:label,android:networkSecurityConfig" android:networkSecurityConfig="@xml/veltosdk_network_security_config")"},
      {R"( tools:replace="android:networkSecurityConfigX")",
       R"( tools:replace="android:networkSecurityConfigX,android:networkSecurityConfig" android:networkSecurityConfig="@xml/veltosdk_network_security_config")"},
  };
  for (const auto& c : cases) {
    install(unityManifest(c.applicationAttrs));
    ASSERT_TRUE(runSetup("1", {})) << c.applicationAttrs;
    EXPECT_NE(written().find("<application" + c.expected + ">"), std::string::npos) << c.applicationAttrs << "\n"
                                                                                    << written();
  }
}

// A missing tools namespace is added after the manifest's other attributes; an existing
// declaration stays where it is.
TEST_F(ManifestTest, ToolsNamespaceIsDeclaredWhenMissing) {
  struct Case {
    std::string manifestAttrs;
    std::string expected;
  } cases[] = {
      {"",
       R"(<manifest xmlns:android="http://schemas.android.com/apk/res/android" xmlns:tools="http://schemas.android.com/tools">)"},
      {R"( package="com.unity3d.player")",
       R"(<manifest xmlns:android="http://schemas.android.com/apk/res/android" package="com.unity3d.player" xmlns:tools="http://schemas.android.com/tools">)"},
      {R"( xmlns:tools="http://schemas.android.com/tools" package="p")",
       R"(<manifest xmlns:android="http://schemas.android.com/apk/res/android" xmlns:tools="http://schemas.android.com/tools" package="p">)"},
  };
  for (const auto& c : cases) {
    install(unityManifest("", "", "", c.manifestAttrs));
    ASSERT_TRUE(runSetup("1", {}));
    EXPECT_NE(written().find(c.expected + "\n"), std::string::npos) << written();
  }
}

// ---- EULA ----

TEST_F(ManifestTest, EulaIsSkippedWhenTheDomainsCannotShowIt) {
  install(unityManifest());
  ::testing::internal::CaptureStdout();
  // The quicksdk domain cannot show the EULA, so setup prints why and adds no EulaActivity,
  // leaving kMain the only activity.
  auto manifest = runSetup("1", {{"game_eula_content", "Terms"}}, {"sdk", "quicksdk"});
  std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(manifest);
  EXPECT_NE(out.find("skip insert eula activity, not supported by current domains.\n"), std::string::npos) << out;
  EXPECT_EQ(activities(written()), std::vector<std::string>{kMain});

  // An empty EULA text means no EULA, without a message.
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(runSetup("1", {{"game_eula_content", ""}}));
  EXPECT_EQ(::testing::internal::GetCapturedStdout().find("eula"), std::string::npos);
  EXPECT_EQ(activities(written()), std::vector<std::string>{kMain});
}

TEST_F(ManifestTest, EulaNeedsANamedMainActivityWithAnOrientation) {
  // A launcher activity of the game's own in front of the Unity player activity is the main activity.
  auto launcher = [](const std::string& attrs) {
    return "\n    <activity" + attrs +
           R"(><intent-filter><action android:name="android.intent.action.MAIN"/><category android:name="android.intent.category.LAUNCHER"/></intent-filter></activity>)";
  };
  // A game launcher placed before the Unity player activity is taken as the main activity. Without
  // an orientation or a name it is refused, since the EULA copies the orientation and names the
  // activity in intent_activity_class.
  struct Case {
    std::string before;
    std::string message;
  } cases[] = {
      {launcher(R"( android:name="com.example.Launcher")"),
       "invalid androidManifest.xml, missing elements = `android:screenOrientation`"},
      {launcher(R"( android:screenOrientation="portrait")"),
       "invalid androidManifest.xml, missing activity attr = `android:name`"},
  };
  for (const auto& c : cases) {
    install(unityManifest("", c.before));
    auto manifest = runSetup("1", {{"game_eula_content", "Terms"}});
    ASSERT_FALSE(manifest);
    EXPECT_EQ(manifest.error().message(), c.message);
  }
  // With a usable launcher of its own, the EULA starts that one.
  install(unityManifest("", launcher(R"( android:name="com.example.Launcher" android:screenOrientation="portrait")")));
  ASSERT_TRUE(runSetup("1", {{"game_eula_content", "Terms"}}));
  EXPECT_NE(written().find(R"(<meta-data android:name="intent_activity_class" android:value="com.example.Launcher"/>)"),
            std::string::npos)
      << written();
  // The game's launcher gives its launcher filter up to the EULA and is left with no filters at
  // all.
  EXPECT_EQ(intentFilters(written(), "com.example.Launcher"), std::vector<std::string>{});
}

// ---- App link ----

TEST_F(ManifestTest, UniversalLinkBecomesAVerifiedFilterWhenItIsAValidURL) {
  // The scheme is lowercased; host, case and port are kept; the path is unescaped; and user, query
  // and fragment are dropped. A missing scheme or host, a space in the host, a bad port or a bad
  // escape gives no app link, prints no message, and still lets setup succeed.
  struct Case {
    std::string link;
    std::string data;  // the written data element; empty: no app link
  } cases[] = {
      {"https://game.example.com/open",
       R"(<data android:scheme="https" android:host="game.example.com" android:path="/open"/>)"},
      {"https://game.example.com", R"(<data android:scheme="https" android:host="game.example.com"/>)"},
      {"HTTPS://Game.Example.com:8443/a%20b?x=1#top",
       R"(<data android:scheme="https" android:host="Game.Example.com:8443" android:path="/a b"/>)"},
      {"https://user@game.example.com/",
       R"(<data android:scheme="https" android:host="game.example.com" android:path="/"/>)"},
      {"game.example.com/open", ""},
      {"https://", ""},
      {"https:///open", ""},
      {"mailto:team@example.com", ""},
      {"https://game example.com/", ""},
      {"https://game.example.com:80a/", ""},
      {"https://game.example.com/%zz", ""},
      {"://game.example.com", ""},
  };
  for (const auto& c : cases) {
    install(unityManifest());
    ::testing::internal::CaptureStdout();
    auto manifest = runSetup("1", {{"game_universal_link", c.link}});
    std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(manifest) << c.link << ": " << manifest.error().message();
    std::string text = written();
    if (c.data.empty()) {
      EXPECT_EQ(count(text, "android:autoVerify"), 0u) << c.link << "\n" << text;
      EXPECT_EQ(out.find("App Link"), std::string::npos) << c.link;
    } else {
      EXPECT_NE(text.find(c.data), std::string::npos) << c.link << "\n" << text;
      EXPECT_NE(out.find("finish to added App Link for: " + c.link + "\n"), std::string::npos) << out;
      // The next setup finds the same filter again and replaces it.
      ASSERT_TRUE(runSetup("1", {{"game_universal_link", c.link}}));
      EXPECT_EQ(written(), text) << c.link;
    }
  }
}

// ---- Splash activities ----

const std::string kSplashElement =
    R"(<activity android:name="com.ostrel.sdk.api.VeltoSDKSplashActivity" android:configChanges="keyboard|keyboardHidden|screenLayout|screenSize|orientation" android:exported="true" android:screenOrientation="sensorLandscape" android:theme="@android:style/Theme.Light.NoTitleBar.Fullscreen" tools:node="replace">
      <intent-filter>
        <action android:name="velto.SPLASH_ACTIVITY"/>
        <category android:name="android.intent.category.DEFAULT"/>
      </intent-filter>
    </activity>
  </application>)";

TEST_F(ManifestTest, SplashActivityTakesNoLauncherButTheUnityActivityLosesIt) {
  install(unityManifest());
  auto manifest = runSetup("1", {});
  ASSERT_TRUE(manifest);
  ::testing::internal::CaptureStdout();
  // Without EULA, the main activity loses MAIN and the splash does not take it. The splash is
  // added last with its own velto.SPLASH_ACTIVITY filter, the main activity's orientation and
  // tools:node="replace".
  ASSERT_TRUE(manifest->InsertSplashActivity(kSplash));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "remove android.intent.action.MAIN for unityPlayerActivity\n"
            "finish to insert splash activity com.ostrel.sdk.api.VeltoSDKSplashActivity \n");
  std::string text = written();
  EXPECT_NE(text.find(kSplashElement), std::string::npos) << text;
  EXPECT_EQ(count(text, "android.intent.action.MAIN"), 0u) << text;
  EXPECT_EQ(activities(text), (std::vector<std::string>{kMain, kSplash}));
}

TEST_F(ManifestTest, SplashActivityAfterEulaIsStartedByTheEula) {
  install(unityManifest());
  auto manifest = runSetup("1", {{"game_eula_content", "Terms"}});
  ASSERT_TRUE(manifest);
  ::testing::internal::CaptureStdout();
  // The EULA keeps the launcher, and its intent_activity_class now names the splash instead of the
  // main activity; the splash is appended after the EULA.
  ASSERT_TRUE(manifest->InsertSplashActivity(kSplash));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "finish to switch splash activity to com.ostrel.sdk.api.VeltoSDKSplashActivity \n"
            "finish to insert splash activity com.ostrel.sdk.api.VeltoSDKSplashActivity \n");
  std::string text = written();
  EXPECT_NE(
      text.find(
          R"(<meta-data android:name="intent_activity_class" android:value="com.ostrel.sdk.api.VeltoSDKSplashActivity"/>)"),
      std::string::npos)
      << text;
  EXPECT_EQ(intentFilters(text, kEula),
            (std::vector<std::string>{"android.intent.action.MAIN", "android.intent.action.VIEW ostrel1"}));
  EXPECT_EQ(activities(text), (std::vector<std::string>{kMain, kEula, kSplash}));
}

TEST_F(ManifestTest, AnExistingActivityOfTheSplashNameIsNotDuplicated) {
  // An activity with the splash's name already exists after the Unity player activity, so neither
  // step may add a second one.
  const std::string own =
      std::string("\n    <activity android:name=\"") + kQuickSplash + "\" android:exported=\"true\"/>";
  struct Case {
    std::string name;
    base::Status (AndroidManifest::*edit)(const std::string&);
    std::vector<std::string> splashFilters;
  } cases[] = {
      {"splash", &AndroidManifest::InsertSplashActivity, {}},
      {"launcher splash",
       &AndroidManifest::InsertLauncherSplashActivity,
       {"android.intent.action.MAIN", "android.intent.action.VIEW ostrel1"}},
  };
  for (const auto& c : cases) {
    install(unityManifest("", "", own));
    auto manifest = runSetup("1", {});
    ASSERT_TRUE(manifest);
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(((*manifest).*c.edit)(kQuickSplash)) << c.name;
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(std::string("splash activity ") + kQuickSplash + " already exists, skipping insertion.\n"),
              std::string::npos)
        << c.name << ": " << out;
    // The plain step leaves the existing activity without filters, while the launcher step still
    // moves MAIN and the scheme filter onto it.
    EXPECT_EQ(activities(written()), (std::vector<std::string>{kMain, kQuickSplash})) << c.name;
    EXPECT_EQ(intentFilters(written(), kQuickSplash), c.splashFilters) << c.name;
  }
}

TEST_F(ManifestTest, LauncherSplashTakesTheLauncherAndTheDeepLinks) {
  install(unityManifest());
  auto manifest = runSetup("1", {{"game_universal_link", "https://game.example.com/open"}}, {"sdk", "quicksdk"});
  ASSERT_TRUE(manifest);
  ::testing::internal::CaptureStdout();
  // The launcher splash takes MAIN, the verified link and the scheme filter from the main
  // activity, after its own SPLASH_ACTIVITY filter, and the main activity keeps only
  // MAIN_ACTIVITY.
  ASSERT_TRUE(manifest->InsertLauncherSplashActivity(kQuickSplash));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "remove android.intent.action.MAIN for com.ostrel.sdk.VeltoSDKMainActivity\n"
            "finish to switch launcher activity to com.ostrel.sdk.quicksdk.VeltoSDKQuickSDKSplashActivity \n");
  std::string text = written();
  EXPECT_EQ(activities(text), (std::vector<std::string>{kMain, kQuickSplash}));
  EXPECT_EQ(intentFilters(text, kMain), std::vector<std::string>{"velto.game.MAIN_ACTIVITY"});
  EXPECT_EQ(intentFilters(text, kQuickSplash),
            (std::vector<std::string>{"velto.SPLASH_ACTIVITY", "android.intent.action.MAIN",
                                      "android.intent.action.VIEW https://game.example.com/open verified",
                                      "android.intent.action.VIEW ostrel1"}));

  // Once the splash is the launcher, asking again changes nothing.
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(manifest->InsertLauncherSplashActivity(kQuickSplash));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "skip insert launcher splash activity, com.ostrel.sdk.quicksdk.VeltoSDKQuickSDKSplashActivity is already "
            "launcher activity.\n");
  // The second call sees that the splash is already the launcher, so it prints a skip line and
  // does not change the text.
  EXPECT_EQ(written(), text);
}

TEST_F(ManifestTest, LauncherSplashConflictsWithTheEula) {
  install(unityManifest());
  auto manifest = runSetup("1", {{"game_eula_content", "Terms"}});
  ASSERT_TRUE(manifest);
  std::string before = written();
  // With a EULA already holding the launcher, the launcher splash is refused, and the message
  // names both activities.
  auto status = manifest->InsertLauncherSplashActivity(kQuickSplash);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message(),
            "launcher splash activity com.ostrel.sdk.quicksdk.VeltoSDKQuickSDKSplashActivity conflicts with "
            "com.ostrel.sdk.api.EulaActivity");
  EXPECT_EQ(written(), before);
}

TEST(AddIntentFilterTest, AppendsOneActionAndOneCategory) {
  pugi::xml_document doc;
  pugi::xml_node activity = doc.append_child("activity");
  activity.append_child("meta-data");
  // The filter is appended as the activity's last child, after the existing meta-data, with the
  // action before the category.
  pugi::xml_node filter = AddIntentFilter(activity, "a.ACTION", "a.CATEGORY");
  EXPECT_EQ(filter, activity.last_child());
  std::ostringstream text;
  // format_raw prints without indentation or newlines, so the string shows the filter's exact
  // children and attributes.
  filter.print(text, "", pugi::format_raw);
  EXPECT_EQ(text.str(),
            R"(<intent-filter><action android:name="a.ACTION"/><category android:name="a.CATEGORY"/></intent-filter>)");
}

}  // namespace
}  // namespace velto::android::packer::manifest
