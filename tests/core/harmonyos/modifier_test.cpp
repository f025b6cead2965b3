// The project modifier's steps on small projects in a scratch working directory.
#include "core/harmonyos/modifier/modifier.hpp"

#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/temp_dir.hpp"
#include "support/text.hpp"

namespace velto::harmonyos::modifier {
namespace {

namespace fs = std::filesystem;
using base::Json;
using testing::contains;

constexpr const char* kSdkRepo = "https://ohpm.ostrel.com/repos/ohpm";
constexpr const char* kPublicRegistry = "https://ohpm.openharmony.cn/ohpm";
constexpr const char* kBytedanceRepo = "https://artifact.bytedance.com/repository/byted-ohpm";
constexpr const char* kAuthLine = "//ohpm.ostrel.com/repos/ohpm/:_read_auth=tok-1";

// A request with everything the modifier needs.
ModifyRequest completeRequest() {
  // ValidateRequest accepts this request as it stands, so each case in the ValidateRequest test
  // can break exactly one field of it. qq_app_id keeps its surrounding spaces on purpose: the
  // module step must trim it, and the QQ skill's expected host is "1101".
  ModifyRequest request;
  request.DistroName = "d";
  request.GameId = "310027";
  request.BundleId = "com.example.game";
  // The SDK version parameter becomes the version of every package in velto-dep.json5. The client
  // and app IDs become the client_id and app_id metadata values in module.json5.
  request.Parameters = {{"sdk_ohpm_repo_access_token", "tok-1"},
                        {"sdk_harmonyos_version_huawei", "1.4.0"},
                        {"huawei_harmonyos_client_id", "client-1"},
                        {"huawei_harmonyos_app_id", "app-1"},
                        {"game_universal_link", "https://link.example.com/hm/"},
                        {"qq_app_id", " 1101 "}};
  return request;
}

// A scratch folder made the working directory for one test, with a modifier over a request the test fills.
class ModifierStep : public ::testing::Test {
 protected:
  // The modifier reads and writes paths relative to the working directory, so each test runs
  // inside its own scratch folder. TearDown restores the saved directory so that later tests do
  // not start in a folder that is removed.
  void SetUp() override {
    saved_ = fs::current_path();
    fs::current_path(dir.path());
  }
  void TearDown() override { fs::current_path(saved_); }

  // Built on each call from the current request, so a test can edit request between two steps and
  // the next step sees the edit.
  HarmonyOSModifier modifier() const { return NewHarmonyOSModifier(request, tools_); }
  // The module document after setEntryModule over `module` (the "module" object's text).
  Json entryModule(const std::string& module) {
    // The text is wrapped in a top-level "module" key. The ability source folder is created
    // because setEntryModule writes VeltoSDKAbility.ets under it.
    dir.write("entry/src/main/module.json5", "{\"module\": " + module + "}");
    fs::create_directories("entry/src/main/ets/ability");
    auto s = modifier().setEntryModule();
    // EXPECT rather than ASSERT, because a helper that returns a value cannot ASSERT. On failure
    // the test still goes on to parse and compare whatever file is there.
    EXPECT_TRUE(s) << s.error().message();
    return Json::parse(dir.read("entry/src/main/module.json5"))["module"];
  }

  testing::ScratchDir dir;
  ModifyRequest request = completeRequest();

 private:
  fs::path saved_;
  command_line_tools::CommandLineTools tools_{command_line_tools::Hvigorw("hvigorw"), command_line_tools::Ohpm("ohpm"),
                                              command_line_tools::HapSignTool("hap-sign-tool.jar")};
};

// Each case starts from either no .ohpmrc or the given text, then runs the step with the given
// domains and compares the exact text.
TEST_F(ModifierStep, OhpmrcGetsTheRepositoriesAndTheToken) {
  std::string sdkAndPublic = std::string("registry=") + kSdkRepo + "," + kPublicRegistry;
  struct Case {
    std::string name;
    std::optional<std::string> before;  // nullopt: no .ohpmrc
    std::vector<std::string> domains;
    std::string after;
  };
  // The cases show these rules. Leading and trailing spaces of the registry line are dropped. An
  // existing registry line keeps its mirrors and gains only the SDK repository; the public
  // registry is added only when no registry line exists. The extra repository appears only with
  // appconvert. An old read-token line is replaced in place. A new token line goes at the end
  // without a newline, after an empty line when the old text ended in one.
  const Case cases[] = {
      {"new file", std::nullopt, {}, sdkAndPublic + "\n" + kAuthLine + "\n"},
      {"new file with appconvert",
       std::nullopt,
       {"appconvert"},
       sdkAndPublic + "," + kBytedanceRepo + "\n" + kAuthLine + "\n"},
      {"SDK repository added, ByteDance removed",
       std::string("strict_ssl=true\n registry=https://mirror.example/ohpm/,") + kBytedanceRepo + " \n",
       {},
       std::string("strict_ssl=true\nregistry=https://mirror.example/ohpm/,") + kSdkRepo + "\n\n" + kAuthLine},
      {"ByteDance added for appconvert, new token",
       sdkAndPublic + "\n//ohpm.ostrel.com/repos/ohpm/:_read_auth=old\n",
       {"appconvert"},
       sdkAndPublic + "," + kBytedanceRepo + "\n" + kAuthLine + "\n"},
      {"no registry line", "strict_ssl=true", {}, "strict_ssl=true\n" + sdkAndPublic + "\n" + kAuthLine},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removing the file first keeps a file left by the previous case out of this one.
    fs::remove(".ohpmrc");
    if (c.before) dir.write(".ohpmrc", *c.before);
    request.Domains = c.domains;
    auto s = modifier().setOhpmConfigFile();
    ASSERT_TRUE(s) << s.error().message();
    // The text is compared exactly, including whether it ends in a newline. The mode check after
    // it holds for new files and rewritten files alike.
    EXPECT_EQ(dir.read(".ohpmrc"), c.after);
    // The file holds the read token.
    EXPECT_EQ(testing::fileMode(dir / ".ohpmrc"), 0600);
  }

  // A file that is right already is not written (a write would make it 0600).
  dir.write(".ohpmrc", sdkAndPublic + "\n" + kAuthLine + "\n");
  ::chmod((dir / ".ohpmrc").c_str(), 0640);
  // The file already matches what the step would write with no domains. Its 0640 mode surviving
  // shows that the step compared the text and skipped the write.
  request.Domains = {};
  ASSERT_TRUE(modifier().setOhpmConfigFile());
  EXPECT_EQ(testing::fileMode(dir / ".ohpmrc"), 0640);

  // Without the token the step fails with the same message ValidateRequest gives.
  request.Parameters.erase("sdk_ohpm_repo_access_token");
  EXPECT_EQ(modifier().setOhpmConfigFile().error().message(), "missing sdk_ohpm_repo_access_token");
}

// Product a's version is below the floor and is raised to 5.1.0(18), and its useNormalizedOHMUrl
// is set to true. Product b's 6.0.0(20) is above the floor and is kept, but b still gains the
// strictMode option. Product c's number 12 is replaced by the string. Its buildOption 'x' is not
// an object and is left alone, as is the product that is only a string.
TEST_F(ModifierStep, BuildProfileRaisesTheSdkVersionOnly) {
  dir.write("build-profile.json5", R"json5({
  app: {
    products: [
      {name: 'a', compatibleSdkVersion: '5.0.0(12)', buildOption: {strictMode: {useNormalizedOHMUrl: false}}},
      {name: 'b', compatibleSdkVersion: '6.0.0(20)'},
      {name: 'c', compatibleSdkVersion: 12, buildOption: 'x'},
      'not an object',
    ],
  },
  modules: [{name: 'entry', srcPath: './entry'}],
})json5");
  ASSERT_TRUE(modifier().setCompatibleSdkVersion());
  // The file comes back as plain JSON with 4-space indent and sorted keys. The json5 unquoted
  // keys, single quotes and trailing comma are gone.
  EXPECT_EQ(dir.read("build-profile.json5"), R"json({
    "app": {
        "products": [
            {
                "buildOption": {
                    "strictMode": {
                        "useNormalizedOHMUrl": true
                    }
                },
                "compatibleSdkVersion": "5.1.0(18)",
                "name": "a"
            },
            {
                "buildOption": {
                    "strictMode": {
                        "useNormalizedOHMUrl": true
                    }
                },
                "compatibleSdkVersion": "6.0.0(20)",
                "name": "b"
            },
            {
                "buildOption": "x",
                "compatibleSdkVersion": "5.1.0(18)",
                "name": "c"
            },
            "not an object"
        ]
    },
    "modules": [
        {
            "name": "entry",
            "srcPath": "./entry"
        }
    ]
})json");

  struct Case {
    const char* text;
    const char* error;
  };
  const Case bad[] = {
      {"{\"app\": []}", "invalid or missing 'app' section"},
      {"{\"app\": {\"products\": {}}}", "invalid or missing 'products' array"},
      {"{\n  // DevEco's note\n  \"app\": {}\n}",
       "json5 unmarshal error: comments are not supported (line 2, column 3): the file would lose them when it is "
       "written back; remove them and run again"},
  };
  for (const auto& c : bad) {
    dir.write("build-profile.json5", c.text);
    auto s = modifier().setCompatibleSdkVersion();
    ASSERT_FALSE(s) << c.text;
    EXPECT_EQ(s.error().message(), c.error);
    EXPECT_EQ(dir.read("build-profile.json5"), c.text) << "left as it was";
  }
}

// The step acts only when entry/src/main/cpp/CMakeLists.txt exists. It then adds arguments,
// cppFlags and the CMake path beside the existing abiFilters. The result is compared as parsed
// JSON, so formatting does not matter.
TEST_F(ModifierStep, NativeOptionsOnlyWithTheNativeBuild) {
  const std::string profile = "{\"buildOption\": {\"externalNativeOptions\": {\"abiFilters\": [\"arm64-v8a\"],}}}";
  dir.write("entry/build-profile.json5", profile);
  ASSERT_TRUE(modifier().setEntryNativeOptions());
  EXPECT_EQ(dir.read("entry/build-profile.json5"), profile) << "no CMakeLists.txt, no change";

  dir.write("entry/src/main/cpp/CMakeLists.txt", "project(entry)\n");
  ASSERT_TRUE(modifier().setEntryNativeOptions());
  EXPECT_EQ(Json::parse(dir.read("entry/build-profile.json5")),
            Json::parse(R"({"buildOption": {"externalNativeOptions": {"abiFilters": ["arm64-v8a"], "arguments": "",
                             "cppFlags": "", "path": "./src/main/cpp/CMakeLists.txt"}}})"));

  // A buildOption that is not an object is refused, and the message names the file.
  dir.write("entry/build-profile.json5", "{\"buildOption\": []}");
  EXPECT_EQ(modifier().setEntryNativeOptions().error().message(),
            "invalid 'buildOption' section in entry/build-profile.json5");
}

// With domains sdk, weixin and qq the file lists core, huawei-harmonyos, qq and weixin. The second
// run with qq alone keeps core and huawei-harmonyos. Output is compact JSON with sorted keys and
// empty devDependencies and dynamicDependencies objects.
TEST_F(ModifierStep, DependencyFileFollowsTheDistrosDomains) {
  request.Domains = {"sdk", "weixin", "qq"};
  ASSERT_TRUE(modifier().setVeltoSDKDependencyFile());
  EXPECT_EQ(dir.read("velto-dep.json5"),
            R"({"dependencies":{"@ostrel-sdk/core":"1.4.0","@ostrel-sdk/huawei-harmonyos":"1.4.0",)"
            R"("@ostrel-sdk/qq":"1.4.0","@ostrel-sdk/weixin":"1.4.0"},"devDependencies":{},"dynamicDependencies":{}})");

  // An entry placed by hand stays; the dropped domain's package goes.
  std::string edited = dir.read("velto-dep.json5");
  // 20 is the length of "devDependencies":{} with its quotes, so the empty object is swapped for
  // one hand-written entry.
  edited.replace(edited.find("\"devDependencies\":{}"), 20, "\"devDependencies\":{\"@game/tools\":\"<2\"}");
  dir.write("velto-dep.json5", edited);
  request.Domains = {"qq"};
  request.Parameters["sdk_harmonyos_version_huawei"] = "1.5.0";
  ASSERT_TRUE(modifier().setVeltoSDKDependencyFile());
  EXPECT_EQ(dir.read("velto-dep.json5"),
            R"({"dependencies":{"@ostrel-sdk/core":"1.5.0","@ostrel-sdk/huawei-harmonyos":"1.5.0",)"
            R"("@ostrel-sdk/qq":"1.5.0"},"devDependencies":{"@game/tools":"\u003c2"},"dynamicDependencies":{}})");

  // A dependencies member that is not an object of version strings is refused with a parse error
  // naming the file.
  dir.write("velto-dep.json5", "{\"dependencies\": [1]}");
  EXPECT_EQ(modifier().setVeltoSDKDependencyFile().error().message(),
            "failed to parse velto-dep.json5: member \"dependencies\" is not an object of version strings");
}

TEST_F(ModifierStep, TuanjieEntryModuleBecomesTheSdksAndStaysSoOnTheNextRun) {
  request.Icon = "game_icon.png";
  request.Domains = {"weibo"};
  const std::string tuanjie = R"({
    "mainElement": "TuanjiePlayerAbility",
    "metadata": [{"name": "first", "value": "1"}, {"name": "client_id", "value": "old"}],
    "abilities": [{"name": "TuanjiePlayerAbility", "srcEntry": "./ets/ability/TuanjiePlayerAbility.ets",
                   "icon": "$media:app_icon", "exported": false,
                   "skills": [{"entities": ["entity.system.home"], "actions": ["ohos.want.action.home"]}]}],
    "requestPermissions": [{"name": "ohos.permission.VIBRATE",
                            "usedScene": {"abilities": ["TuanjiePlayerAbility", "Other"], "when": "inuse"}}]
  })";
  // The original main ability is renamed everywhere it is named: mainElement, the ability name and
  // srcEntry, and the permission's usedScene list. Other names in that list, such as "Other", are
  // kept.
  Json module = entryModule(tuanjie);
  EXPECT_EQ(module["mainElement"], "VeltoSDKAbility");
  const Json& ability = module["abilities"][0];
  EXPECT_EQ(ability["name"], "VeltoSDKAbility");
  EXPECT_EQ(ability["srcEntry"], "./ets/ability/VeltoSDKAbility.ets");
  // The icon follows request.Icon without its extension: "game_icon.png" becomes
  // "$media:game_icon".
  EXPECT_EQ(ability["icon"], "$media:game_icon");
  EXPECT_EQ(ability["exported"], true) << "a share domain exports the main ability";
  EXPECT_EQ(module["requestPermissions"][0]["usedScene"]["abilities"], Json::array({"VeltoSDKAbility", "Other"}));
  // Only weibo among the share domains: its scheme and the one every distro gets, no Weixin or QQ skill.
  EXPECT_EQ(module["querySchemes"], Json::array({"weixin", "sinaweibo"}));
  // client_id is updated in place, app_id is appended, and the unrelated first entry is untouched.
  EXPECT_EQ(module["metadata"], Json::parse(R"([{"name": "first", "value": "1"}, {"name": "client_id",
                                  "value": "client-1"}, {"name": "app_id", "value": "app-1"}])"));
  // The home skill is kept. The universal link is split into scheme, host and a path without its
  // leading slash ("/hm/" becomes "hm/"), with domainVerify set. The custom scheme is "ostrel"
  // followed by the GameId, giving ostrel310027.
  EXPECT_EQ(ability["skills"], Json::parse(R"([
    {"entities": ["entity.system.home"], "actions": ["ohos.want.action.home"]},
    {"entities": ["entity.system.browsable"], "actions": ["ohos.want.action.viewData"],
     "uris": [{"scheme": "https", "host": "link.example.com", "path": "hm/"}], "domainVerify": true},
    {"entities": ["entity.system.browsable"], "actions": ["ohos.want.action.viewData"],
     "uris": [{"scheme": "ostrel310027"}]}])"));
  // The generated ability subclasses the original main ability class, so that ability's code still
  // runs.
  EXPECT_TRUE(contains(dir.read("entry/src/main/ets/ability/VeltoSDKAbility.ets"),
                       "export default class VeltoSDKAbility extends TuanjiePlayerAbility {"));

  // The next run finds every addition and changes nothing.
  std::string first = dir.read("entry/src/main/module.json5");
  // A second run over its own output writes the same text, so the step does not duplicate skills,
  // metadata or schemes.
  ASSERT_TRUE(modifier().setEntryModule());
  EXPECT_EQ(dir.read("entry/src/main/module.json5"), first);
  // The permission step leaves the SDK's own ability alone.
  request.Domains = {"appconvert"};
  // appconvert adds a permission when another ability is main, as a later test shows. With
  // mainElement already VeltoSDKAbility, this step leaves the file unchanged.
  ASSERT_TRUE(modifier().appendPermissionsForDomains());
  EXPECT_EQ(dir.read("entry/src/main/module.json5"), first);
}

// The only main-ability change is renaming to VeltoSDKAbility, so this test's "Main" ability is
// never renamed and receives the share callbacks itself.
TEST_F(ModifierStep, ShareCallbacksOnTheMainAbilityLinksOnTheFirst) {
  request.Domains = {"weixin", "qq", "douyin_open"};
  request.Parameters["game_universal_link"] = "https://link.example.com:8443/";
  Json module = entryModule(R"({
    "mainElement": "Main",
    "querySchemes": "not a list",
    "abilities": [
      {"name": "Splash", "skills": [{"entities": ["e"], "actions": ["a"],
                                      "uris": [{"scheme": "https", "host": "link.example.com:8443", "path": ""}]}]},
      {"name": "Main", "skills": [{"entities": ["entity.system.home"], "actions": ["ohos.want.action.home"]},
                                  {"entities": [], "actions": [], "uris": [{"scheme": "qqopenapi", "host": "old"}]}]}
    ]
  })");
  // The querySchemes value "not a list" is replaced by a full list for the three share domains.
  EXPECT_EQ(module["querySchemes"],
            Json::array({"weixin", "snssdk1128", "douyinopensdk", "wxopensdk", "https", "qqopenapi"}));
  const Json& splash = module["abilities"][0];
  // The link with path "/" was there already (empty path); the custom scheme is added to the first ability.
  ASSERT_EQ(splash["skills"].size(), 2u);
  EXPECT_EQ(splash["skills"][1]["uris"][0], (Json{{"scheme", "ostrel310027"}}));
  EXPECT_FALSE(splash.contains("exported"));
  const Json& main = module["abilities"][1];
  // Only the main ability is exported, and Splash gains no exported key.
  EXPECT_EQ(main["exported"], true);
  // The home skill gains the Weixin action. The stale qqopenapi skill is replaced in place by one
  // with the trimmed app ID as host and the auth/share pathRegex.
  EXPECT_EQ(main["skills"], Json::parse(R"([
    {"entities": ["entity.system.home"], "actions": ["ohos.want.action.home", "wxentity.action.open"]},
    {"entities": ["entity.system.browsable"], "actions": ["ohos.want.action.viewData"],
     "uris": [{"scheme": "qqopenapi", "host": "1101", "pathRegex": "\\b(auth|share)\\b"}]}])"));
}

// When the main ability has no skills, a home-entity skill carrying only the Weixin action is
// created. The rerun shows it is recognised and not added twice.
TEST_F(ModifierStep, WeixinCallbackGetsItsOwnSkillOnceWithoutAHomeSkill) {
  request.Domains = {"weixin"};
  const std::string module = R"({"mainElement": "Main", "abilities": [{"name": "Main"}]})";
  Json first = entryModule(module);
  EXPECT_EQ(first["abilities"][0]["skills"][0],
            Json::parse(R"({"entities": ["entity.system.home"], "actions": ["wxentity.action.open"]})"));
  std::string written = dir.read("entry/src/main/module.json5");
  ASSERT_TRUE(modifier().setEntryModule());
  EXPECT_EQ(dir.read("entry/src/main/module.json5"), written);
}

TEST_F(ModifierStep, PermissionsForAnotherEntryAbility) {
  request.Domains = {"appconvert", "solar_engine"};
  // The main ability here is not the SDK's, so permissions are added with it in usedScene.
  dir.write("entry/src/main/module.json5", R"({"module": {"mainElement": "EntryAbility",
    "requestPermissions": [{"name": "ohos.permission.INTERNET"}]}})");
  ::testing::internal::CaptureStdout();
  // The step logs its progress to stdout, which is captured so the exact log can be compared.
  ASSERT_TRUE(modifier().appendPermissionsForDomains());
  std::string out = ::testing::internal::GetCapturedStdout();
  // INTERNET stays first, and APP_TRACKING_CONSENT appears once even though the log shows a second
  // request for it that was skipped as a duplicate.
  EXPECT_EQ(Json::parse(dir.read("entry/src/main/module.json5"))["module"]["requestPermissions"], Json::parse(R"([
    {"name": "ohos.permission.INTERNET"},
    {"name": "ohos.permission.APP_TRACKING_CONSENT", "reason": "$string:app_tracking_consent_describe",
     "usedScene": {"abilities": ["EntryAbility"], "when": "inuse"}}])"));
  EXPECT_EQ(out,
            "appendPermissionsForDomains: processing entry/src/main/module.json5\n"
            "appendPermissionsForDomains: mainElement = EntryAbility\n"
            "Will add permission: ohos.permission.APP_TRACKING_CONSENT with abilities=[EntryAbility] for "
            "domain=appconvert\n"
            "Permission ohos.permission.APP_TRACKING_CONSENT already exists, skipping\n"
            "appendPermissionsForDomains: added 1 permissions, completed\n");
}

TEST_F(ModifierStep, EntryModuleRefusalsLeaveModuleJsonAsItWas) {
  struct Case {
    std::string name;
    std::string module;
    std::map<std::string, std::string> parameters;  // replaced; an empty value removes the parameter
    std::vector<std::string> domains;
    std::string error;
  };
  // The Huawei IDs and the universal link are checked even with no domains. The link error text
  // comes from URL parsing of the space in the host.
  const Case cases[] = {
      {"no module object", "[]", {}, {}, "invalid module.json5: missing or invalid \"module\" field"},
      {"main ability missing",
       R"({"mainElement": "Main", "abilities": [{"name": "Other"}]})",
       {},
       {"weixin"},
       "invalid module.json5: mainElement Ability \"Main\" not found"},
      {"no QQ app ID",
       R"({"mainElement": "Main", "abilities": [{"name": "Main"}]})",
       {{"qq_app_id", ""}},
       {"qq"},
       "missing qq_app_id"},
      {"no Huawei app ID",
       R"({"abilities": [{}]})",
       {{"huawei_harmonyos_app_id", ""}},
       {},
       "missing huawei_harmonyos_client_id or huawei_harmonyos_app_id"},
      {"bad link",
       R"({"abilities": [{}]})",
       {{"game_universal_link", "https://bad host/"}},
       {},
       "parse \"https://bad host/\": invalid character \" \" in host name"},
      {"no abilities", R"({"abilities": []})", {}, {}, "invalid module.json5: missing or invalid \"abilities\" field"},
      {"first ability not an object",
       R"({"abilities": [1]})",
       {},
       {},
       "invalid module.json5: missing or invalid \"abilities[0]\" field"},
  };
  fs::create_directories("entry/src/main/ets/ability");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The request is restored after each case, so one case's parameter edits do not reach the
    // next.
    ModifyRequest saved = request;
    for (const auto& [k, v] : c.parameters)
      v.empty() ? (void)request.Parameters.erase(k) : (void)(request.Parameters[k] = v);
    request.Domains = c.domains;
    std::string text = "{\"module\": " + c.module + "}";
    dir.write("entry/src/main/module.json5", text);
    auto s = modifier().setEntryModule();
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().message(), c.error);
    // Every refusal happens before any write, so the file keeps its exact text.
    EXPECT_EQ(dir.read("entry/src/main/module.json5"), text);
    request = saved;
  }
  // A syntax error names the file and position. Column 15 is the second comma in {"module": {},,}.
  dir.write("entry/src/main/module.json5", "{\"module\": {},,}");
  EXPECT_EQ(modifier().setEntryModule().error().message(),
            "entry/src/main/module.json5: invalid character ',' looking for an object key at line 1, column 15");
}

// Each case changes one field of the complete request. Whitespace-only values count as empty, as
// the " " bundle ID and QQ ID show, and the bundle ID message names the distro "d".
TEST(ValidateRequest, RefusesWhatWouldWriteABrokenProject) {
  const ModifyRequest complete = completeRequest();
  EXPECT_TRUE(ValidateRequest(complete));
  struct Case {
    std::function<void(ModifyRequest&)> change;
    std::string error;
  };
  const Case cases[] = {
      {[](auto& r) { r.BundleId = " "; }, "the bundle ID of distro d is empty"},
      {[](auto& r) { r.Parameters["sdk_harmonyos_version_huawei"] = ""; }, "missing sdk_harmonyos_version_huawei"},
      {[](auto& r) { r.Parameters.erase("sdk_ohpm_repo_access_token"); }, "missing sdk_ohpm_repo_access_token"},
      {[](auto& r) { r.Parameters.erase("huawei_harmonyos_client_id"); },
       "missing huawei_harmonyos_client_id or huawei_harmonyos_app_id"},
      {[](auto& r) { r.Parameters.erase("game_universal_link"); }, "invalid game universal link"},
      {[](auto& r) { r.GameId = ""; }, "invalid game id for custom scheme"},
      {[](auto& r) { r.Domains = {"qq"}, r.Parameters["qq_app_id"] = " "; }, "missing qq_app_id"},
  };
  for (const auto& c : cases) {
    ModifyRequest request = complete;
    c.change(request);
    auto s = ValidateRequest(request);
    ASSERT_FALSE(s) << c.error;
    EXPECT_EQ(s.error().message(), c.error);
  }
}

}  // namespace
}  // namespace velto::harmonyos::modifier
