// The native Xcode project setup on projects of every form it meets (the Unity-shaped example with an application
// and a framework target and an embed phase; an objectVersion 46 project with one target, text-form Info.plist and
// CRLF line ends; an Xcode 16 project with synchronized folders), each result read back by independent readers:
// every reference resolves, nothing reachable before is lost, each step's objects are there; a second run changes
// no byte, a distro switch converges, and hostile inputs are refused before anything is written.
#include "core/ios/assembler/xcode_setup.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "base/file.hpp"
#include "base/process.hpp"
#include "support/temp_dir.hpp"
#include "support/text.hpp"
#include "support/xcode_view.hpp"

namespace velto::ios::assembler {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::contains;
using testing::plistView;
using testing::treeContents;
using testing::xcodeProjectView;

// The example and the fixtures are only read from the source tree; each test copies one into a
// scratch directory and runs the setup on that copy.
const fs::path kSource = VELTO_SOURCE_DIR;
const fs::path kExample = kSource / "examples/ios-project";
const fs::path kFixtures = kSource / "tests/fixtures/ios/xcode";

// The SDK entries as the assembler copies them into VeltoSDK/, with the packer's JSON files.
void writeVeltoSDK(const testing::ScratchDir& dir, const std::string& project) {
  // Writing one file inside each entry creates every folder on its path, e.g.
  // VeltoSDKDouyin/Frameworks/LightGameSDK.framework, so the setup finds the .xcframework,
  // .framework and .bundle folders it links, embeds or copies; eleven entries in all.
  for (const char* entry :
       {"VeltoSDK.xcframework/Info.plist", "VeltoSDKOstrelAccount.xcframework/Info.plist",
        "VeltoSDKWeixin.xcframework/Info.plist", "VeltoSDKUPush.xcframework/Info.plist",
        "VeltoSDKSignInWithApple.xcframework/Info.plist", "VeltoSDKDouyin/DouyinOpenPlatformSDK.xcframework/Info.plist",
        "VeltoSDKDouyin/Frameworks/LightGameSDK.framework/LightGameSDK",
        "VeltoSDKDouyin/DouyinResources.bundle/strings.json", "VeltoSDKDouyinUG/BDUGUnionSDK.xcframework/Info.plist",
        "VeltoSDKSentry/Sentry.xcframework/Info.plist", "VeltoSDKSentry/VeltoSDKSentry.xcframework/Info.plist"})
    dir.write(project + "/VeltoSDK/" + entry, "stand-in\n");
  // The two JSON files are the ones the first test sees added as resources after the Douyin
  // bundle.
  dir.write(project + "/VeltoSDK/VeltoSDK.json", "{}");
  dir.write(project + "/VeltoSDK/UOPSDKConfig.json", "{}");
}

// Creating the target first lets the recursive copy fill an existing folder; only the error code
// of fs::copy is checked, since copy overwrites ec. An ASSERT inside a void helper ends only the
// helper, and the calling test goes on.
void copyTree(const fs::path& from, const std::string& to) {
  std::error_code ec;
  fs::create_directories(to, ec);
  fs::copy(from, to, fs::copy_options::recursive, ec);
  ASSERT_FALSE(ec) << ec.message();
}

// Holds the setup's status together with everything it printed, so a test can check the step
// messages and compare the output of two runs.
struct Run {
  base::Status status;
  std::string out, err;
};

// Capture and GetCaptured calls come in pairs around the single setup call, so the captured text
// holds only what that call printed.
Run setUp(const XcodeSetupData& data) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  // The two strings start empty and are filled after the call, because the captured text is only
  // available once capturing stops.
  Run run{SetupXcodeProject(data), "", ""};
  run.out = ::testing::internal::GetCapturedStdout();
  run.err = ::testing::internal::GetCapturedStderr();
  return run;
}

// A distro whose domains take every step: Douyin with its UG module and a bundle, Sentry's folder, push, Sign in
// with Apple, WeChat and QQ URL types, a universal link with a port, and the icon.
XcodeSetupData everyStep(const std::string& projectDir, const std::string& xcodeproj, const std::string& icon) {
  // By position: the project directory, the .xcodeproj path, the domains, the parameters, the id
  // that becomes the "ostrel310027" URL scheme in the first test, and the icon path. The
  // allow-list names app_store, which brings in BDUGUnionSDK; the link's port 8443 shows up in the
  // entitlements.
  return {projectDir,
          projectDir + "/" + xcodeproj,
          {"sdk", "game", "ostrel_account", "douyin", "sentry", "upush", "sign_in_with_apple", "weixin", "qq"},
          {{"douyin_ug_distro_allowlist", "app_store, app_store_cn"},
           {"weixin_app_id", "wx5a7c9e1b"},
           {"qq_app_id", "1105023114"},
           {"game_universal_link", "https://links.example.com:8443/app/"}},
          "310027",
          icon};
}

// The search resumes after the inserted text, so a replacement that contains the searched text, as
// "\n" to "\r\n", is not replaced again.
std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

// Turns a JSON array of strings into a vector so EXPECT_EQ prints both lists on a mismatch; get
// throws if an item is not a string.
std::vector<std::string> strings(const json& list) {
  std::vector<std::string> out;
  for (const auto& item : list) out.push_back(item.get<std::string>());
  return out;
}

// One run with every domain on the Unity-shaped example: the printed steps in order, the link,
// embed and resource phases, the build settings, the plists, the header and the icon. A second run
// with the same data must leave every file byte-identical.
TEST(XcodeSetup, TheUnityProjectGetsEveryStepAndASecondRunChangesNothing) {
  testing::ScratchDir dir;
  const std::string project = dir / "ios";
  copyTree(kExample, project);
  writeVeltoSDK(dir, "ios");
  dir.write("icon.png", "\x89PNG icon bytes");
  const auto data = everyStep(project, "Unity-iPhone.xcodeproj", dir / "icon.png");

  auto run = setUp(data);
  ASSERT_TRUE(run.status) << run.status.error().message() << run.out;
  // The lines of setup.rb, in its order.
  std::size_t at = 0;
  for (const std::string& line : std::vector<std::string>{
           "Start setup.rb...\n", "Project path: " + project + "/Unity-iPhone.xcodeproj\n",
           "Domains: [\"sdk\", \"game\", \"ostrel_account\", \"douyin\", \"sentry\", \"upush\", "
           "\"sign_in_with_apple\", "
           "\"weixin\", \"qq\"]\n",
           "Frameworks and Bundles added\n", "VeltoSDK.json added\n", "UOPSDKConfig.json added\n",
           "Associated Domains added\n", "Sign in with Apple added\n", "Push Notifications added\n",
           "Unity remote notifications enabled\n", "Build Settings updated for target 'Unity-iPhone'\n",
           "Build Settings updated for target 'UnityFramework'\n",
           "NSAppTransportSecurity.NSAllowsArbitraryLoads set to true\n", "Info.plist modified\n",
           "AppIcon assembled into " + project + "/Images.xcassets/AppIcon.appiconset\n", "Xcode project saved\n"}) {
    // Starting at `at` instead of 0 is what makes this an order check rather than a presence
    // check.
    auto found = run.out.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << "\n--- in order in ---\n" << run.out;
    at = found + line.size();
  }

  // The reader gets the written project and the untouched one from the source tree; its "errors"
  // array must be empty for the project to count as consistent.
  const json view =
      xcodeProjectView(project + "/Unity-iPhone.xcodeproj", (kExample / "Unity-iPhone.xcodeproj").string());
  ASSERT_TRUE(view.is_object());
  EXPECT_EQ(view["errors"], json::array()) << view["errors"].dump(1);
  const json& app = view["targets"]["Unity-iPhone"];
  const json& framework = view["targets"]["UnityFramework"];
  // Linked in both targets, embedded once in the application (the existing embed phase), the bundle and the JSON
  // files copied as resources; the Douyin UG module for an allow-list naming the App Store.
  const std::vector<std::string> linked = {"VeltoSDK.xcframework",
                                           "VeltoSDKOstrelAccount.xcframework",
                                           "DouyinOpenPlatformSDK.xcframework",
                                           "LightGameSDK.framework",
                                           "Sentry.xcframework",
                                           "VeltoSDKSentry.xcframework",
                                           "VeltoSDKUPush.xcframework",
                                           "VeltoSDKSignInWithApple.xcframework",
                                           "VeltoSDKWeixin.xcframework",
                                           "BDUGUnionSDK.xcframework"};
  // The application target keeps its own UnityFramework.framework first, followed by the ten SDK
  // items in the order of `linked`.
  std::vector<std::string> appLinks = {"UnityFramework.framework"};
  appLinks.insert(appLinks.end(), linked.begin(), linked.end());
  EXPECT_EQ(strings(app["phases"]["PBXFrameworksBuildPhase"]), appLinks);
  // The framework target gets the same ten items, then AuthenticationServices.framework at the end
  // for Sign in with Apple.
  std::vector<std::string> frameworkLinks = linked;
  frameworkLinks.push_back("AuthenticationServices.framework");
  EXPECT_EQ(strings(framework["phases"]["PBXFrameworksBuildPhase"]), frameworkLinks);
  // Every embedded entry carries both attributes, the existing UnityFramework entry included,
  // which makes eleven entries in the existing embed phase.
  std::vector<std::string> embedded = {"UnityFramework.framework CodeSignOnCopy,RemoveHeadersOnCopy"};
  for (const auto& item : linked) embedded.push_back(item + " CodeSignOnCopy,RemoveHeadersOnCopy");
  EXPECT_EQ(strings(app["phases"]["Embed Frameworks"]), embedded);
  // The project's three resources stay first; the Douyin bundle and the two JSON files follow in
  // that order.
  EXPECT_EQ(strings(app["phases"]["PBXResourcesBuildPhase"]),
            (std::vector<std::string>{"Images.xcassets", "Data", "DouyinResources.bundle", "VeltoSDK.json",
                                      "UOPSDKConfig.json"}));
  // Both configurations of both targets are checked. The search path holds only the Douyin
  // Frameworks folder, the one item that is a plain .framework in a subfolder, after $(inherited).
  for (const char* config : {"Debug", "Release"}) {
    for (const json* target : {&app, &framework}) {
      const json& settings = (*target)["configurations"][config];
      EXPECT_EQ(settings["FRAMEWORK_SEARCH_PATHS"],
                json::array({"$(inherited)", "$(PROJECT_DIR)/VeltoSDK/VeltoSDKDouyin/Frameworks"}));
      EXPECT_EQ(settings["ENABLE_BITCODE"], "NO");
      EXPECT_EQ(settings["ALWAYS_EMBED_SWIFT_STANDARD_LIBRARIES"], "YES");
      // OTHER_CFLAGS is compared as a single string here, not as an array.
      EXPECT_EQ(settings["OTHER_CFLAGS"], "-DINIT_SCRIPTING_BACKEND=1");
    }
    // Runpaths and the entitlements path are checked on the application target only;
    // /usr/lib/swift comes before $(inherited).
    EXPECT_EQ(
        app["configurations"][config]["LD_RUNPATH_SEARCH_PATHS"],
        json::array({"/usr/lib/swift", "$(inherited)", "@executable_path/Frameworks", "@loader_path/Frameworks"}));
    EXPECT_EQ(app["configurations"][config]["CODE_SIGN_ENTITLEMENTS"], "$(PROJECT_DIR)/Unity-iPhone.entitlements");
  }
  // TargetAttributes is keyed by a target's object id, here the application target's id in the
  // example project; the enabled flags are the string "1", not a number.
  const json& capabilities = view["attributes"]["TargetAttributes"]["A10000000000000000000401"]["SystemCapabilities"];
  EXPECT_EQ(capabilities["com.apple.Push"]["enabled"], "1");
  EXPECT_EQ(capabilities["com.apple.developer.applesignin"]["enabled"], "1");
  // The group's size is the ten linked items plus four, so any extra or missing reference in the
  // Frameworks group changes the count.
  EXPECT_EQ(view["groups"]["/Frameworks"].size(), linked.size() + 4) << view["groups"].dump(1);

  // Exactly three keys: the link's host with its port, "Default" for Sign in with Apple, and
  // aps-environment "development" for push.
  const json entitlements = plistView(project + "/Unity-iPhone.entitlements");
  EXPECT_EQ(entitlements, json({{"com.apple.developer.associated-domains", {"applinks:links.example.com:8443"}},
                                {"com.apple.developer.applesignin", {"Default"}},
                                {"aps-environment", "development"}}));
  // A text the game set stays, a stored false becomes true, and the URL types come in the order
  // ostrel, weixin, qq, where qq's scheme is "tencent" followed by the app id.
  const json info = plistView(project + "/Info.plist");
  EXPECT_EQ(info["NSCameraUsageDescription"], "Scan a friend's invitation code.") << "a text of the game's stays";
  EXPECT_EQ(info["UIStatusBarHidden"], true) << "a stored false is replaced";
  EXPECT_EQ(info["UIViewControllerBasedStatusBarAppearance"], false);
  EXPECT_EQ(info["NSUserTrackingUsageDescription"], "此标识符将用于向您提供个性化广告。");
  EXPECT_EQ(info["NSAppTransportSecurity"], json({{"NSAllowsArbitraryLoads", true}}));
  EXPECT_EQ(info["CFBundleURLTypes"],
            json::array({{{"CFBundleURLName", "ostrel"}, {"CFBundleURLSchemes", {"ostrel310027"}}},
                         {{"CFBundleURLName", "weixin"}, {"CFBundleURLSchemes", {"wx5a7c9e1b"}}},
                         {{"CFBundleURLName", "qq"}, {"CFBundleURLSchemes", {"tencent1105023114"}}}}));
  EXPECT_EQ(info["LSApplicationQueriesSchemes"][0], "weixin");
  // Eleven query schemes, weixin first.
  EXPECT_EQ(info["LSApplicationQueriesSchemes"].size(), 11u);
  // The push domain turns on the Unity macro in the exported header.
  EXPECT_TRUE(contains(dir.read("ios/Classes/Preprocessor.h"), "#define UNITY_USES_REMOTE_NOTIFICATIONS 1\n"));
  // The icon is copied byte for byte; Contents.json lists three images, the third with a tinted
  // appearance.
  EXPECT_EQ(dir.read("ios/Images.xcassets/AppIcon.appiconset/AppIcon.png"), "\x89PNG icon bytes");
  auto contents = json::parse(dir.read("ios/Images.xcassets/AppIcon.appiconset/Contents.json"));
  EXPECT_EQ(contents["images"].size(), 3u);
  EXPECT_EQ(contents["images"][2]["appearances"][0]["value"], "tinted");

  // The second run prints the same steps (the header's macro is on already) and leaves every file as it was.
  const auto first = treeContents(project);
  auto again = setUp(data);
  ASSERT_TRUE(again.status) << again.status.error().message();
  EXPECT_EQ(treeContents(project), first);
  // The only difference in the second run's output is the header line, since the macro is already
  // on.
  EXPECT_EQ(again.out,
            replaceAll(run.out, "Unity remote notifications enabled", "Unity remote notifications already enabled"));
}

// The same checks run twice, once with the fixture's text Info.plist and once with a binary one
// made from XML.
TEST(XcodeSetup, AnOldAppOnlyProjectKeepsItsFormAndItsOwnItems) {
  // One target (no framework target), no embed phase and no Frameworks group, a text-form Info.plist, entitlements
  // of its own, an icon set of another name; the project file with CRLF line ends and no final newline.
  for (const bool binaryInfo : {false, true}) {
    SCOPED_TRACE(binaryInfo ? "binary Info.plist" : "text Info.plist");
    testing::ScratchDir dir;
    const std::string project = dir / "game";
    copyTree(kFixtures / "objv46-app-only", project);
    writeVeltoSDK(dir, "game");
    const std::string pbxproj = project + "/Game.xcodeproj/project.pbxproj";
    // Every LF becomes CRLF; cutting two characters drops the final "\r\n", so the file has no
    // final newline. The atomic write sets mode 0640, which must survive the setup.
    std::string original = replaceAll(dir.read("game/Game.xcodeproj/project.pbxproj"), "\n", "\r\n");
    original.resize(original.size() - 2);
    ASSERT_TRUE(base::writeFileAtomic(pbxproj, original, 0640));
    // plistutil turns the XML into a binary plist, and the "bplist" prefix is checked before setup
    // runs; the XML holds only the weixin URL type and UIStatusBarHidden, so the checks on other
    // keys are limited to the text case.
    if (binaryInfo) {
      // The text form converted by our own reader's twin, plistutil, through XML.
      dir.write("info.xml",
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>CFBundleURLTypes</key>"
                "<array><dict><key>CFBundleURLName</key><string>weixin</string><key>CFBundleURLSchemes</key><array>"
                "<string>wxOLD</string></array></dict></array><key>UIStatusBarHidden</key><false/></dict></plist>\n");
      base::ProcessSpec convert;
      convert.argv = {"plistutil", "-i", dir / "info.xml", "-o", project + "/Game/Info.plist"};
      auto converted = base::runProcess(convert);
      ASSERT_TRUE(converted && converted->exitCode == 0);
      ASSERT_TRUE(dir.read("game/Game/Info.plist").starts_with("bplist"));
    }
    dir.write("icon.png", "icon");
    XcodeSetupData data{project,
                        project + "/Game.xcodeproj",
                        {"sdk", "weixin", "sentry", "upush"},
                        {{"weixin_app_id", "wxNEW"}, {"game_universal_link", "https://play.example.com/x"}},
                        "",
                        dir / "icon.png"};

    auto run = setUp(data);
    ASSERT_TRUE(run.status) << run.status.error().message();
    // The new scheme is added to the existing weixin URL type rather than to a new one; the
    // message is matched verbatim.
    EXPECT_TRUE(contains(run.out, "🔗 添加 URLScheme wxNEW 到 weixin\n")) << run.out;
    // This fixture has no Classes/Preprocessor.h, so the push step prints a skip and the run still
    // succeeds.
    EXPECT_TRUE(
        contains(run.out, "Unity remote notifications skipped: " + project + "/Classes/Preprocessor.h not found\n"));
    const std::string written = dir.read("game/Game.xcodeproj/project.pbxproj");
    // With every CRLF removed, no bare LF may remain, i.e. each written line end kept its CR.
    EXPECT_FALSE(contains(replaceAll(written, "\r\n", ""), "\n")) << "CRLF kept";
    EXPECT_TRUE(written.ends_with("}")) << "still no final newline";
    // The file is rewritten, yet keeps the 0640 mode it had before.
    EXPECT_EQ(testing::fileMode(pbxproj), 0640);

    const json view =
        xcodeProjectView(project + "/Game.xcodeproj", (kFixtures / "objv46-app-only/Game.xcodeproj").string());
    ASSERT_TRUE(view.is_object());
    EXPECT_EQ(view["errors"], json::array()) << view["errors"].dump(1);
    // The project keeps objectVersion 46.
    EXPECT_EQ(view["objectVersion"], "46");
    const json& app = view["targets"]["Game"];
    // The game's own frameworks stay as they were, a namesake of an SDK item included.
    EXPECT_EQ(strings(app["phases"]["PBXFrameworksBuildPhase"]),
              (std::vector<std::string>{"Vendor.framework Weak", "Sentry.xcframework", "VeltoSDK.xcframework",
                                        "VeltoSDKWeixin.xcframework", "Sentry.xcframework",
                                        "VeltoSDKSentry.xcframework", "VeltoSDKUPush.xcframework"}));
    // The five SDK items (VeltoSDK, VeltoSDKWeixin, Sentry, VeltoSDKSentry, VeltoSDKUPush) go into
    // a newly created embed phase, since the project had none.
    EXPECT_EQ(app["phases"]["Embed Frameworks"].size(), 5u) << "a new embed phase with the SDK's frameworks";
    const json& debug = app["configurations"]["Debug"];
    // The game's single-string search path stays as it is; without the douyin domain nothing is
    // added.
    EXPECT_EQ(debug["FRAMEWORK_SEARCH_PATHS"], "$(PROJECT_DIR)/Vendor");
    // An OTHER_CFLAGS array comes back unchanged.
    EXPECT_EQ(debug["OTHER_CFLAGS"], json::array({"-DGAME=1", "-mno-thumb"})) << "only a single string is cleaned";
    // The four runpaths are put in front, and the game's own single-string entry stays last, even
    // though it names the same paths.
    EXPECT_EQ(debug["LD_RUNPATH_SEARCH_PATHS"],
              json::array({"/usr/lib/swift", "$(inherited)", "@executable_path/Frameworks", "@loader_path/Frameworks",
                           "$(inherited) @executable_path/Frameworks"}));
    EXPECT_EQ(debug["CODE_SIGN_ENTITLEMENTS"], "$(PROJECT_DIR)/Game/Game.entitlements");
    EXPECT_EQ(debug["ASSETCATALOG_COMPILER_APPICON_NAME"], "GameIcon");
    // A quote and a tab in the organization name survive writing and reading back.
    EXPECT_EQ(view["attributes"]["ORGANIZATIONNAME"], "Ostrel \"Games\" Ltd.\tBeijing");

    const json entitlements = plistView(project + "/Game/Game.entitlements");
    // The game's "production" is not replaced by the "development" the first test gets.
    EXPECT_EQ(entitlements["aps-environment"], "production") << "an existing value stays";
    // The link's host is appended after the game's own domain; without a port none is added.
    EXPECT_EQ(entitlements["com.apple.developer.associated-domains"],
              json::array({"applinks:old.example.com", "applinks:play.example.com"}));
    const json info = plistView(project + "/Game/Info.plist");
    EXPECT_EQ(info["CFBundleURLTypes"][0]["CFBundleURLSchemes"], json::array({"wxOLD", "wxNEW"}));
    EXPECT_EQ(info["UIStatusBarHidden"], true);
    // Checks of keys that only the text fixture holds.
    if (!binaryInfo) {
      EXPECT_EQ(info["LSApplicationQueriesSchemes"],
                json::array({"weixin", "mqq", "weixinULAPI", "weixinURLParamsAPI"}))
          << "duplicates dropped";
      EXPECT_EQ(info["NSMicrophoneUsageDescription"], "此应用需要访问您的麦克风用于录制音频。")
          << "an empty text is filled";
      EXPECT_EQ(info["UIViewControllerBasedStatusBarAppearance"], true) << "a value of the game's stays";
    }
    // The old set's files are gone: two files remain, one of them the new AppIcon.png.
    EXPECT_EQ(treeContents(project + "/Game/Assets.xcassets/GameIcon.appiconset").size(), 2u)
        << "the old set is replaced";
    EXPECT_EQ(dir.read("game/Game/Assets.xcassets/GameIcon.appiconset/AppIcon.png"), "icon");

    // The second run must also keep the CRLF ends, the mode and the plist's form.
    const auto first = treeContents(project);
    ASSERT_TRUE(setUp(data).status);
    EXPECT_EQ(treeContents(project), first);
  }
}

// VeltoSDK lies inside a folder Xcode 16 synchronizes, so the setup adds no file references or
// phase entries for it, but still changes settings and Info.plist.
TEST(XcodeSetup, VeltoSDKInASynchronizedFolderGetsNoReferences) {
  testing::ScratchDir dir;
  const std::string project = dir / "app";
  copyTree(kFixtures / "objv77-synchronized", project);
  writeVeltoSDK(dir, "app");
  // Only three domains, no parameters and no icon.
  XcodeSetupData data{project, project + "/App.xcodeproj", {"sdk", "weixin", "douyin"}, {}, "", ""};
  auto run = setUp(data);
  ASSERT_TRUE(run.status) << run.status.error().message();
  EXPECT_TRUE(contains(run.out,
                       "VeltoSDK is in the synchronized folder VeltoSDK: Xcode adds its files itself, no "
                       "references added\n"))
      << run.out;
  // With no references added, the JSON files are not added as resources either.
  EXPECT_FALSE(contains(run.out, "VeltoSDK.json added")) << run.out;
  const json view =
      xcodeProjectView(project + "/App.xcodeproj", (kFixtures / "objv77-synchronized/App.xcodeproj").string());
  ASSERT_TRUE(view.is_object());
  EXPECT_EQ(view["errors"], json::array()) << view["errors"].dump(1);
  // No file reference points into VeltoSDK; Xcode takes the files from the synchronized folder.
  for (const auto& reference : view["fileRefs"])
    EXPECT_FALSE(reference["path"].get<std::string>().starts_with("VeltoSDK")) << reference.dump();
  // The link phase stays empty.
  EXPECT_EQ(view["targets"]["App"]["phases"]["PBXFrameworksBuildPhase"], json::array());
  // The search path is still added, since douyin is among the domains.
  EXPECT_EQ(view["targets"]["App"]["configurations"]["Debug"]["FRAMEWORK_SEARCH_PATHS"],
            json::array({"$(inherited)", "$(PROJECT_DIR)/VeltoSDK/VeltoSDKDouyin/Frameworks"}));
  // Info.plist is still changed.
  EXPECT_EQ(plistView(project + "/App/Info.plist")["NSAppTransportSecurity"], json({{"NSAllowsArbitraryLoads", true}}));
}

// Setting up one distro on a project already set up for another must give the same project file as
// setting it up on a fresh copy of the example, in both directions.
TEST(XcodeSetup, ASetupForAnotherDistroEqualsOneOnAFreshExport) {
  testing::ScratchDir dir;
  for (const char* name : {"switched", "fresh"}) {
    copyTree(kExample, dir / name);
    writeVeltoSDK(dir, name);
  }
  // Only the domain list differs between the two distros; no icon is given.
  auto distro = [&](const std::string& project, std::vector<std::string> domains) {
    return XcodeSetupData{project,
                          project + "/Unity-iPhone.xcodeproj",
                          std::move(domains),
                          {{"douyin_ug_distro_allowlist", "app_store"}},
                          "310027",
                          ""};
  };
  const std::vector<std::string> wide = {"sdk", "douyin", "sentry", "weixin", "ostrel_account"};
  const std::vector<std::string> narrow = {"sdk", "weixin"};
  // Wide then narrow on "switched", narrow once on "fresh": the byte comparison requires the
  // narrow run to remove what only the wide distro added.
  ASSERT_TRUE(setUp(distro(dir / "switched", wide)).status);
  ASSERT_TRUE(setUp(distro(dir / "switched", narrow)).status);
  ASSERT_TRUE(setUp(distro(dir / "fresh", narrow)).status);
  EXPECT_EQ(dir.read("switched/Unity-iPhone.xcodeproj/project.pbxproj"),
            dir.read("fresh/Unity-iPhone.xcodeproj/project.pbxproj"));
  const json view =
      xcodeProjectView(dir / "switched/Unity-iPhone.xcodeproj", (kExample / "Unity-iPhone.xcodeproj").string());
  EXPECT_EQ(view["errors"], json::array()) << view["errors"].dump(1);
  // And back: the wide distro's setup on the switched project equals one on a fresh export too.
  ASSERT_TRUE(setUp(distro(dir / "switched", wide)).status);
  // "fresh" already holds the narrow setup, so it is copied again from the example before the wide
  // run.
  fs::remove_all(dir / "fresh");
  copyTree(kExample, dir / "fresh");
  writeVeltoSDK(dir, "fresh");
  ASSERT_TRUE(setUp(distro(dir / "fresh", wide)).status);
  EXPECT_EQ(dir.read("switched/Unity-iPhone.xcodeproj/project.pbxproj"),
            dir.read("fresh/Unity-iPhone.xcodeproj/project.pbxproj"));
}

TEST(XcodeSetup, RefusesHostileOrBrokenInputsBeforeWritingAnything) {
  struct Case {
    std::string name;
    std::function<void(const testing::ScratchDir&)> spoil;
    std::vector<std::string> domains;
    std::string error;
  };
  // A minimal project file with 100 nested parentheses; the parser refuses it by depth.
  const std::string deep = "// !$*UTF8*$!\n{ objects = { R = { isa = PBXProject; a = " + std::string(100, '(') +
                           std::string(100, ')') + "; }; }; rootObject = R; }";
  // Each case spoils a fresh copy, runs the setup with its domains, expects a failure whose
  // message contains the fragment, and requires the tree to equal the snapshot taken after
  // spoiling.
  for (const auto& c : std::vector<Case>{
           {"project nested too deep",
            [&](const auto& d) { d.write("ios/Unity-iPhone.xcodeproj/project.pbxproj", deep); },
            {"sdk"},
            "pbxproj: the project is nested too deep"},
           {"project cut short",
            [](const auto& d) {
              // Half of the file leaves its braces unbalanced; only the "pbxproj: line " prefix is
              // checked, since the line number depends on the cut.
              std::string text = d.read("ios/Unity-iPhone.xcodeproj/project.pbxproj");
              d.write("ios/Unity-iPhone.xcodeproj/project.pbxproj", text.substr(0, text.size() / 2));
            },
            {"sdk"},
            "pbxproj: line "},
           {"Info.plist broken",
            [](const auto& d) { d.write("ios/Info.plist", "<?xml version=\"1.0\"?><plist><dict><key>a</key>"); },
            {"sdk", "upush", "sign_in_with_apple"},
            "/Info.plist: plist: invalid XML property list"},
           {"entitlements no dictionary",
            [](const auto& d) { d.write("ios/Unity-iPhone.entitlements", "(a, b)"); },
            {"sdk", "upush"},
            "/Unity-iPhone.entitlements: plist: the root is an array, not a dictionary"},
           {"SDK folder missing",
            [](const auto& d) { fs::remove_all(d / "ios/VeltoSDK/VeltoSDKSentry"); },
            {"sdk", "upush", "sentry"},
            "SDK folder not found: "},
           {"Info.plist read-only",
            [](const auto& d) { ::chmod((d / "ios/Info.plist").c_str(), 0444); },
            {"sdk", "upush"},
            "open "},
       }) {
    SCOPED_TRACE(c.name);
    testing::ScratchDir dir;
    copyTree(kExample, dir / "ios");
    writeVeltoSDK(dir, "ios");
    c.spoil(dir);
    // The snapshot is taken after spoiling, so the comparison shows the failed setup wrote
    // nothing, not even the files whose steps come before the failing one.
    const auto before = treeContents(dir / "ios");
    // All parameters are empty; only the domains vary from case to case.
    auto run = setUp({dir / "ios", dir / "ios/Unity-iPhone.xcodeproj", c.domains, {}, "310027", ""});
    ASSERT_FALSE(run.status);
    EXPECT_TRUE(contains(run.status.error().message(), c.error)) << run.status.error().message();
    EXPECT_EQ(treeContents(dir / "ios"), before);
  }
}

// With the application target's product type changed, no target is an application, and the setup
// fails with this exact message before writing anything.
TEST(XcodeSetup, WithoutAnApplicationTargetTheFrameworksCannotBeEmbedded) {
  testing::ScratchDir dir;
  copyTree(kExample, dir / "ios");
  writeVeltoSDK(dir, "ios");
  std::string text = dir.read("ios/Unity-iPhone.xcodeproj/project.pbxproj");
  // Every occurrence of the application product type is replaced.
  text = replaceAll(text, "productType = \"com.apple.product-type.application\";",
                    "productType = \"com.apple.product-type.app-extension\";");
  dir.write("ios/Unity-iPhone.xcodeproj/project.pbxproj", text);
  const auto before = treeContents(dir / "ios");
  auto run = setUp({dir / "ios", dir / "ios/Unity-iPhone.xcodeproj", {"sdk", "upush"}, {}, "", ""});
  ASSERT_FALSE(run.status);
  EXPECT_EQ(run.status.error().message(), "application target not found");
  EXPECT_EQ(treeContents(dir / "ios"), before);
}

// associatedDomain keeps host and port, drops scheme, user, path and query, and returns "" for an
// input without a scheme, an empty input or a host with a space; port 80 is kept although it is
// the http default.
TEST(XcodeSetup, TheAssociatedDomainKeepsTheLinksPort) {
  for (const auto& [link, entry] : std::vector<std::pair<std::string, std::string>>{
           {"https://links.example.com:8443/", "applinks:links.example.com:8443"},
           {"https://links.example.com/app?x=1", "applinks:links.example.com"},
           {"http://user@links.example.com:80", "applinks:links.example.com:80"},
           {"links.example.com/app", ""},
           {"", ""},
           {"https://bad host/", ""},
       })
    EXPECT_EQ(associatedDomain(link), entry) << link;
}

}  // namespace
}  // namespace velto::ios::assembler
