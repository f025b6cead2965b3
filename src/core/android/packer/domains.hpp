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
  // A domain with this artifact, version parameter, placeholder keys and channel Gradle settings.
  DomainPacker(std::string artifactName, std::string versionKey, std::vector<std::string> placeHolderKeys = {},
               std::optional<packer::Gradle> gradle = std::nullopt);

  // A record with one "com.ostrel.sdk" dependency on the artifact, the filled placeholders and the
  // domain's own Gradle settings; fails when the version or a placeholder parameter is missing.
  base::Result<std::optional<packer::Gradle>> GetGradle(const std::map<std::string, std::string>& parameters,
                                                        const std::string& orientation) const override;
  // Returns VersionKey.
  std::string GetVersionKey() const override;
  // True when both VersionKey and ArtifactName are set.
  bool IsArtifact() const override;
  // Does nothing and succeeds; domains with a project step of their own replace it.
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
};

// The Velto core SDK ("sdk"), and the artifact-less "game" domain.
class SDKDomain : public DomainPacker {
 public:
  using DomainPacker::DomainPacker;
};

// The Ostrel account SDK ("ostrel_account"), and the Xiaomi channel ("xiaomi").
class OstrelAccountDomain : public DomainPacker {
 public:
  using DomainPacker::DomainPacker;
};

// Crash reporting ("sentry").
class SentryDomain : public DomainPacker {
 public:
  using DomainPacker::DomainPacker;
};

// ThinkingData analytics ("thinking_data"), without artifact of its own.
class ThinkingDataDomain : public DomainPacker {
 public:
  using DomainPacker::DomainPacker;
};

// The Ostrel store ("ostrel_store").
class OstrelStoreDomain : public DomainPacker {
 public:
  using DomainPacker::DomainPacker;
};

// Facebook login and sharing ("facebook").
class FacebookDomain : public DomainPacker {
 public:
  using DomainPacker::DomainPacker;
};

// Google Play services ("google_play").
class GooglePlayDomain : public DomainPacker {
 public:
  using DomainPacker::DomainPacker;
};

// TopOn advertising ("topon").
class TopOnDomain : public DomainPacker {
 public:
  using DomainPacker::DomainPacker;
};

// The vivo channel ("vivo"); its project step writes the supplier config.
class VivoDomain : public DomainPacker {
 public:
  using DomainPacker::DomainPacker;
  // Writes VeltoSDK/assets/supplierconfig.json with the vivo app id.
  base::Status Pack(const PackDomainRequest& request) const override;
};

// The Huawei channel ("huawei"); its project step writes the AppGallery Connect file.
class HuaWeiDomain : public DomainPacker {
 public:
  using DomainPacker::DomainPacker;
  // Writes the parameter "huawei_agconnect_services_json" to launcher/agconnect-services.json.
  base::Status Pack(const PackDomainRequest& request) const override;
};

// The OPPO channel ("oppo").
class OppoDomain : public DomainPacker {
 public:
  using DomainPacker::DomainPacker;
};

// The UC channel ("uc"), which requires target SDK 26.
class UCDomain : public DomainPacker {
 public:
  using DomainPacker::DomainPacker;
};

// The TapTap channel ("taptap").
class TapTapDomain : public DomainPacker {
 public:
  using DomainPacker::DomainPacker;
};

// The bilibili channel ("bilibili"); its project step writes the payment entry activity.
class BiliBiliDomain : public DomainPacker {
 public:
  using DomainPacker::DomainPacker;
  // Writes WXPayEntryActivity.java into VeltoSDK/java/<bundle id as folders>/wxapi.
  base::Status Pack(const PackDomainRequest& request) const override;
};

// The Honor channel ("honor").
class HonorDomain : public DomainPacker {
 public:
  using DomainPacker::DomainPacker;
};

// The 4399 channel ("4399"); its project step inserts the splash activity.
class M4399Domain : public DomainPacker {
 public:
  using DomainPacker::DomainPacker;
  // Puts the SDK's splash activity in front of the game.
  base::Status Pack(const PackDomainRequest& request) const override;
};

// Honor advertising ("honor_ads").
class HonorAdsDomain : public DomainPacker {
 public:
  using DomainPacker::DomainPacker;
};

// OPPO advertising ("oppo_ads").
class OppoAdsDomain : public DomainPacker {
 public:
  using DomainPacker::DomainPacker;
};

// vivo advertising ("vivo_ads").
class VivoAdsDomain : public DomainPacker {
 public:
  using DomainPacker::DomainPacker;
};

// 4399 advertising ("4399_ads").
class M4399AdsDomain : public DomainPacker {
 public:
  using DomainPacker::DomainPacker;
};

// Huawei advertising ("huawei_ads").
class HuaweiAdsDomain : public DomainPacker {
 public:
  using DomainPacker::DomainPacker;
};

// Xiaomi advertising ("xiaomi_ads").
class XiaomiAdsDomain : public DomainPacker {
 public:
  using DomainPacker::DomainPacker;
};

// The YingYongBao channel ("yingyongbao"); its project step writes the YSDK ini file.
class YingYongBaoDomain : public DomainPacker {
 public:
  using DomainPacker::DomainPacker;
  // Writes VeltoSDK/assets/ysdkconf.ini from the YingYongBao parameters.
  base::Status Pack(const PackDomainRequest& request) const override;
};

// Kuaishou monitoring ("kwaimonitor"); its project step copies the MSA certificate.
class KWaiMonitorDomain : public DomainPacker {
 public:
  using DomainPacker::DomainPacker;
  // Copies <bundle id>.cert.pem from the data directory into VeltoSDK/assets when it is there.
  base::Status Pack(const PackDomainRequest& request) const override;
};

// Tencent GDT advertising tracking ("gdt").
class GDTDomain : public DomainPacker {
 public:
  using DomainPacker::DomainPacker;
};

// AppLog analytics ("applog"); its project step copies the MSA certificate.
class AppLogDomain : public DomainPacker {
 public:
  using DomainPacker::DomainPacker;
  // Copies <bundle id>.cert.pem from the data directory into VeltoSDK/assets when it is there.
  base::Status Pack(const PackDomainRequest& request) const override;
};

// TrackingIO attribution ("trackingio").
class TrackingIoDomain : public DomainPacker {
 public:
  using DomainPacker::DomainPacker;
};

// The Douyin channel ("douyin") with its own dependency lines; its project step writes the config file.
class DouyinDomain : public DomainPacker {
 public:
  using DomainPacker::DomainPacker;
  // Writes VeltoSDK/assets/config.json; "douyin_debug_mode" defaults to "false" in the parameters.
  base::Status Pack(const PackDomainRequest& request) const override;
};

// The LeiDian channel ("leidian"); its project step inserts the splash activity.
class LeiDianDomain : public DomainPacker {
 public:
  using DomainPacker::DomainPacker;
  // Puts the SDK's splash activity in front of the game.
  base::Status Pack(const PackDomainRequest& request) const override;
};

// Umeng push ("upush"), replaced by its vendor variants during setup.
class UPushDomain : public DomainPacker {
 public:
  using DomainPacker::DomainPacker;
};

// Umeng push through Honor ("upush_honor").
class UPushHonorDomain : public DomainPacker {
 public:
  using DomainPacker::DomainPacker;
};

// Umeng push through Huawei ("upush_huawei").
class UPushHuaWeiDomain : public DomainPacker {
 public:
  using DomainPacker::DomainPacker;
};

// Umeng push through Meizu ("upush_meizu").
class UPushMeizuDomain : public DomainPacker {
 public:
  using DomainPacker::DomainPacker;
};

// Umeng push through OPPO ("upush_oppo").
class UPushOppoDomain : public DomainPacker {
 public:
  using DomainPacker::DomainPacker;
};

// Umeng push through vivo ("upush_vivo").
class UPushVivoDomain : public DomainPacker {
 public:
  using DomainPacker::DomainPacker;
};

// Umeng push through Xiaomi ("upush_xiaomi").
class UPushXiaomiDomain : public DomainPacker {
 public:
  using DomainPacker::DomainPacker;
};

// WeChat login and sharing ("weixin").
class WeixinDomain : public DomainPacker {
 public:
  using DomainPacker::DomainPacker;
};

// Weibo sharing ("weibo").
class WeiboDomain : public DomainPacker {
 public:
  using DomainPacker::DomainPacker;
};

// Agora voice ("agora").
class AgoraDomain : public DomainPacker {
 public:
  using DomainPacker::DomainPacker;
};

// Douyin open platform ("douyin_open").
class DouyinOpenDomain : public DomainPacker {
 public:
  using DomainPacker::DomainPacker;
};

// SolarEngine analytics ("solar_engine").
class SolarEngineDomain : public DomainPacker {
 public:
  using DomainPacker::DomainPacker;
};

// The Maowo channel ("maowo"), target SDK 28 and v1 signing; its project step writes the application class.
class MaowoDomain : public DomainPacker {
 public:
  using DomainPacker::DomainPacker;
  // Writes the application class extending the channel's HuoUnionApplication.
  base::Status Pack(const PackDomainRequest& request) const override;
};

// Guest login ("guest").
class GuestDomain : public DomainPacker {
 public:
  using DomainPacker::DomainPacker;
};

// The Lenovo channel ("lenovo").
class LenovoDomain : public DomainPacker {
 public:
  using DomainPacker::DomainPacker;
};

// The Meizu channel ("meizu").
class MeizuDomain : public DomainPacker {
 public:
  using DomainPacker::DomainPacker;
};

// The nubia channel ("nubia").
class NubiaDomain : public DomainPacker {
 public:
  using DomainPacker::DomainPacker;
};

// The Coolpad channel ("coolpad").
class CoolpadDomain : public DomainPacker {
 public:
  using DomainPacker::DomainPacker;
};

// The Juefeng channel ("juefeng"), which requires target SDK 28.
class JuefengDomain : public DomainPacker {
 public:
  using DomainPacker::DomainPacker;
};

// The Meituo channel ("meituo"); its project step writes the application class.
class MeituoDomain : public DomainPacker {
 public:
  using DomainPacker::DomainPacker;
  // Writes the application class extending the channel's BeemixApplication.
  base::Status Pack(const PackDomainRequest& request) const override;
};

// QQ login and sharing ("qq").
class QQDomain : public DomainPacker {
 public:
  using DomainPacker::DomainPacker;
};

// The MuMu channel ("mumu"); its project step writes the application class and inserts the splash activity.
class MuMuDomain : public DomainPacker {
 public:
  using DomainPacker::DomainPacker;
  // Writes the application class extending the channel's BaseApplication and inserts the splash activity.
  base::Status Pack(const PackDomainRequest& request) const override;
};

// The Huya channel ("huya").
class HuYaDomain : public DomainPacker {
 public:
  using DomainPacker::DomainPacker;
};

// The Haoyou Kuaibao channel ("hykb").
class HykbDomain : public DomainPacker {
 public:
  using DomainPacker::DomainPacker;
};

// The 233 channel ("233").
class Domain233 : public DomainPacker {
 public:
  using DomainPacker::DomainPacker;
};

// QuickSDK ("quicksdk"); its project step writes the application class and the launcher splash activity.
class QuickSDKDomain : public DomainPacker {
 public:
  using DomainPacker::DomainPacker;
  // Writes the application class extending QuickSdkApplication and makes its splash activity the launcher.
  base::Status Pack(const PackDomainRequest& request) const override;
};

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
