// The domain registry: which Maven artifact, version parameter, manifest placeholders and Gradle
// settings each SDK domain key of a distro brings into the Android build.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "core/android/packer/types.hpp"

namespace velto::android::packer {

// One SDK domain of a distro, as the data provider and the packers see it.
class Domain {
 public:
  // Domains are owned and destroyed through this interface.
  virtual ~Domain() = default;
  // The domain's Gradle record for these distro parameters and screen orientation; none for a
  // domain without artifact.
  virtual base::Result<std::optional<Gradle>> GetGradle(const std::map<std::string, std::string>& parameters,
                                                        const std::string& orientation) const = 0;
  // The name of the distro parameter that holds the artifact version.
  virtual std::string GetVersionKey() const = 0;
  // True when the domain brings a Maven artifact into the build.
  virtual bool IsArtifact() const = 0;
  // The domain's own project step, run after the rest of the setup is written.
  virtual base::Status Pack(const PackDomainRequest& request) const = 0;
};

// The state and default behaviour that every domain type shares.
class DomainPacker : public Domain {
 public:
  // A domain without artifact, placeholders or Gradle settings.
  DomainPacker() = default;
  // A domain's own project step: given the domain and the request, run after the rest of the setup is written.
  using Step = base::Status (*)(const DomainPacker& domain, const PackDomainRequest& request);

  // A domain with this artifact, version parameter, placeholder keys, channel Gradle settings and project step.
  DomainPacker(std::string artifactName, std::string versionKey, std::vector<std::string> placeHolderKeys = {},
               std::optional<packer::Gradle> gradle = std::nullopt, Step step = nullptr);

  // A record with one "com.ostrel.sdk" dependency on the artifact, the filled placeholders and the
  // domain's own Gradle settings; fails when the version or a placeholder parameter is missing.
  base::Result<std::optional<packer::Gradle>> GetGradle(const std::map<std::string, std::string>& parameters,
                                                        const std::string& orientation) const override;
  // Returns VersionKey.
  std::string GetVersionKey() const override;
  // True when both VersionKey and ArtifactName are set.
  bool IsArtifact() const override;
  // Runs the domain's project step; a domain without one does nothing and succeeds.
  base::Status Pack(const PackDomainRequest& request) const override;

  // The value of `key` in `parameters`, or "the build parameter `<key>` does not exist".
  static base::Result<std::string> extractParameter(const std::map<std::string, std::string>& parameters,
                                                    const std::string& key);

  // Maven artifact id inside the group "com.ostrel.sdk"; empty for a domain without artifact.
  std::string ArtifactName;
  // The distro parameter holding the artifact version; empty for a domain without artifact.
  std::string VersionKey;
  // Manifest placeholder names the domain fills, in order; "screen_orientation" takes the orientation.
  std::vector<std::string> PlaceHolderKeys;
  // Gradle settings the channel imposes, copied into the domain's record.
  std::optional<packer::Gradle> Gradle;
  // The domain's own project step, or none.
  Step ProjectStep = nullptr;
};

// The domain types of the registry. Every domain is a DomainPacker made from its row of the registry (domains.cpp):
// what sets one apart (artifact, version parameter, placeholders, channel Gradle settings, project step) is data in
// that row, so these names are aliases kept for the constructors below and for readers.
using SDKDomain = DomainPacker;
using OstrelAccountDomain = DomainPacker;
using SentryDomain = DomainPacker;
using ThinkingDataDomain = DomainPacker;
using OstrelStoreDomain = DomainPacker;
using FacebookDomain = DomainPacker;
using GooglePlayDomain = DomainPacker;
using TopOnDomain = DomainPacker;
using VivoDomain = DomainPacker;
using HuaWeiDomain = DomainPacker;
using OppoDomain = DomainPacker;
using UCDomain = DomainPacker;
using TapTapDomain = DomainPacker;
using BiliBiliDomain = DomainPacker;
using HonorDomain = DomainPacker;
using M4399Domain = DomainPacker;
using HonorAdsDomain = DomainPacker;
using OppoAdsDomain = DomainPacker;
using VivoAdsDomain = DomainPacker;
using M4399AdsDomain = DomainPacker;
using HuaweiAdsDomain = DomainPacker;
using XiaomiAdsDomain = DomainPacker;
using YingYongBaoDomain = DomainPacker;
using KWaiMonitorDomain = DomainPacker;
using GDTDomain = DomainPacker;
using AppLogDomain = DomainPacker;
using TrackingIoDomain = DomainPacker;
using DouyinDomain = DomainPacker;
using LeiDianDomain = DomainPacker;
using UPushDomain = DomainPacker;
using UPushHonorDomain = DomainPacker;
using UPushHuaWeiDomain = DomainPacker;
using UPushMeizuDomain = DomainPacker;
using UPushOppoDomain = DomainPacker;
using UPushVivoDomain = DomainPacker;
using UPushXiaomiDomain = DomainPacker;
using WeixinDomain = DomainPacker;
using WeiboDomain = DomainPacker;
using AgoraDomain = DomainPacker;
using DouyinOpenDomain = DomainPacker;
using SolarEngineDomain = DomainPacker;
using MaowoDomain = DomainPacker;
using GuestDomain = DomainPacker;
using LenovoDomain = DomainPacker;
using MeizuDomain = DomainPacker;
using NubiaDomain = DomainPacker;
using CoolpadDomain = DomainPacker;
using JuefengDomain = DomainPacker;
using MeituoDomain = DomainPacker;
using QQDomain = DomainPacker;
using MuMuDomain = DomainPacker;
using HuYaDomain = DomainPacker;
using HykbDomain = DomainPacker;
using Domain233 = DomainPacker;
using QuickSDKDomain = DomainPacker;

// The project steps of the domains that have one, as their rows of the registry name them (domain_steps.cpp).

// vivo: writes VeltoSDK/assets/supplierconfig.json with the vivo app id.
base::Status packSupplierConfig(const DomainPacker& domain, const PackDomainRequest& request);
// Huawei: writes the parameter "huawei_agconnect_services_json" to launcher/agconnect-services.json.
base::Status packAgconnectServices(const DomainPacker& domain, const PackDomainRequest& request);
// bilibili: writes the WeChat payment entry activity into VeltoSDK/java/<bundle id>/wxapi.
base::Status packWXPayEntry(const DomainPacker& domain, const PackDomainRequest& request);
// 4399 and LeiDian: puts the SDK's splash activity in front of the game.
base::Status packSplashActivity(const DomainPacker& domain, const PackDomainRequest& request);
// YingYongBao: writes VeltoSDK/assets/ysdkconf.ini.
base::Status packYsdkConfig(const DomainPacker& domain, const PackDomainRequest& request);
// KWai monitor and AppLog: copies the bundle id's MSA certificate, when the data directory holds one, into the
// SDK's assets.
base::Status packMsaCertificate(const DomainPacker& domain, const PackDomainRequest& request);
// Douyin: writes VeltoSDK/assets/config.json; "douyin_debug_mode" defaults to "false" in the parameters.
base::Status packDouyinConfig(const DomainPacker& domain, const PackDomainRequest& request);
// Maowo and Meituo: writes the application class extending the channel's own (the preset named like the artifact).
base::Status packChannelApplication(const DomainPacker& domain, const PackDomainRequest& request);
// MuMu: the channel application class, then the splash activity.
base::Status packChannelApplicationAndSplash(const DomainPacker& domain, const PackDomainRequest& request);
// QuickSDK: the channel application class, then QuickSDK's splash activity as the launcher.
base::Status packQuickSDKLauncher(const DomainPacker& domain, const PackDomainRequest& request);

// Constructors, one per key of the registry; each returns a fresh object.

// The "sdk" domain.
std::shared_ptr<SDKDomain> NewSDKDomain();
// The "game" domain (no artifact).
std::shared_ptr<SDKDomain> NewGameDomain();
// The "ostrel_account" domain.
std::shared_ptr<OstrelAccountDomain> NewOstrelAccountDomain();
// The "sentry" domain.
std::shared_ptr<SentryDomain> NewSentryDomain();
// The "thinking_data" domain (no artifact).
std::shared_ptr<ThinkingDataDomain> NewThinkingDataDomain();
// The "ostrel_store" domain.
std::shared_ptr<OstrelStoreDomain> NewOstrelStoreDomain();
// The "xiaomi" domain.
std::shared_ptr<OstrelAccountDomain> NewXiaomiDomain();
// The "facebook" domain.
std::shared_ptr<FacebookDomain> NewFacebookDomain();
// The "google_play" domain.
std::shared_ptr<GooglePlayDomain> NewGooglePlayDomain();
// The "topon" domain.
std::shared_ptr<TopOnDomain> NewTopOnDomain();
// The "vivo" domain.
std::shared_ptr<VivoDomain> NewVivoDomain();
// The "huawei" domain.
std::shared_ptr<HuaWeiDomain> NewHuaWeiDomain();
// The "oppo" domain.
std::shared_ptr<OppoDomain> NewOppoDomain();
// The "uc" domain.
std::shared_ptr<UCDomain> NewUCDomain();
// The "taptap" domain.
std::shared_ptr<TapTapDomain> NewTapTapDomain();
// The "bilibili" domain.
std::shared_ptr<BiliBiliDomain> NewBiliBiliDomain();
// The "honor" domain.
std::shared_ptr<HonorDomain> NewHonorDomain();
// The "4399" domain.
std::shared_ptr<M4399Domain> New4399Domain();
// The "honor_ads" domain.
std::shared_ptr<HonorAdsDomain> NewHonorAdsDomain();
// The "oppo_ads" domain.
std::shared_ptr<OppoAdsDomain> NewOppoAdsDomain();
// The "vivo_ads" domain.
std::shared_ptr<VivoAdsDomain> NewVivoAdsDomain();
// The "4399_ads" domain.
std::shared_ptr<M4399AdsDomain> New4399AdsDomain();
// The "huawei_ads" domain.
std::shared_ptr<HuaweiAdsDomain> NewHuaweiAdsDomain();
// The "xiaomi_ads" domain.
std::shared_ptr<XiaomiAdsDomain> NewXiaomiAdsDomain();
// The "yingyongbao" domain.
std::shared_ptr<YingYongBaoDomain> NewYingYongBaoDomain();
// The "kwaimonitor" domain.
std::shared_ptr<KWaiMonitorDomain> NewKWaiMonitorDomain();
// The "gdt" domain.
std::shared_ptr<GDTDomain> NewGDTDomain();
// The "applog" domain.
std::shared_ptr<AppLogDomain> NewAppLogDomain();
// The "trackingio" domain.
std::shared_ptr<TrackingIoDomain> NewTrackingIoDomain();
// The "douyin" domain: the okhttp lines, plus the douyin-ug line for each entry of
// "douyin_ug_distro_allowlist" naming `distro` and the douyin-cloudgame line when
// "douyin_cloudgame_distro" is exactly `distro` (both only with "sdk_android_version_douyin").
std::shared_ptr<DouyinDomain> NewDouyinDomain(const std::string& distro,
                                              const std::map<std::string, std::string>& parameters);
// The "leidian" domain.
std::shared_ptr<LeiDianDomain> NewLeiDianDomain();
// The "upush" domain.
std::shared_ptr<UPushDomain> NewUPushDomain();
// The "upush_honor" domain.
std::shared_ptr<UPushHonorDomain> NewUPushHonorDomain();
// The "upush_huawei" domain.
std::shared_ptr<UPushHuaWeiDomain> NewUPushHuaWeiDomain();
// The "upush_meizu" domain.
std::shared_ptr<UPushMeizuDomain> NewUPushMeizuDomain();
// The "upush_oppo" domain.
std::shared_ptr<UPushOppoDomain> NewUPushOppoDomain();
// The "upush_vivo" domain.
std::shared_ptr<UPushVivoDomain> NewUPushVivoDomain();
// The "upush_xiaomi" domain.
std::shared_ptr<UPushXiaomiDomain> NewUPushXiaomiDomain();
// The "weixin" domain.
std::shared_ptr<WeixinDomain> NewWeixinDomain();
// The "weibo" domain.
std::shared_ptr<WeiboDomain> NewWeiboDomain();
// The "agora" domain.
std::shared_ptr<AgoraDomain> NewAgoraDomain();
// The "douyin_open" domain.
std::shared_ptr<DouyinOpenDomain> NewDouyinOpenDomain();
// The "solar_engine" domain.
std::shared_ptr<SolarEngineDomain> NewSolarEngineDomain();
// The "maowo" domain.
std::shared_ptr<MaowoDomain> NewMaowoDomain();
// The "guest" domain.
std::shared_ptr<GuestDomain> NewGuestDomain();
// The "lenovo" domain.
std::shared_ptr<LenovoDomain> NewLenovoDomain();
// The "meizu" domain.
std::shared_ptr<MeizuDomain> NewMeizuDomain();
// The "nubia" domain.
std::shared_ptr<NubiaDomain> NewNubiaDomain();
// The "coolpad" domain.
std::shared_ptr<CoolpadDomain> NewCoolpadDomain();
// The "juefeng" domain.
std::shared_ptr<JuefengDomain> NewJuefengDomain();
// The "meituo" domain.
std::shared_ptr<MeituoDomain> NewMeituoDomain();
// The "qq" domain.
std::shared_ptr<QQDomain> NewQQDomain();
// The "mumu" domain.
std::shared_ptr<MuMuDomain> NewMuMuDomain();
// The "huya" domain.
std::shared_ptr<HuYaDomain> NewHuYaDomain();
// The "hykb" domain.
std::shared_ptr<HykbDomain> NewHykbDomain();
// The "233" domain.
std::shared_ptr<Domain233> New233Domain();
// The "quicksdk" domain.
std::shared_ptr<QuickSDKDomain> NewQuickSDKDomain();

// Fresh domain objects for the distro's domain keys, one per distinct key, or
// "the domain <key> must be implemented" for the first key the registry does not know.
base::Result<std::map<std::string, std::shared_ptr<Domain>>> GetDistroDomains(
    const std::vector<std::string>& domains, const std::string& distro,
    const std::map<std::string, std::string>& parameters);

}  // namespace velto::android::packer
