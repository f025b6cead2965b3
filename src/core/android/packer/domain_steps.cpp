// The project steps of the domains that need more than a Gradle dependency: channel configuration files,
// the payment entry activity, copied certificates, channel application classes and splash activities.
#include <map>
#include <string>
#include <string_view>

#include "base/file.hpp"
#include "base/template.hpp"
#include "core/android/packer/domains.hpp"
#include "core/android/packer/gen_template.hpp"
#include "core/android/packer/manifest/manifest.hpp"
#include "core/android/templates/application_java.hpp"
#include "core/settings.hpp"
#include "core/utils/file_util.hpp"

namespace velto::android::packer {
namespace {

using Parameters = std::map<std::string, std::string>;

// The splash activity that 4399, LeiDian and MuMu show in front of the game.
constexpr const char* kSplashActivity = "com.ostrel.sdk.api.VeltoSDKSplashActivity";
// QuickSDK's own splash activity, which becomes the launcher.
constexpr const char* kQuickSDKSplashActivity = "com.ostrel.sdk.quicksdk.VeltoSDKQuickSDKSplashActivity";

// vivo's supplier configuration (the device identifier suppliers of the MSA SDK).
constexpr std::string_view kSupplierTemplate = R"({
    "supplier": {
        "vivo": {
            "appid": "{{.vivo_app_id}}"
        },
        "xiaomi": {},
        "huawei": {},
        "oppo": {}
    }
}
)";

// bilibili's WeChat payment callback, which must live in <bundle id>.wxapi.
constexpr std::string_view kWXPayEntryTemplate = R"(
package {{.bundleId}}.wxapi;

import com.gsc.cashier_h5.BaseWXEntryActivity;

public class WXPayEntryActivity extends BaseWXEntryActivity { }
)";

// YingYongBao's YSDK configuration; @YSDK_TEST_URL@ and @YSDK_URL@ are replaced by the service addresses
// before parsing. A missing "yingyongbao_fangchenmi_disabled" leaves the anti-addiction switches on.
constexpr std::string_view kYsdkTemplate = R"(
;应用标识：QQ、微信与米大师支付
QQ_APP_ID= {{.yingyongbao_qq_app_id}}
WX_APP_ID= {{.yingyongbao_wx_app_id}}
OFFER_ID= {{.yingyongbao_midas_offer_id}}

;YSDK服务地址：测试环境（已注释）与正式环境
;YSDK_URL=@YSDK_TEST_URL@
YSDK_URL=@YSDK_URL@

;悬浮窗
YSDK_ICON_SWITCH=true
YSDK_ICON_CAPTURE_SWITCH=false
YSDK_ICON_LOCATION=100
YSDK_IMMERSIVE_ICON_SWITCH=true

;H5游戏
YSDK_H5GAME_SWITCH=false

;防沉迷
YSDK_ANTIADDICTION_SWITCH={{if eq .yingyongbao_fangchenmi_disabled "true"}}false{{else}}true{{end}}
YSDK_ANTIADDICTION_DIALOG_SWITCH={{if eq .yingyongbao_fangchenmi_disabled "true"}}false{{else}}true{{end}}
)";

// Douyin's SDK configuration; @ORIENTATION@ is replaced by the orientation word before parsing.
// The file ends with a line break and a tab after the closing brace.
constexpr std::string_view kDouyinTemplate =
    "{\n"
    " \"app_id\": \"{{.douyin_app_id}}\",\n"
    " \"screen_orientation\": \"@ORIENTATION@\",\n"
    " \"osdk_type\": \"{{.douyin_osdk_type}}\",\n"
    " \"osdk_pkg_type\": \"{{.douyin_osdk_pkg_type}}\",\n"
    " \"debug_mode\": {{.douyin_debug_mode}}\n"
    "}\n"
    "\t";

std::string replaceAll(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  size_t at = 0;
  for (size_t hit = text.find(from); hit != std::string_view::npos; hit = text.find(from, at)) {
    out.append(text.substr(at, hit - at));
    out.append(to);
    at = hit + from.size();
  }
  out.append(text.substr(at));
  return out;
}

// The distro parameters of the request; a request without them reads as having none.
const Parameters& parametersOf(const PackDomainRequest& request) {
  static const Parameters none;
  return request.DistroParameters ? *request.DistroParameters : none;
}

// The open game manifest of the request; steps that edit it cannot run without one.
base::Result<manifest::AndroidManifest*> manifestOf(const PackDomainRequest& request) {
  if (request.Manifest == nullptr) return base::fail(std::string("the AndroidManifest.xml is not open"));
  return request.Manifest;
}

// Copies the MSA certificate of the bundle id, when the data directory holds one, into the SDK's assets.
base::Status packCertificate(const PackDomainRequest& request) {
  std::string name = request.BundleId + ".cert.pem";
  std::string source = base::joinPath(request.DataDir, name);
  if (!base::pathExists(source)) return {};
  return utils::CopyFile(source, request.Layout.path(base::joinPath("VeltoSDK/assets", name)));
}

// Writes the application class extending the channel's own application class `preset`.
base::Status packApplication(const std::string& preset, const PackDomainRequest& request) {
  auto cfg = templates::PresetConfigs.find(preset);
  if (cfg == templates::PresetConfigs.end()) {
    return base::fail(base::errorf("generate template failed: %v", "no application class for " + preset));
  }
  auto text = templates::Generate(cfg->second);
  if (!text) return base::fail(base::errorf("generate template failed: %v", text.error()));
  if (auto s = GenTemplate(request.Layout.ApplicationJavaPath, *text, base::tmpl::Value(parametersOf(request))); !s) {
    return base::fail(base::errorf("error generating template for %s: %v", *text, s.error()));
  }
  return {};
}

// Puts the SDK's splash activity in front of the game in the open manifest.
base::Status insertSplash(const PackDomainRequest& request) {
  auto m = manifestOf(request);
  if (!m) return base::fail(m.error());
  return (*m)->InsertSplashActivity(kSplashActivity);
}

}  // namespace

base::Status packAgconnectServices(const DomainPacker&, const PackDomainRequest& request) {
  auto services = DomainPacker::extractParameter(parametersOf(request), "huawei_agconnect_services_json");
  if (!services) return base::fail(services.error());
  // The launcher module is part of every export; its folder is not made here.
  return base::rewriteFile(request.Layout.path("launcher/agconnect-services.json"), *services, utils::kFileMode,
                           base::ExistingMode::Keep);
}

base::Status packSupplierConfig(const DomainPacker&, const PackDomainRequest& request) {
  return GenTemplate(request.Layout.path("VeltoSDK/assets/supplierconfig.json"), kSupplierTemplate,
                     base::tmpl::Value(parametersOf(request)));
}

base::Status packWXPayEntry(const DomainPacker&, const PackDomainRequest& request) {
  std::string dir = request.Layout.path("VeltoSDK/java/" + replaceAll(request.BundleId + ".wxapi", ".", "/"));
  if (auto s = base::makeDirs(dir, utils::kDirMode); !s) {
    return base::fail(base::errorf("error creating java directory: %v", s.error()));
  }
  return GenTemplate(dir + "/WXPayEntryActivity.java", kWXPayEntryTemplate,
                     base::tmpl::Value(Parameters{{"bundleId", request.BundleId}}));
}

base::Status packSplashActivity(const DomainPacker&, const PackDomainRequest& request) { return insertSplash(request); }

base::Status packYsdkConfig(const DomainPacker&, const PackDomainRequest& request) {
  std::string text = replaceAll(replaceAll(kYsdkTemplate, "@YSDK_TEST_URL@", settings::YsdkTestUrl()), "@YSDK_URL@",
                                settings::YsdkUrl());
  return GenTemplate(request.Layout.path("VeltoSDK/assets/ysdkconf.ini"), text,
                     base::tmpl::Value(parametersOf(request)));
}

base::Status packMsaCertificate(const DomainPacker&, const PackDomainRequest& request) {
  return packCertificate(request);
}

base::Status packDouyinConfig(const DomainPacker&, const PackDomainRequest& request) {
  Parameters local;
  Parameters& parameters = request.DistroParameters ? *request.DistroParameters : local;
  if (!parameters.contains("douyin_debug_mode")) parameters["douyin_debug_mode"] = "false";

  std::string orientation = "sensorLandscape";
  if (request.Manifest != nullptr && request.Manifest->ScreenOrientation == "sensorPortrait") {
    orientation = "sensorPortrait";
  }
  return GenTemplate(request.Layout.path("VeltoSDK/assets/config.json"),
                     replaceAll(kDouyinTemplate, "@ORIENTATION@", orientation), base::tmpl::Value(parameters));
}

base::Status packChannelApplication(const DomainPacker& domain, const PackDomainRequest& request) {
  return packApplication(domain.ArtifactName, request);
}

base::Status packChannelApplicationAndSplash(const DomainPacker& domain, const PackDomainRequest& request) {
  VELTO_TRY(packApplication(domain.ArtifactName, request));
  return insertSplash(request);
}

base::Status packQuickSDKLauncher(const DomainPacker& domain, const PackDomainRequest& request) {
  VELTO_TRY(packApplication(domain.ArtifactName, request));
  auto m = manifestOf(request);
  if (!m) return base::fail(m.error());
  return (*m)->InsertLauncherSplashActivity(kQuickSDKSplashActivity);
}

}  // namespace velto::android::packer
