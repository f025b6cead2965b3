// The project steps of the domains, run in a scratch project that the tests make the working directory.
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/android/packer/domains.hpp"
#include "core/android/packer/manifest/manifest.hpp"
#include "core/android/packer/unity_export.hpp"
#include "support/temp_dir.hpp"
#include "support/text.hpp"

namespace velto::android::packer {
namespace {

using testing::contains;
using testing::manifestFixture;

using Parameters = std::map<std::string, std::string>;

constexpr const char* kManifestFile = "unityLibrary/src/main/AndroidManifest.xml";
constexpr const char* kApplicationFile = "unityLibrary/src/main/java/com/ostrel/sdk/VeltoSDKApplication.java";
constexpr const char* kSplash = "com.ostrel.sdk.api.VeltoSDKSplashActivity";
constexpr const char* kQuickSplash = "com.ostrel.sdk.quicksdk.VeltoSDKQuickSDKSplashActivity";

bool exists(const std::string& path) { return std::filesystem::exists(path); }

// Every regular file below the working directory, with its content.
std::map<std::string, std::string> projectFiles() {
  std::map<std::string, std::string> files;
  // Walks from "." because the scratch export is the working directory. `lexically_normal` drops
  // the leading "./", so keys are plain relative paths, and map equality compares both the set of
  // files and each file's bytes.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(".")) {
    if (!entry.is_regular_file()) continue;
    // Binary mode, so contents compare byte for byte without newline translation.
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    files[entry.path().lexically_normal().string()] = ss.str();
  }
  return files;
}

// A Unity export in a scratch folder made the working directory, the distro's parameters and a data directory.
class DomainStepsTest : public ::testing::Test {
 protected:
  // Both folders exist before every test: the huawei step writes into `launcher`, and the
  // certificate steps look in the data directory, whose `official` folder has the same name as the
  // distro given to GetDistroDomains below.
  void SetUp() override {
    std::filesystem::create_directories("launcher");
    std::filesystem::create_directories("data/android/official");

    // The request points at `parameters_` itself. Steps that add defaults therefore write into the
    // fixture's map. Tests that assign a whole new map keep the pointer valid because the map
    // object stays the same.
    request_.DistroParameters = &parameters_;
    request_.BundleId = "com.example.game";
    request_.DataDir = "data/android";
  }

  // The registry's object for `key`, made as a setup makes it.
  std::shared_ptr<Domain> domain(const std::string& key) {
    // The domain is built afresh on each call from the current `parameters_`, so set parameters
    // before calling `pack`.
    auto domains = GetDistroDomains({key}, "official", parameters_);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
    // returning void; on failure the helper records the error and returns nullptr.
    EXPECT_TRUE(domains) << domains.error().message();
    return domains ? domains->at(key) : nullptr;
  }

  // Runs `key`'s project step with the request.
  base::Status pack(const std::string& key) {
    auto d = domain(key);
    // A missing domain becomes a failed status, so callers' `ASSERT_TRUE(pack(...))` fails instead
    // of dereferencing null.
    if (!d) return base::fail(std::string("no domain"));
    ::testing::internal::CaptureStdout();
    // Anything the step prints is captured and dropped to keep test output quiet.
    auto s = d->Pack(request_);
    ::testing::internal::GetCapturedStdout();
    return s;
  }

  // Opens the Unity manifest fixture as the setup does and hands it to the request.
  void openManifest() {
    // The fixture must be on disk before the layout's components are gathered and the manifest is
    // opened from it.
    dir_.write(kManifestFile, manifestFixture("unity_library.xml"));
    ASSERT_TRUE(manifest::GetManifestComponentsByLibrary(request_.Layout));
    ::testing::internal::CaptureStdout();
    auto opened =
        manifest::NewAndroidManifest(request_.Layout, "10001", parameters_, {"sdk"}, request_.BundleId, "", "", "");
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(opened) << opened.error().message();
    // The manifest lives in the optional member so the pointer given to the request stays valid. A
    // second call destroys the earlier manifest, which the looping test relies on after removing
    // `unityLibrary`.
    manifest_.emplace(std::move(*opened));
    request_.Manifest = &*manifest_;
  }

  // Must stay declared before `dir_`: members are initialized in declaration order, and `dir_`
  // binds to this export's folder.
  ScopedUnityExport export_;
  testing::ScratchDir& dir_ = export_.dir;
  Parameters parameters_;
  PackDomainRequest request_;
  // Empty until `openManifest`, so `request_.Manifest` stays null; the splash steps fail in that
  // state, as the last test checks.
  std::optional<manifest::AndroidManifest> manifest_;
};

// The snapshot is taken after the manifest and a certificate exist, so a step that reacted to
// either would show up as a new or changed file. Every key is compared with the same snapshot.
TEST_F(DomainStepsTest, DomainsWithoutStepWriteNothing) {
  openManifest();
  dir_.write("data/android/com.example.game.cert.pem", "cert");
  auto before = projectFiles();
  for (const char* key : {"gdt", "sdk", "game", "xiaomi", "upush_vivo", "oppo", "huya", "hykb"}) {
    SCOPED_TRACE(key);
    ASSERT_TRUE(pack(key));
    EXPECT_EQ(projectFiles(), before);
  }
}

// ---- huawei ----

TEST_F(DomainStepsTest, HuaweiWritesTheAgConnectFileUnchanged) {
  // The value holds a tab, newlines, '<' and '&'. An exact match therefore shows the parameter is
  // written without escaping or reformatting.
  const std::string services = "{\n\t\"client\": {\"app_id\": \"1<2&3\"}\n}";
  parameters_["huawei_agconnect_services_json"] = services;
  ASSERT_TRUE(pack("huawei"));
  EXPECT_EQ(dir_.read("launcher/agconnect-services.json"), services);
  // Octal 0644: owner read-write, everyone else read-only.
  EXPECT_EQ(testing::fileMode("launcher/agconnect-services.json"), 0644);

  // A second setup replaces the file.
  parameters_["huawei_agconnect_services_json"] = "{}";
  ASSERT_TRUE(pack("huawei"));
  EXPECT_EQ(dir_.read("launcher/agconnect-services.json"), "{}");
}

TEST_F(DomainStepsTest, HuaweiFailures) {
  struct Case {
    std::string name;
    bool withParameter;
    bool withLauncher;
    std::string message;
  } cases[] = {
      {"parameter missing", false, true, "the build parameter `huawei_agconnect_services_json` does not exist"},
      {"no launcher module", true, false, "open launcher/agconnect-services.json: no such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing the parameters and rebuilding `launcher` resets whatever the previous case left
    // behind.
    parameters_.clear();
    if (c.withParameter) parameters_["huawei_agconnect_services_json"] = "{}";
    std::filesystem::remove_all("launcher");
    if (c.withLauncher) std::filesystem::create_directories("launcher");
    auto s = pack("huawei");
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().message(), c.message);
    // Neither failure leaves a partial file, and the step does not create a missing launcher
    // folder.
    EXPECT_FALSE(exists("launcher/agconnect-services.json"));
    EXPECT_EQ(exists("launcher"), c.withLauncher);
  }
}

// ---- channel configuration files ----

TEST_F(DomainStepsTest, VivoSupplierConfig) {
  parameters_["vivo_app_id"] = "105566778";
  ASSERT_TRUE(pack("vivo"));
  // The app id goes into one supplier entry while the others stay empty objects; the expected text
  // includes the final newline.
  EXPECT_EQ(dir_.read("VeltoSDK/assets/supplierconfig.json"), R"({
    "supplier": {
        "vivo": {
            "appid": "105566778"
        },
        "xiaomi": {},
        "huawei": {},
        "oppo": {}
    }
}
)");
}

TEST_F(DomainStepsTest, BilibiliPaymentEntryLivesInTheBundlePackage) {
  // Set here so the expected path is tied to this bundle id: "com.example.game" becomes the
  // folders com/example/game.
  request_.BundleId = "com.example.game";
  ASSERT_TRUE(pack("bilibili"));
  EXPECT_EQ(dir_.read("VeltoSDK/java/com/example/game/wxapi/WXPayEntryActivity.java"), R"(
package com.example.game.wxapi;

import com.gsc.cashier_h5.BaseWXEntryActivity;

public class WXPayEntryActivity extends BaseWXEntryActivity { }
)");
  // Intermediate package folders are created with mode 0755.
  EXPECT_EQ(testing::fileMode("VeltoSDK/java/com/example"), 0755);
}

TEST_F(DomainStepsTest, BilibiliFolderFailure) {
  // A regular file at `VeltoSDK/java` makes creating the package folders fail. Only the prefix is
  // checked, since the rest of the message comes from the filesystem.
  dir_.write("VeltoSDK/java", "a file where the folder belongs");
  auto s = pack("bilibili");
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().message().starts_with("error creating java directory: ")) << s.error().message();
}

// Expected ini for the parameters of the next test: the three ids are filled in, and both
// anti-addiction switches are false because the disable flag is "true".
constexpr const char* kYsdkConf = R"(
;应用标识：QQ、微信与米大师支付
QQ_APP_ID= 1106000001
WX_APP_ID= wx0123456789abcdef
OFFER_ID= 1450000001

;YSDK服务地址：测试环境（已注释）与正式环境
;YSDK_URL=https://ysdktest.qq.com
YSDK_URL=https://ysdk.qq.com

;悬浮窗
YSDK_ICON_SWITCH=true
YSDK_ICON_CAPTURE_SWITCH=false
YSDK_ICON_LOCATION=100
YSDK_IMMERSIVE_ICON_SWITCH=true

;H5游戏
YSDK_H5GAME_SWITCH=false

;防沉迷
YSDK_ANTIADDICTION_SWITCH=false
YSDK_ANTIADDICTION_DIALOG_SWITCH=false
)";

TEST_F(DomainStepsTest, YingyongbaoConfig) {
  // Assignment replaces the whole map, dropping anything set earlier.
  parameters_ = {{"yingyongbao_qq_app_id", "1106000001"},
                 {"yingyongbao_wx_app_id", "wx0123456789abcdef"},
                 {"yingyongbao_midas_offer_id", "1450000001"},
                 {"yingyongbao_fangchenmi_disabled", "true"}};
  ASSERT_TRUE(pack("yingyongbao"));
  EXPECT_EQ(dir_.read("VeltoSDK/assets/ysdkconf.ini"), kYsdkConf);
}

TEST_F(DomainStepsTest, YingyongbaoAntiAddictionIsOnUnlessDisabled) {
  struct Case {
    std::optional<std::string> disabled;
    std::string switches;
  } cases[] = {
      {"true", "false"}, {"false", "true"}, {"TRUE", "true"}, {"yes", "true"}, {"", "true"}, {std::nullopt, "true"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.disabled.value_or("(missing)"));
    parameters_.clear();
    if (c.disabled) parameters_["yingyongbao_fangchenmi_disabled"] = *c.disabled;
    ASSERT_TRUE(pack("yingyongbao"));
    std::string ini = dir_.read("VeltoSDK/assets/ysdkconf.ini");
    // The surrounding newlines force a whole-line match, so "false" cannot pass as a prefix of a
    // longer value.
    EXPECT_TRUE(contains(ini, "\nYSDK_ANTIADDICTION_SWITCH=" + c.switches + "\n")) << ini;
    EXPECT_TRUE(contains(ini, "\nYSDK_ANTIADDICTION_DIALOG_SWITCH=" + c.switches + "\n")) << ini;
  }
}

TEST_F(DomainStepsTest, DouyinConfigDefaultsDebugModeToFalse) {
  // The manifest must be open because the screen orientation is read from it.
  openManifest();
  parameters_ = {{"douyin_app_id", "dy123"}, {"douyin_osdk_type", "osdk"}, {"douyin_osdk_pkg_type", "full"}};
  ASSERT_TRUE(pack("douyin"));
  // The expected text ends with a newline and a tab, so the step's trailing whitespace is checked
  // too.
  EXPECT_EQ(dir_.read("VeltoSDK/assets/config.json"),
            "{\n \"app_id\": \"dy123\",\n \"screen_orientation\": \"sensorLandscape\",\n \"osdk_type\": \"osdk\",\n"
            " \"osdk_pkg_type\": \"full\",\n \"debug_mode\": false\n}\n\t");
  // The default is added to the distro's own parameters.
  EXPECT_EQ(parameters_["douyin_debug_mode"], "false");
}

TEST_F(DomainStepsTest, DouyinOrientationAndDebugMode) {
  struct Case {
    std::string screenOrientation;
    std::string debugMode;
    std::string orientationLine;
    std::string debugLine;
  } cases[] = {
      {"sensorPortrait", "true", " \"screen_orientation\": \"sensorPortrait\",\n", " \"debug_mode\": true\n"},
      {"portrait", "false", " \"screen_orientation\": \"sensorLandscape\",\n", " \"debug_mode\": false\n"},
      {"sensorLandscape", "true", " \"screen_orientation\": \"sensorLandscape\",\n", " \"debug_mode\": true\n"},
  };
  openManifest();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.screenOrientation);
    // The orientation is changed on the open manifest object, not in the file, so the step must
    // read it through `request_.Manifest`.
    manifest_->ScreenOrientation = c.screenOrientation;
    parameters_ = {{"douyin_debug_mode", c.debugMode}};
    ASSERT_TRUE(pack("douyin"));
    std::string config = dir_.read("VeltoSDK/assets/config.json");
    EXPECT_TRUE(contains(config, c.orientationLine)) << config;
    EXPECT_TRUE(contains(config, c.debugLine)) << config;
    // An explicit debug mode is left exactly as given, not replaced by the default.
    EXPECT_EQ(parameters_["douyin_debug_mode"], c.debugMode);
  }
}

// ---- certificates ----

TEST_F(DomainStepsTest, CertificateIsCopiedWhenTheDataDirectoryHasOne) {
  for (const char* key : {"kwaimonitor", "applog"}) {
    SCOPED_TRACE(key);
    // Reset per key, so the second key starts with no copied certificate and no VeltoSDK folder.
    std::filesystem::remove_all("VeltoSDK");
    std::filesystem::remove("data/android/com.example.game.cert.pem");

    // Without a certificate of the bundle id nothing is copied, even when another bundle id has one.
    dir_.write("data/android/com.example.other.cert.pem", "other");
    ASSERT_TRUE(pack(key));
    // When there is nothing to copy, not even the VeltoSDK folder is created.
    EXPECT_FALSE(exists("VeltoSDK"));

    const std::string pem = "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n";
    dir_.write("data/android/com.example.game.cert.pem", pem);
    ASSERT_TRUE(pack(key));
    EXPECT_EQ(dir_.read("VeltoSDK/assets/com.example.game.cert.pem"), pem);
    EXPECT_EQ(testing::fileMode("VeltoSDK/assets/com.example.game.cert.pem"), 0644);
    // Only the certificate named after the bundle id is copied, not every pem file in the data
    // directory.
    EXPECT_FALSE(exists("VeltoSDK/assets/com.example.other.cert.pem"));
  }
}

TEST_F(DomainStepsTest, CertificateCopyFailureIsReported) {
  dir_.write("data/android/com.example.game.cert.pem", "pem");
  // A file at `VeltoSDK/assets` makes creating the destination folder fail.
  dir_.write("VeltoSDK/assets", "a file where the folder belongs");
  auto s = pack("applog");
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().message().starts_with("error creating destination directory: ")) << s.error().message();
}

// ---- application classes and splash activities ----

TEST_F(DomainStepsTest, ChannelApplicationClassesAndSplashActivities) {
  struct Case {
    std::string key;
    std::string superClass;  // empty: the step writes no application class
    std::string splash;      // the splash activity that ends up in the manifest, if any
    bool launcherMoves;      // the splash activity takes the launcher intent filter
  } cases[] = {
      {"maowo", "HuoUnionApplication", "", false},
      {"meituo", "BeemixApplication", "", false},
      {"mumu", "BaseApplication", kSplash, false},
      {"quicksdk", "QuickSdkApplication", kQuickSplash, true},
      {"4399", "", kSplash, false},
      {"leidian", "", kSplash, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    // Removing `unityLibrary` and reopening gives each case a fresh manifest fixture, so a splash
    // activity added by an earlier case cannot linger.
    std::filesystem::remove_all("unityLibrary");
    openManifest();
    // Every case gets the same parameters. The maowo app id looks like a template action, and each
    // step must still succeed with it.
    parameters_ = {{"maowo_app_id", "{{.x}}"}};
    ASSERT_TRUE(pack(c.key));

    if (c.superClass.empty()) {
      EXPECT_FALSE(exists(kApplicationFile));
    } else {
      std::string application = dir_.read(kApplicationFile);
      EXPECT_TRUE(contains(application, "\npublic class VeltoSDKApplication extends " + c.superClass + " {\n"))
          << application;
      // A line ending in ".<superClass>;" shows the superclass is imported from a package.
      EXPECT_TRUE(contains(application, "." + c.superClass + ";\n")) << application;
    }

    std::string written = dir_.read(kManifestFile);
    for (const char* splash : {kSplash, kQuickSplash}) {
      // Each splash name must appear exactly when it is the case's splash. For example, quicksdk
      // must add kQuickSplash and must not add kSplash.
      EXPECT_EQ(contains(written, std::string("android:name=\"") + splash + "\""), c.splash == splash) << splash << "\n"
                                                                                                       << written;
    }
    if (!c.splash.empty()) {
      // The launcher intent filter now belongs to the splash activity, or to nobody but the splash.
      std::string afterSplash = written.substr(written.find(c.splash));
      EXPECT_EQ(contains(afterSplash, "android.intent.category.LAUNCHER"), c.launcherMoves) << written;
    }
  }
}

TEST_F(DomainStepsTest, ApplicationWriteFailureNamesTheText) {
  // `create_directories` makes every part of the path a folder, including the final file name, so
  // the class file cannot be written.
  std::filesystem::create_directories(kApplicationFile);  // a folder where the file belongs
  auto s = pack("meituo");
  ASSERT_FALSE(s);
  // The message opens with the generated text's first line and also contains the class
  // declaration, so the whole generated text is in the error.
  EXPECT_TRUE(s.error().message().starts_with("error generating template for package com.ostrel.sdk;\n"))
      << s.error().message();
  EXPECT_TRUE(contains(s.error().message(), "extends BeemixApplication {")) << s.error().message();
}

TEST_F(DomainStepsTest, SplashStepsNeedTheOpenManifest) {
  // `openManifest` is never called here, so `request_.Manifest` is null for every key.
  for (const char* key : {"4399", "leidian", "mumu", "quicksdk"}) {
    SCOPED_TRACE(key);
    auto s = pack(key);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().message(), "the AndroidManifest.xml is not open");
  }
}

}  // namespace
}  // namespace velto::android::packer
