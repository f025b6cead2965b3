// The packer's generated sources: the launcher activity, VeltoSDK.json, the icon, the network security
// configuration and the default application class.
#include <string>
#include <string_view>

#include "base/file.hpp"
#include "base/json.hpp"
#include "core/android/packer/gen_template.hpp"
#include "core/android/packer/packer.hpp"
#include "core/android/templates/application_java.hpp"
#include "core/android/templates/unityactivity_java.hpp"
#include "core/sdk_config.hpp"
#include "core/utils/file_util.hpp"

namespace velto::android::packer {
namespace {

// Allows cleartext traffic for the SDK; the manifest refers to it as "@xml/veltosdk_network_security_config".
constexpr std::string_view kNetworkSecurityConfig = R"(<?xml version="1.0" encoding="utf-8"?>
<network-security-config>
  <base-config cleartextTrafficPermitted="true" />
</network-security-config>
)";

}  // namespace

base::Status DistroPacker::getUnityPlayerActivityOrientation() {
  auto components = manifest::GetManifestComponentsByLibrary(layout());
  if (!components) return base::fail(components.error());
  options_->Orientation = components->screenOrientation;
  return {};
}

base::Status DistroPacker::generateLauncherActivity() const {
  // An unreadable manifest still yields a usable configuration (Unity's own activity); only a failed
  // write of the recorded game activity stops the setup.
  auto choice = manifest::GetGameActivityTemplate(layout(), options_->Domains);
  if (!choice) return base::fail(choice.error());
  const templates::ActivityConfig& cfg = choice->Config;

  auto activity = templates::CreateActivity(cfg, layout().EngineLibrary);
  if (!activity) return base::fail(base::errorf("createActivity template failed: %v", activity.error()));

  if (auto s = GenTemplate(layout().LauncherActivityPath, *activity, base::tmpl::Value("")); !s) {
    return base::fail(base::errorf("error generateLauncherActivity template for %s: %v", *activity, s.error()));
  }
  base::printf("finish generate launcherActivity VeltoSDKMainActivity extends  %s\n", cfg.SimpleClassName);
  return {};
}

base::Status DistroPacker::packSourceSets() const {
  VELTO_TRY(packVeltoSDKJson(layout().path("VeltoSDK")));
  VELTO_TRY(packIconFile(layout().path("VeltoSDK")));
  VELTO_TRY(packNetworkSecurityConfig());
  return packJavaFile();
}

VeltoSDKConfig DistroPacker::newVeltoSDKConfig() const {
  VeltoSDKConfig cfg;
  cfg.Distro = options_->DistroName;
  cfg.VariantMode = options_->VariantMode;
  for (const auto& [key, domain] : domains_) {
    if (domain->IsArtifact()) cfg.Domains.push_back(key);
  }
  cfg.Parameters = options_->Parameters;
  return cfg;
}

base::Status DistroPacker::packVeltoSDKJson(const std::string& rootFolder) const {
  VeltoSDKConfig cfg = newVeltoSDKConfig();
  return utils::WriteFile(base::joinPath(rootFolder, "assets/VeltoSDK.json"),
                          sdk_config::EncodeVeltoSDKJson(cfg.Distro, cfg.VariantMode, cfg.Domains, cfg.Parameters));
}

base::Status DistroPacker::packIconFile(const std::string& rootFolder) const {
  // distro.json names the icon even when the distro has none to download: a missing file is no icon.
  std::string icon = options_->Icon.empty() ? "" : base::joinPath(distroDir_, options_->Icon);
  if (icon.empty() || !base::pathExists(icon)) {
    base::printf("skip generated icon\n");
    return {};
  }
  return utils::CopyFile(icon, base::joinPath(rootFolder, "res/mipmap-xxhdpi/veltosdk_ic_launcher.png"));
}

base::Status DistroPacker::packNetworkSecurityConfig() const {
  return utils::WriteFile(layout().NetworkSecurityConfigPath, kNetworkSecurityConfig);
}

base::Status DistroPacker::packJavaFile() const {
  auto text = templates::Generate(templates::PresetConfigs.at("default"));
  if (!text) return base::fail(base::errorf("generate template failed: %v", text.error()));
  if (auto s = GenTemplate(layout().ApplicationJavaPath, *text, base::tmpl::Value("")); !s) {
    return base::fail(base::errorf("error generating template for %s: %v", *text, s.error()));
  }
  return {};
}

}  // namespace velto::android::packer
