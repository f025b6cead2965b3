// The packer's generated sources: launcher activity, VeltoSDK.json, icon, network security configuration and
// the default application class, in a scratch project that the tests make the working directory.
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/json.hpp"
#include "core/android/packer/manifest/manifest.hpp"
#include "core/android/packer/packer.hpp"
#include "core/android/packer/unity_export.hpp"
#include "core/android/templates/application_java.hpp"
#include "support/scoped.hpp"
#include "support/temp_dir.hpp"
#include "support/text.hpp"

namespace velto::android::packer {
namespace {

using testing::contains;
using testing::FileSizeLimit;
using testing::manifestFixture;

// Paths relative to the scratch export, which ScopedUnityExport makes the working directory for
// each SourcesTest, so they go straight to std::filesystem and dir_.read.
constexpr const char* kActivityFile = "unityLibrary/src/main/java/com/ostrel/sdk/VeltoSDKMainActivity.java";
constexpr const char* kApplicationFile = "unityLibrary/src/main/java/com/ostrel/sdk/VeltoSDKApplication.java";
constexpr const char* kPlayerActivityFile = "unityLibrary/src/main/java/com/unity3d/player/UnityPlayerActivity.java";
constexpr const char* kManifestFile = "unityLibrary/src/main/AndroidManifest.xml";
// kSdkJson and kIconFile lie under "VeltoSDK", the output folder that most tests pass to
// packVeltoSDKJson, packIconFile and packSourceSets; SourcesElsewhere resolves them against its
// own project folder instead.
constexpr const char* kSdkJson = "VeltoSDK/assets/VeltoSDK.json";
constexpr const char* kIconFile = "VeltoSDK/res/mipmap-xxhdpi/veltosdk_ic_launcher.png";

// Compared byte for byte with the written file, including the line break after the closing tag.
constexpr const char* kNetworkSecurityConfig = R"(<?xml version="1.0" encoding="utf-8"?>
<network-security-config>
  <base-config cleartextTrafficPermitted="true" />
</network-security-config>
)";

// Relative paths resolve against the working directory, which is the scratch export inside
// SourcesTest.
bool exists(const std::string& path) { return std::filesystem::exists(path); }

// The last line of printed output, with its line break ("" when nothing was printed). The manifest
// module prints its own progress before it.
std::string lastLine(const std::string& out) {
  if (out.empty()) return "";
  // Starting the backward search one character before the end skips the output's own final line
  // break; for "a\nb\n" (size 4) rfind('\n', 2) finds 1 and the result is "b\n".
  size_t start = out.rfind('\n', out.size() - 2);
  // With no earlier break the output was a single line, which is returned whole.
  return start == std::string::npos ? out : out.substr(start + 1);
}

// A Unity export in a scratch folder made the working directory for the test, and a data directory with one
// distro. The engine library globals are reset to the Unity layout and restored afterwards.
class SourcesTest : public ::testing::Test {
 protected:
  // The manifest fixture and a player activity are what the orientation and launcher-activity
  // steps read; the other tests overwrite or remove them when needed.
  void SetUp() override {
    dir_.write(kManifestFile, manifestFixture("unity_library.xml"));
    // The player is declared as plain UnityPlayer, so the generated activity calls
    // mUnityPlayer.postInvalidate() directly (see LauncherActivityExtendsTheGameActivity).
    dir_.write(kPlayerActivityFile, "public class UnityPlayerActivity extends Activity { UnityPlayer mUnityPlayer; }");

    // Relative to the scratch export, so the distro's files are looked up in
    // data/android/official.
    request_.DataDir = "data/android";
    request_.GameId = "10001";
    request_.DistroName = "official";
    request_.BundleId = "com.example.game";
    request_.VariantMode = "channel";
    // Of these two domains only "sdk" reaches the domain list of VeltoSDK.json, as the second case
    // of SdkJsonListsArtifactDomainsAndAllParameters shows.
    request_.Domains = {"sdk", "game"};
    request_.Parameters = {{"sdk_android_version", "2.3.0"}};
  }

  // The packer over the current request; fails the test when the request's domains are refused.
  std::unique_ptr<DistroPacker> packer() {
    // EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions returning
    // void; callers then ASSERT on the returned pointer, which is null on failure.
    auto p = NewDistroPacker(request_);
    EXPECT_TRUE(p) << p.error().message();
    return p ? std::move(*p) : nullptr;
  }

  // export_ must stay declared before dir_: members initialise in declaration order, and dir_
  // binds to export_.dir. Because export_ is constructed before SetUp and destroyed after the
  // test, every step runs inside the scratch folder.
  ScopedUnityExport export_;
  testing::ScratchDir& dir_ = export_.dir;
  PackRequest request_;
};

// ---- VeltoSDK.json ----

TEST_F(SourcesTest, SdkJsonListsArtifactDomainsAndAllParameters) {
  // Each case sets domains, variant mode and parameters and gives the whole expected file text.
  struct Case {
    std::string name;
    std::vector<std::string> domains;
    std::string variantMode;
    std::map<std::string, std::string> parameters;
    std::string expected;
  } cases[] = {
      {"only domains without artifact",
       {"game", "thinking_data"},
       "",
       {{"b_key", "x"}, {"a_key", "y"}},
       "{\n  \"distro\": \"official\",\n  \"variant_mode\": \"\",\n  \"domains\": [],\n  \"parameters\": {\n"
       "    \"a_key\": \"y\",\n    \"b_key\": \"x\"\n  }\n}"},
      {"html characters and non-ASCII text stay as they are",
       {"sdk", "game"},
       "channel",
       {{"game_eula_content", "<a href=\"x?a=1&b=2\">协议</a>"}, {"sdk_android_version", "2.3.0"}},
       "{\n  \"distro\": \"official\",\n  \"variant_mode\": \"channel\",\n  \"domains\": [\n    \"sdk\"\n  ],\n"
       "  \"parameters\": {\n    \"game_eula_content\": \"<a href=\\\"x?a=1&b=2\\\">协议</a>\",\n"
       "    \"sdk_android_version\": \"2.3.0\"\n  }\n}"},
      {"no parameters",
       {"game"},
       "single",
       {},
       "{\n  \"distro\": \"official\",\n  \"variant_mode\": \"single\",\n  \"domains\": [],\n  \"parameters\": {}\n}"},
  };
  // All cases share one scratch folder; each pack rewrites the same VeltoSDK.json, so the read
  // sees only the current case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    request_.Domains = c.domains;
    request_.VariantMode = c.variantMode;
    // std::map already orders the parameters by key, which is why the first case prints a_key
    // before b_key. Its expected text also shows two-space indentation, [] and {} for empty lists,
    // and no final line break.
    request_.Parameters = c.parameters;
    auto p = packer();
    ASSERT_TRUE(p);
    ASSERT_TRUE(p->packVeltoSDKJson("VeltoSDK"));
    EXPECT_EQ(dir_.read(kSdkJson), c.expected);
    EXPECT_EQ(testing::fileMode(kSdkJson), 0644);
  }
}

// The input repeats "xiaomi" and includes the domains "game" and "thinking_data". The config keeps
// each listed domain once and leaves those two out.
TEST_F(SourcesTest, SdkConfigHoldsEveryArtifactDomainOnce) {
  request_.Domains = {"sdk", "game", "xiaomi", "thinking_data", "huawei", "xiaomi", "upush_vivo"};
  request_.Parameters = {{"p", "1"}};
  auto p = packer();
  ASSERT_TRUE(p);
  VeltoSDKConfig cfg = p->newVeltoSDKConfig();
  EXPECT_EQ(cfg.Distro, "official");
  EXPECT_EQ(cfg.VariantMode, "channel");
  // The order is not fixed, so the domains are compared as multisets; a multiset rather than a set
  // still catches a domain that appears twice.
  EXPECT_EQ(std::multiset<std::string>(cfg.Domains.begin(), cfg.Domains.end()),
            (std::multiset<std::string>{"huawei", "sdk", "upush_vivo", "xiaomi"}));
  EXPECT_EQ(cfg.Parameters, request_.Parameters);

  // The file lists the same domains, in whatever order.
  ASSERT_TRUE(p->packVeltoSDKJson("out"));
  // The file is parsed rather than compared as text because its domain order is not fixed.
  auto json = base::parseJson(dir_.read("out/assets/VeltoSDK.json"));
  ASSERT_TRUE(json);
  auto listed = (*json)["domains"].get<std::vector<std::string>>();
  EXPECT_EQ(std::multiset<std::string>(listed.begin(), listed.end()),
            (std::multiset<std::string>{"huawei", "sdk", "upush_vivo", "xiaomi"}));
}

TEST_F(SourcesTest, SdkJsonWriteFailureIsReported) {
  // A regular file in place of the assets folder makes directory creation fail; the error must
  // name that path.
  dir_.write("VeltoSDK/assets", "a file where the folder belongs");
  auto p = packer();
  ASSERT_TRUE(p);
  auto s = p->packVeltoSDKJson("VeltoSDK");
  ASSERT_FALSE(s);
  EXPECT_TRUE(contains(s.error().message(), "VeltoSDK/assets")) << s.error().message();
}

// ---- icon ----

TEST_F(SourcesTest, IconIsCopiedUnderOneFixedName) {
  // The explicit length keeps the embedded NUL bytes, which a C-string constructor would cut off,
  // so the test checks that the copy is byte-exact.
  const std::string icon("\x89PNG\r\n\x1a\n\0icon-bytes", 20);
  // The source is looked up under DataDir/DistroName, whatever name the file has; the copy always
  // gets the fixed launcher-icon name.
  dir_.write("data/android/official/icon_512x512.png", icon);
  request_.Icon = "icon_512x512.png";
  auto p = packer();
  ASSERT_TRUE(p);
  ::testing::internal::CaptureStdout();
  auto s = p->packIconFile("VeltoSDK");
  // A successful copy prints nothing.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  ASSERT_TRUE(s) << s.error().message();
  EXPECT_EQ(dir_.read(kIconFile), icon);
  EXPECT_EQ(testing::fileMode(kIconFile), 0644);
  // Only the xxhdpi density is written.
  EXPECT_FALSE(exists("VeltoSDK/res/mipmap-xhdpi"));
}

// request_.Icon is left empty here, so the step only prints a skip line and creates no res folder.
TEST_F(SourcesTest, DistroWithoutIconSkipsIt) {
  auto p = packer();
  ASSERT_TRUE(p);
  ::testing::internal::CaptureStdout();
  auto s = p->packIconFile("VeltoSDK");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "skip generated icon\n");
  ASSERT_TRUE(s) << s.error().message();
  EXPECT_FALSE(exists("VeltoSDK/res"));
}

TEST_F(SourcesTest, IconNamedButNeverDownloadedIsSkipped) {
  // distro.json names the icon even for a distro without icon URL.
  request_.Icon = "gone.png";
  auto p = packer();
  ASSERT_TRUE(p);
  EXPECT_TRUE(p->packIconFile("VeltoSDK"));
  EXPECT_FALSE(exists(kIconFile));
}

TEST_F(SourcesTest, UnreadableIconIsAnError) {
  // The path exists but is a directory, so reading fails. The message gives the wrapper text, the
  // read path and the system error.
  std::filesystem::create_directories("data/android/official/folder.png");
  request_.Icon = "folder.png";
  auto p = packer();
  ASSERT_TRUE(p);
  auto s = p->packIconFile("VeltoSDK");
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message(), "error reading source file: read data/android/official/folder.png: is a directory");
  EXPECT_FALSE(exists(kIconFile));
}

// ---- network security configuration and default application class ----

TEST_F(SourcesTest, NetworkConfigAndApplicationGoIntoTheEngineLibrary) {
  // With no project path, ExportLayout places the engine library folder (named after the library
  // value) under the working directory.
  for (const EngineLibraryType& library : {UnityLibrary, TuanjieLibrary}) {
    SCOPED_TRACE(library);
    request_.Layout = ExportLayout(library);
    auto p = packer();
    ASSERT_TRUE(p);

    ASSERT_TRUE(p->packNetworkSecurityConfig());
    std::string config = library + "/src/main/res/xml/veltosdk_network_security_config.xml";
    EXPECT_EQ(dir_.read(config), kNetworkSecurityConfig);
    EXPECT_EQ(testing::fileMode(config), 0644);

    ASSERT_TRUE(p->packJavaFile());
    // The application file must equal the "default" preset template exactly; the two contains
    // checks show its import line and superclass when the comparison fails.
    auto expected = templates::Generate(templates::PresetConfigs.at("default"));
    ASSERT_TRUE(expected);
    std::string application = dir_.read(library + "/src/main/java/com/ostrel/sdk/VeltoSDKApplication.java");
    EXPECT_EQ(application, *expected);
    EXPECT_TRUE(contains(application, "\nimport android.app.Application;\n")) << application;
    EXPECT_TRUE(contains(application, "public class VeltoSDKApplication extends Application {")) << application;
  }
}

TEST_F(SourcesTest, ApplicationWriteFailureNamesTheText) {
  // A directory at the file path makes the write fail after the text has been generated.
  std::filesystem::create_directories(kApplicationFile);  // a folder where the file belongs
  auto p = packer();
  ASSERT_TRUE(p);
  auto s = p->packJavaFile();
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().message().starts_with("error generating template for package com.ostrel.sdk;\n"))
      << s.error().message();
  // The message embeds the whole generated source: it starts with the package line, and the
  // class's closing brace is followed by ": " and the underlying error.
  EXPECT_TRUE(contains(s.error().message(), "}\n: ")) << s.error().message();
}

TEST_F(SourcesTest, SourceSetsWriteAllFourFiles) {
  dir_.write("data/android/official/icon.png", "png");
  request_.Icon = "icon.png";
  auto p = packer();
  ASSERT_TRUE(p);
  ::testing::internal::CaptureStdout();
  // With an icon present, none of the four steps prints anything.
  auto s = p->packSourceSets();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  ASSERT_TRUE(s) << s.error().message();
  for (const char* file :
       {kSdkJson, kIconFile, "unityLibrary/src/main/res/xml/veltosdk_network_security_config.xml", kApplicationFile}) {
    EXPECT_TRUE(exists(file)) << file;
  }
}

TEST(SourcesElsewhere, SourceSetsGoIntoTheLayoutsProjectWithoutAWorkingDirectory) {
  // No ScopedUnityExport here, so the working directory is left unchanged. DataDir is an absolute
  // path, and Layout carries the project folder.
  testing::ScratchDir data;
  testing::ScratchDir project;
  data.write("android/official/icon.png", "png");
  PackRequest request;
  request.DataDir = data / "android";
  request.DistroName = "official";
  request.Icon = "icon.png";
  request.Domains = {"sdk", "game"};
  request.Parameters = {{"sdk_android_version", "2.3.0"}};
  request.Layout = ExportLayout(TuanjieLibrary, project.path());
  auto p = NewDistroPacker(request);
  ASSERT_TRUE(p) << p.error().message();
  ::testing::internal::CaptureStdout();
  auto s = (*p)->packSourceSets();
  ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(s) << s.error().message();
  for (const char* file : {kSdkJson, kIconFile, "tuanjieLibrary/src/main/res/xml/veltosdk_network_security_config.xml",
                           "tuanjieLibrary/src/main/java/com/ostrel/sdk/VeltoSDKApplication.java"}) {
    EXPECT_TRUE(std::filesystem::exists(project / file)) << file;
    // The same relative paths checked against the working directory show that nothing was written
    // outside the project.
    EXPECT_FALSE(std::filesystem::exists(file)) << file;
  }
}

TEST_F(SourcesTest, SourceSetsStopAtTheFirstFailure) {
  // The icon step fails; the JSON already exists while the network config and application do not.
  // packSourceSets therefore writes the JSON before the icon, stops at the first error, and runs
  // the other two steps after the icon.
  std::filesystem::create_directories("data/android/official/folder.png");
  request_.Icon = "folder.png";
  auto p = packer();
  ASSERT_TRUE(p);
  auto s = p->packSourceSets();
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().message().starts_with("error reading source file: ")) << s.error().message();
  EXPECT_TRUE(exists(kSdkJson));
  EXPECT_FALSE(exists("unityLibrary/src/main/res/xml/veltosdk_network_security_config.xml"));
  EXPECT_FALSE(exists(kApplicationFile));
}

// ---- orientation and launcher activity ----

TEST_F(SourcesTest, OrientationComesFromTheUnityPlayerActivity) {
  auto p = packer();
  ASSERT_TRUE(p);
  // The orientation comes from the player activity entry of the manifest fixture and shows up both
  // in the test's request_ and in p->options().
  ASSERT_TRUE(p->getUnityPlayerActivityOrientation());
  EXPECT_EQ(request_.Orientation, "sensorLandscape");
  EXPECT_EQ(p->options().Orientation, "sensorLandscape");
}

TEST_F(SourcesTest, OrientationNeedsTheEngineManifest) {
  // Without the manifest the orientation step fails and request_.Orientation stays empty, while
  // generateLauncherActivity still succeeds (see
  // LauncherActivityWithoutManifestExtendsUnityPlayerActivity).
  std::filesystem::remove(kManifestFile);
  auto p = packer();
  ASSERT_TRUE(p);
  auto s = p->getUnityPlayerActivityOrientation();
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().message().starts_with("failed to read AndroidManifest.xml: ")) << s.error().message();
  EXPECT_EQ(request_.Orientation, "");
}

TEST_F(SourcesTest, LauncherActivityExtendsTheGameActivity) {
  auto p = packer();
  ASSERT_TRUE(p);
  ::testing::internal::CaptureStdout();
  auto s = p->generateLauncherActivity();
  // The expected text is compared verbatim, spacing included; lastLine drops the manifest module's
  // progress lines printed before it.
  EXPECT_EQ(lastLine(::testing::internal::GetCapturedStdout()),
            "finish generate launcherActivity VeltoSDKMainActivity extends  UnityPlayerActivity\n");
  ASSERT_TRUE(s) << s.error().message();
  std::string activity = dir_.read(kActivityFile);
  EXPECT_TRUE(activity.starts_with("package com.ostrel.sdk;\n")) << activity;
  EXPECT_TRUE(contains(activity, "\nimport com.unity3d.player.UnityPlayerActivity;\n"));
  EXPECT_TRUE(contains(activity, "\npublic class VeltoSDKMainActivity extends UnityPlayerActivity {\n"));
  // With the default settings the back key is passed through to the game activity, and the
  // plain-view player is invalidated directly.
  EXPECT_TRUE(contains(activity, "        super.onBackPressed();\n"));
  EXPECT_TRUE(contains(activity, "        mUnityPlayer.postInvalidate();\n"));
}

TEST_F(SourcesTest, LauncherActivityFollowsDomainsAndPlayerKind) {
  struct Case {
    std::string name;
    std::vector<std::string> domains;
    std::string playerSource;
    bool backPress;
    bool frameLayout;
  } cases[] = {
      {"huya keeps the back key from the game", {"sdk", "huya"}, "class UnityPlayerActivity {}", false, false},
      {"frame-layout player", {"sdk"}, "UnityPlayerForActivityOrService mUnityPlayer;", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    request_.Domains = c.domains;
    // The huya version parameter is present in both cases.
    request_.Parameters = {{"sdk_android_version", "1"}, {"sdk_android_version_huya", "1"}};
    // Rewritten in each round, so every case's packer reads its own player source.
    dir_.write(kPlayerActivityFile, c.playerSource);
    auto p = packer();
    ASSERT_TRUE(p);
    ::testing::internal::CaptureStdout();
    auto s = p->generateLauncherActivity();
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(s) << s.error().message();
    std::string activity = dir_.read(kActivityFile);
    // The SDK call in onBackPressed is always present; only the super call depends on the domains.
    EXPECT_EQ(contains(activity, "super.onBackPressed();"), c.backPress) << activity;
    EXPECT_TRUE(contains(activity, "    public void onBackPressed() {\n"));
    EXPECT_TRUE(contains(activity, "        VeltoSDK.getInstance().onBackPressed(this);\n"));
    // The two checks are mutually exclusive: exactly one invalidate form is emitted.
    EXPECT_EQ(contains(activity, "        mUnityPlayer.getFrameLayout().postInvalidate();\n"), c.frameLayout);
    EXPECT_EQ(contains(activity, "        mUnityPlayer.postInvalidate();\n"), !c.frameLayout);
  }
}

TEST_F(SourcesTest, SecondSetupStillExtendsTheGameActivity) {
  std::string manifest = manifestFixture("unity_library.xml");
  const std::string unity = "com.unity3d.player.UnityPlayerActivity";
  // Points the manifest fixture's launcher at a game activity of its own; only the first
  // occurrence of the Unity class name is replaced.
  manifest.replace(manifest.find(unity), unity.size(), "com.game.app.GameActivity");
  dir_.write(kManifestFile, manifest);

  // generateLauncherActivity writes the manifest (the file-size case in
  // LauncherActivityFailuresDoNotSayFinished shows this). Round two must still extend GameActivity
  // after round one's manifest setup has put VeltoSDKMainActivity in the launcher's place.
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    auto p = packer();
    ASSERT_TRUE(p);
    ::testing::internal::CaptureStdout();
    auto s = p->generateLauncherActivity();
    EXPECT_EQ(lastLine(::testing::internal::GetCapturedStdout()),
              "finish generate launcherActivity VeltoSDKMainActivity extends  GameActivity\n");
    ASSERT_TRUE(s) << s.error().message();
    std::string activity = dir_.read(kActivityFile);
    EXPECT_TRUE(contains(activity, "\nimport com.game.app.GameActivity;\n")) << activity;
    EXPECT_TRUE(contains(activity, "\npublic class VeltoSDKMainActivity extends GameActivity {\n")) << activity;

    // The manifest setup then makes the generated class the main activity, as a full setup does.
    ASSERT_TRUE(manifest::GetManifestComponentsByLibrary(request_.Layout));
    ::testing::internal::CaptureStdout();
    // The three trailing arguments are passed empty.
    auto opened = manifest::NewAndroidManifest(request_.Layout, request_.GameId, request_.Parameters, request_.Domains,
                                               request_.BundleId, "", "", "");
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(opened) << opened.error().message();
    EXPECT_TRUE(contains(dir_.read(kManifestFile), "com.ostrel.sdk.VeltoSDKMainActivity"));
  }
}

TEST_F(SourcesTest, LauncherActivityWithoutManifestExtendsUnityPlayerActivity) {
  // With no manifest, the launcher activity falls back to UnityPlayerActivity and the step
  // succeeds.
  std::filesystem::remove(kManifestFile);
  auto p = packer();
  ASSERT_TRUE(p);
  ::testing::internal::CaptureStdout();
  auto s = p->generateLauncherActivity();
  EXPECT_EQ(lastLine(::testing::internal::GetCapturedStdout()),
            "finish generate launcherActivity VeltoSDKMainActivity extends  UnityPlayerActivity\n");
  ASSERT_TRUE(s) << s.error().message();
  EXPECT_TRUE(contains(dir_.read(kActivityFile), "extends UnityPlayerActivity {"));
}

TEST_F(SourcesTest, LauncherActivityFailuresDoNotSayFinished) {
  struct Case {
    std::string name;
    std::function<void()> breakProject;
    std::string messagePrefix;
    // RLIM_INFINITY means the case runs without a limit.
    rlim_t fileSizeLimit = RLIM_INFINITY;  // makes every file write larger than this fail
  } cases[] = {
      {"game activity cannot be recorded in the manifest", [] {},
       "failed to write AndroidManifest.xml: write unityLibrary/src/main/AndroidManifest.xml: file too large", 64},
      {"player activity missing", [] { std::filesystem::remove(kPlayerActivityFile); },
       "createActivity template failed: read UnityPlayerActivity.java: open unityLibrary/src/main/java/com/unity3d/"
       "player/UnityPlayerActivity.java: no such file or directory"},
      {"activity file cannot be written", [] { std::filesystem::create_directories(kActivityFile); },
       "error generateLauncherActivity template for package com.ostrel.sdk;\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.breakProject();
    auto p = packer();
    ASSERT_TRUE(p);
    ::testing::internal::CaptureStdout();
    // The limit lives only inside the lambda, so it is lifted before the checks and the rewrite at
    // the end of the loop.
    auto s = c.fileSizeLimit == RLIM_INFINITY ? p->generateLauncherActivity() : [&] {
      FileSizeLimit limit(c.fileSizeLimit);
      return p->generateLauncherActivity();
    }();
    // "finish generate launcherActivity" is printed only on success, so no failing case may print
    // it.
    EXPECT_FALSE(contains(::testing::internal::GetCapturedStdout(), "finish generate launcherActivity"));
    ASSERT_FALSE(s);
    EXPECT_TRUE(s.error().message().starts_with(c.messagePrefix)) << s.error().message();
    // is_regular_file rather than exists, because the third case leaves a directory at that path.
    EXPECT_FALSE(std::filesystem::is_regular_file(kActivityFile));
    // Restores the player activity that the second case removed, so the third case fails only on
    // its own write.
    dir_.write(kPlayerActivityFile, "class UnityPlayerActivity {}");
  }
}

}  // namespace
}  // namespace velto::android::packer
