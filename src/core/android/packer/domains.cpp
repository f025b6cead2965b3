/*
 * Builds the registry of domains: a compile-time table gives each domain key its maker, artifact
 * name, version-key parameter, project step, manifest placeholder keys and optional channel Gradle
 * settings. Each New*Domain finds its row at compile time and turns it into an object through
 * fromRow, and GetDistroDomains maps a list of requested keys to fresh objects, failing on any key
 * that has no row. For an artifact domain, DomainPacker::GetGradle turns that object plus the
 * distro parameters into a Gradle record, a dependency on com.ostrel.sdk:<artifact>:<version> with
 * its placeholders, and Pack runs the domain's project step. Douyin alone builds extra dependency
 * lines from the distro and its parameters.
 */
#include "core/android/packer/domains.hpp"

#include <array>
#include <string_view>
#include <utility>

namespace velto::android::packer {

namespace {

using Parameters = std::map<std::string, std::string>;

// Every artifact of the registry lives in this Maven group.
constexpr std::string_view kArtifactGroup = "com.ostrel.sdk";
// The placeholder filled from the orientation argument rather than from a distro parameter.
constexpr std::string_view kOrientationPlaceholder = "screen_orientation";

// Gradle settings a channel imposes on its domain; every other field of the record stays empty.
struct ChannelGradle {
  // Copied into the record's TargetSDKVersion by fromRow; the table sets 26 for uc and 28 for
  // maowo and juefeng.
  int targetSDKVersion = 0;
  // Copied as it stands, so the empty value of uc and juefeng still replaces "release" once
  // GetGradle applies the domain's record; maowo gives "v1".
  std::string_view signingVersion;
};

// How a row's object is made: from the distro and its parameters (only "douyin" looks at them).
using Maker = std::shared_ptr<Domain> (*)(const std::string& distro, const Parameters& parameters);

// One key of the registry and what its domain object knows.
struct DomainRow {
  // Compared exactly with the requested names and with row()'s argument; a scan takes the first
  // row whose key matches.
  std::string_view key;
  // Called once per distinct selected key in GetDistroDomains.
  Maker make;
  std::string_view artifactName;
  // Names the parameter that holds the artifact version; every upush row shares
  // "sdk_android_version_upush", so they all resolve to the same version.
  std::string_view versionKey;
  // Run by Pack; rows with nullptr make Pack succeed without doing anything.
  DomainPacker::Step step;                          // the domain's own project step, or none
  // Empty slots are dropped by fromRow; a "screen_orientation" entry is filled from GetGradle's
  // orientation argument rather than from a parameter.
  std::array<std::string_view, 3> placeHolderKeys;  // in order; unused slots stay empty
  // Used only when fromRow is given no record of its own.
  std::optional<ChannelGradle> gradle = std::nullopt;
};

// Adapts a parameterless New* function to the Maker signature; distro and parameters are ignored.
template <auto New>
std::shared_ptr<Domain> make(const std::string&, const Parameters&) {
  // The typed pointer converts to shared_ptr<Domain> on return.
  return New();
}

// The only maker that forwards the distro and its parameters.
std::shared_ptr<Domain> makeDouyin(const std::string& distro, const Parameters& parameters) {
  return NewDouyinDomain(distro, parameters);
}

// Rows with kNone for both the artifact and the version key answer false to IsArtifact, so
// GetGradle gives them no record.
constexpr std::string_view kNone;

// clang-format off
constexpr DomainRow kDomainRows[] = {
    {"sdk",            make<NewSDKDomain>,            "velto",          "sdk_android_version",                nullptr,                         {}},
    {"game",           make<NewGameDomain>,           kNone,            kNone,                                nullptr,                         {}},
    {"ostrel_account", make<NewOstrelAccountDomain>,  "ostrel-account", "sdk_android_version_ostrel_account", nullptr,                         {"screen_orientation"}},
    {"sentry",         make<NewSentryDomain>,         "sentry",         "sdk_android_version_sentry",         nullptr,                         {}},
    {"thinking_data",  make<NewThinkingDataDomain>,   kNone,            kNone,                                nullptr,                         {}},
    {"ostrel_store",   make<NewOstrelStoreDomain>,    "ostrel-store",   "sdk_android_version_ostrel_store",   nullptr,                         {}},
    {"xiaomi",         make<NewXiaomiDomain>,         "xiaomi",         "sdk_android_version_xiaomi",         nullptr,                         {"xiaomi_app_id", "xiaomi_app_key"}},
    {"facebook",       make<NewFacebookDomain>,       "facebook",       "sdk_android_version_facebook",       nullptr,                         {"facebook_app_id", "facebook_client_token"}},
    {"google_play",    make<NewGooglePlayDomain>,     "google-play",    "sdk_android_version_google_play",    nullptr,                         {}},
    {"topon",          make<NewTopOnDomain>,          "topon",          "sdk_android_version_topon",          nullptr,                         {}},
    {"vivo",           make<NewVivoDomain>,           "vivo",           "sdk_android_version_vivo",           packSupplierConfig,              {"vivo_app_id"}},
    {"huawei",         make<NewHuaWeiDomain>,         "huawei",         "sdk_android_version_huawei",         packAgconnectServices,           {}},
    {"oppo",           make<NewOppoDomain>,           "oppo",           "sdk_android_version_oppo",           nullptr,                         {"oppo_app_key"}},
    {"uc",             make<NewUCDomain>,             "uc",             "sdk_android_version_uc",             nullptr,                         {"uc_game_id"}, ChannelGradle{26, ""}},
    {"taptap",         make<NewTapTapDomain>,         "taptap",         "sdk_android_version_taptap",         nullptr,                         {}},
    {"bilibili",       make<NewBiliBiliDomain>,       "bilibili",       "sdk_android_version_bilibili",       packWXPayEntry,                  {}},
    {"honor",          make<NewHonorDomain>,          "honor",          "sdk_android_version_honor",          nullptr,                         {"honor_app_id", "honor_developer_id"}},
    {"4399",           make<New4399Domain>,           "4399",           "sdk_android_version_4399",           packSplashActivity,              {}},
    {"honor_ads",      make<NewHonorAdsDomain>,       "honor_ads",      "sdk_android_version_honor_ads",      nullptr,                         {}},
    {"oppo_ads",       make<NewOppoAdsDomain>,        "oppo_ads",       "sdk_android_version_oppo_ads",       nullptr,                         {}},
    {"vivo_ads",       make<NewVivoAdsDomain>,        "vivo_ads",       "sdk_android_version_vivo_ads",       nullptr,                         {}},
    {"4399_ads",       make<New4399AdsDomain>,        "4399_ads",       "sdk_android_version_4399_ads",       nullptr,                         {}},
    {"huawei_ads",     make<NewHuaweiAdsDomain>,      "huawei_ads",     "sdk_android_version_huawei_ads",     nullptr,                         {}},
    {"xiaomi_ads",     make<NewXiaomiAdsDomain>,      "xiaomi_ads",     "sdk_android_version_xiaomi_ads",     nullptr,                         {}},
    {"yingyongbao",    make<NewYingYongBaoDomain>,    "yingyongbao",    "sdk_android_version_yingyongbao",    packYsdkConfig,                  {"yingyongbao_qq_app_id", "yingyongbao_wx_app_id"}},
    {"kwaimonitor",    make<NewKWaiMonitorDomain>,    "kwaimonitor",    "sdk_android_version_kwaimonitor",    packMsaCertificate,              {}},
    {"gdt",            make<NewGDTDomain>,            "gdt",            "sdk_android_version_gdt",            nullptr,                         {}},
    {"applog",         make<NewAppLogDomain>,         "applog",         "sdk_android_version_applog",         packMsaCertificate,              {}},
    {"trackingio",     make<NewTrackingIoDomain>,     "trackingio",     "sdk_android_version_trackingio",     nullptr,                         {}},
    {"douyin",         makeDouyin,                    "douyin",         "sdk_android_version_douyin",         packDouyinConfig,                {}},
    {"leidian",        make<NewLeiDianDomain>,        "leidian",        "sdk_android_version_leidian",        packSplashActivity,              {"leidian_game_id", "leidian_channel_id", "leidian_sun_channel"}},
    {"upush",          make<NewUPushDomain>,          "upush",          "sdk_android_version_upush",          nullptr,                         {}},
    {"upush_honor",    make<NewUPushHonorDomain>,     "upush_honor",    "sdk_android_version_upush",          nullptr,                         {"upush_android_honor_app_id"}},
    {"upush_huawei",   make<NewUPushHuaWeiDomain>,    "upush_huawei",   "sdk_android_version_upush",          nullptr,                         {"upush_android_huawei_app_id"}},
    {"upush_meizu",    make<NewUPushMeizuDomain>,     "upush_meizu",    "sdk_android_version_upush",          nullptr,                         {}},
    {"upush_oppo",     make<NewUPushOppoDomain>,      "upush_oppo",     "sdk_android_version_upush",          nullptr,                         {}},
    {"upush_vivo",     make<NewUPushVivoDomain>,      "upush_vivo",     "sdk_android_version_upush",          nullptr,                         {"upush_android_vivo_app_id", "upush_android_vivo_app_key"}},
    {"upush_xiaomi",   make<NewUPushXiaomiDomain>,    "upush_xiaomi",   "sdk_android_version_upush",          nullptr,                         {}},
    {"weixin",         make<NewWeixinDomain>,         "weixin",         "sdk_android_version_weixin",         nullptr,                         {}},
    {"weibo",          make<NewWeiboDomain>,          "weibo",          "sdk_android_version_weibo",          nullptr,                         {}},
    {"agora",          make<NewAgoraDomain>,          "agora",          "sdk_android_version_agora",          nullptr,                         {}},
    {"douyin_open",    make<NewDouyinOpenDomain>,     "douyin-open",    "sdk_android_version_douyin_open",    nullptr,                         {}},
    {"solar_engine",   make<NewSolarEngineDomain>,    "solar_engine",   "sdk_android_version_solar_engine",   nullptr,                         {}},
    {"maowo",          make<NewMaowoDomain>,          "maowo",          "sdk_android_version_maowo",          packChannelApplication,          {"maowo_app_id", "maowo_client_id", "maowo_client_key"}, ChannelGradle{28, "v1"}},
    {"guest",          make<NewGuestDomain>,          "guest",          "sdk_android_version_guest",          nullptr,                         {}},
    {"lenovo",         make<NewLenovoDomain>,         "lenovo",         "sdk_android_version_lenovo",         nullptr,                         {"lenovo_open_appid"}},
    {"meizu",          make<NewMeizuDomain>,          "meizu",          "sdk_android_version_meizu",          nullptr,                         {}},
    {"nubia",          make<NewNubiaDomain>,          "nubia",          "sdk_android_version_nubia",          nullptr,                         {}},
    {"coolpad",        make<NewCoolpadDomain>,        "coolpad",        "sdk_android_version_coolpad",        nullptr,                         {}},
    {"juefeng",        make<NewJuefengDomain>,        "juefeng",        "sdk_android_version_juefeng",        nullptr,                         {"juefeng_app_id", "juefeng_app_key"}, ChannelGradle{28, ""}},
    {"meituo",         make<NewMeituoDomain>,         "meituo",         "sdk_android_version_meituo",         packChannelApplication,          {"meituo_appid", "meituo_appkey"}},
    {"qq",             make<NewQQDomain>,             "qq",             "sdk_android_version_qq",             nullptr,                         {"qq_app_id"}},
    {"mumu",           make<NewMuMuDomain>,           "mumu",           "sdk_android_version_mumu",           packChannelApplicationAndSplash, {"mumu_app_id"}},
    {"huya",           make<NewHuYaDomain>,           "huya",           "sdk_android_version_huya",           nullptr,                         {"huya_login_client_id"}},
    {"hykb",           make<NewHykbDomain>,           "hykb",           "sdk_android_version_hykb",           nullptr,                         {"screen_orientation"}},
    {"233",            make<New233Domain>,            "233",            "sdk_android_version_233",            nullptr,                         {"screen_orientation"}},
    {"quicksdk",       make<NewQuickSDKDomain>,       "quicksdk",       "sdk_android_version_quicksdk",       packQuickSDKLauncher,            {}},
};
// clang-format on

// The row of `key`; a key missing from the table does not compile.
consteval const DomainRow& row(std::string_view key) {
  // Runs during constant evaluation, as a linear scan of the table.
  for (const DomainRow& r : kDomainRows) {
    if (r.key == key) return r;
  }
  // Reaching a throw in a consteval call is not a constant expression, so a mistyped key in a New*
  // function stops the build instead of failing at run time.
  throw "no row for this domain key";
}

// A fresh object of type T holding the row's data and, when given, its own Gradle record.
template <class T>
std::shared_ptr<T> fromRow(const DomainRow& r, std::optional<Gradle> gradle = std::nullopt) {
  // Example: vivo's {"vivo_app_id", "", ""} becomes the one-element list {"vivo_app_id"}.
  std::vector<std::string> placeHolderKeys;
  for (std::string_view key : r.placeHolderKeys) {
    if (!key.empty()) placeHolderKeys.emplace_back(key);
  }
  // A record passed in by the caller wins; the row's ChannelGradle only fills in a record when
  // none was given.
  if (!gradle && r.gradle) {
    // The other fields of the record keep their default values.
    gradle = Gradle{};
    gradle->TargetSDKVersion = r.gradle->targetSDKVersion;
    gradle->SigningVersion = std::string(r.gradle->signingVersion);
  }
  // The arguments follow the order of DomainPacker's constructor; the step is a plain function
  // pointer.
  return std::make_shared<T>(std::string(r.artifactName), std::string(r.versionKey), std::move(placeHolderKeys),
                             std::move(gradle), r.step);
}

// Length of the white-space character at the start of `s` (as Go's unicode.IsSpace sees it), or 0.
std::size_t leadingSpace(std::string_view s) {
  // UTF-8 encodings of the non-ASCII space characters: two bytes for U+0085 and U+00A0, three
  // bytes for the rest.
  static constexpr std::string_view kWide[] = {"\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003",
                                               "\u2004", "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200A",
                                               "\u2028", "\u2029", "\u202F", "\u205F", "\u3000"};
  if (s.empty()) return 0;
  // The six ASCII space characters, each one byte long.
  if (std::string_view(" \t\n\v\f\r").find(s.front()) != std::string_view::npos) return 1;
  for (std::string_view w : kWide) {
    if (s.starts_with(w)) return w.size();
  }
  return 0;
}

// Length of the white-space character at the end of `s`, or 0.
std::size_t trailingSpace(std::string_view s) {
  for (std::size_t n = 1; n <= 3 && n <= s.size(); ++n) {
    std::string_view tail = s.substr(s.size() - n);
    if (leadingSpace(tail) == n) return n;
  }
  return 0;
}

// `s` without leading and trailing white space, ASCII and Unicode alike.
std::string_view trimSpace(std::string_view s) {
  while (std::size_t n = leadingSpace(s)) s.remove_prefix(n);
  while (std::size_t n = trailingSpace(s)) s.remove_suffix(n);
  // The result points into the argument's characters, so it is valid only as long as the caller's
  // text is.
  return s;
}

// The pieces of `s` between the commas; an empty text is one empty piece.
std::vector<std::string_view> splitCommas(std::string_view s) {
  // Examples: "a,,b" gives "a", "", "b"; "a," gives "a", "".
  std::vector<std::string_view> items;
  for (;;) {
    std::size_t comma = s.find(',');
    // With comma at npos, substr takes the rest of the text.
    items.push_back(s.substr(0, comma));
    if (comma == std::string_view::npos) return items;
    // Skips the comma itself, so the next piece starts after it.
    s.remove_prefix(comma + 1);
  }
}

}  // namespace

// Only stores its arguments; a step may be nullptr and the Gradle record may be absent.
DomainPacker::DomainPacker(std::string artifactName, std::string versionKey, std::vector<std::string> placeHolderKeys,
                           std::optional<packer::Gradle> gradle, Step step)
    : ArtifactName(std::move(artifactName)),
      VersionKey(std::move(versionKey)),
      PlaceHolderKeys(std::move(placeHolderKeys)),
      Gradle(std::move(gradle)),
      ProjectStep(step) {}

// Returns an empty optional for a non-artifact domain without reading any parameter; otherwise it
// fails on the first required parameter that is missing.
base::Result<std::optional<packer::Gradle>> DomainPacker::GetGradle(const Parameters& parameters,
                                                                    const std::string& orientation) const {
  if (!IsArtifact()) return std::nullopt;

  // A missing version parameter fails with extractParameter's "does not exist" error.
  auto version = extractParameter(parameters, VersionKey);
  if (!version) return base::fail(version.error());

  std::map<std::string, std::string> placeholders;
  for (const std::string& key : PlaceHolderKeys) {
    // The orientation key is never looked up in the parameters, even when they hold it.
    if (key == kOrientationPlaceholder) {
      placeholders[key] = orientation;
      continue;
    }
    auto value = extractParameter(parameters, key);
    // The first missing placeholder parameter stops the build of the record.
    if (!value) return base::fail(value.error());
    placeholders[key] = std::move(*value);
  }

  packer::Gradle record;
  // One api dependency. Example: vivo with sdk_android_version_vivo = "1.2.3" gives
  // com.ostrel.sdk:vivo:1.2.3, not forced and with no excludes.
  record.Dependencies.push_back(GradleDependency{
      .Group = std::string(kArtifactGroup),
      .Artifact = ArtifactName,
      .Version = std::move(*version),
      .Force = false,
      .Type = "api",
      .Excludes = {},
  });
  record.ManifestPlaceholders = std::move(placeholders);
  // The default signing version, which is kept only when the domain has no record of its own.
  record.SigningVersion = "release";

  // The domain's own record overrides seven fields, empty values included; its Dependencies and
  // ManifestPlaceholders are not copied, so the computed ones stay.
  if (Gradle) {
    record.MinSDKVersion = Gradle->MinSDKVersion;
    record.TargetSDKVersion = Gradle->TargetSDKVersion;
    record.ResValues = Gradle->ResValues;
    record.PackagingOptions = Gradle->PackagingOptions;
    record.SigningVersion = Gradle->SigningVersion;
    record.CustomDependencies = Gradle->CustomDependencies;
    record.ExcludesDependencies = Gradle->ExcludesDependencies;
  }
  return record;
}

std::string DomainPacker::GetVersionKey() const { return VersionKey; }

// Both names must be non-empty; in the table only "game" and "thinking_data" answer false.
bool DomainPacker::IsArtifact() const { return !VersionKey.empty() && !ArtifactName.empty(); }

base::Status DomainPacker::Pack(const PackDomainRequest& request) const {
  // A null step gives an empty Status, which the steps themselves return for success.
  return ProjectStep ? ProjectStep(*this, request) : base::Status();
}

// Static and usable without an object; the error quotes the missing key.
base::Result<std::string> DomainPacker::extractParameter(const Parameters& parameters, const std::string& key) {
  auto it = parameters.find(key);
  if (it == parameters.end()) return base::fail(base::errorf("the build parameter `%s` does not exist", key));
  // Returns a copy of the value, so the caller may move it.
  return it->second;
}

// The "sdk" and "game" rows both build an SDKDomain; game's has no artifact.
std::shared_ptr<SDKDomain> NewSDKDomain() { return fromRow<SDKDomain>(row("sdk")); }
std::shared_ptr<SDKDomain> NewGameDomain() { return fromRow<SDKDomain>(row("game")); }
std::shared_ptr<OstrelAccountDomain> NewOstrelAccountDomain() {
  return fromRow<OstrelAccountDomain>(row("ostrel_account"));
}
std::shared_ptr<SentryDomain> NewSentryDomain() { return fromRow<SentryDomain>(row("sentry")); }
std::shared_ptr<ThinkingDataDomain> NewThinkingDataDomain() {
  return fromRow<ThinkingDataDomain>(row("thinking_data"));
}
std::shared_ptr<OstrelStoreDomain> NewOstrelStoreDomain() { return fromRow<OstrelStoreDomain>(row("ostrel_store")); }
std::shared_ptr<OstrelAccountDomain> NewXiaomiDomain() { return fromRow<OstrelAccountDomain>(row("xiaomi")); }
std::shared_ptr<FacebookDomain> NewFacebookDomain() { return fromRow<FacebookDomain>(row("facebook")); }
std::shared_ptr<GooglePlayDomain> NewGooglePlayDomain() { return fromRow<GooglePlayDomain>(row("google_play")); }
std::shared_ptr<TopOnDomain> NewTopOnDomain() { return fromRow<TopOnDomain>(row("topon")); }
std::shared_ptr<VivoDomain> NewVivoDomain() { return fromRow<VivoDomain>(row("vivo")); }
std::shared_ptr<HuaWeiDomain> NewHuaWeiDomain() { return fromRow<HuaWeiDomain>(row("huawei")); }
std::shared_ptr<OppoDomain> NewOppoDomain() { return fromRow<OppoDomain>(row("oppo")); }
std::shared_ptr<UCDomain> NewUCDomain() { return fromRow<UCDomain>(row("uc")); }
std::shared_ptr<TapTapDomain> NewTapTapDomain() { return fromRow<TapTapDomain>(row("taptap")); }
std::shared_ptr<BiliBiliDomain> NewBiliBiliDomain() { return fromRow<BiliBiliDomain>(row("bilibili")); }
std::shared_ptr<HonorDomain> NewHonorDomain() { return fromRow<HonorDomain>(row("honor")); }
std::shared_ptr<M4399Domain> New4399Domain() { return fromRow<M4399Domain>(row("4399")); }
std::shared_ptr<HonorAdsDomain> NewHonorAdsDomain() { return fromRow<HonorAdsDomain>(row("honor_ads")); }
std::shared_ptr<OppoAdsDomain> NewOppoAdsDomain() { return fromRow<OppoAdsDomain>(row("oppo_ads")); }
std::shared_ptr<VivoAdsDomain> NewVivoAdsDomain() { return fromRow<VivoAdsDomain>(row("vivo_ads")); }
std::shared_ptr<M4399AdsDomain> New4399AdsDomain() { return fromRow<M4399AdsDomain>(row("4399_ads")); }
std::shared_ptr<HuaweiAdsDomain> NewHuaweiAdsDomain() { return fromRow<HuaweiAdsDomain>(row("huawei_ads")); }
std::shared_ptr<XiaomiAdsDomain> NewXiaomiAdsDomain() { return fromRow<XiaomiAdsDomain>(row("xiaomi_ads")); }
std::shared_ptr<YingYongBaoDomain> NewYingYongBaoDomain() { return fromRow<YingYongBaoDomain>(row("yingyongbao")); }
std::shared_ptr<KWaiMonitorDomain> NewKWaiMonitorDomain() { return fromRow<KWaiMonitorDomain>(row("kwaimonitor")); }
std::shared_ptr<GDTDomain> NewGDTDomain() { return fromRow<GDTDomain>(row("gdt")); }
std::shared_ptr<AppLogDomain> NewAppLogDomain() { return fromRow<AppLogDomain>(row("applog")); }
std::shared_ptr<TrackingIoDomain> NewTrackingIoDomain() { return fromRow<TrackingIoDomain>(row("trackingio")); }
std::shared_ptr<LeiDianDomain> NewLeiDianDomain() { return fromRow<LeiDianDomain>(row("leidian")); }
std::shared_ptr<UPushDomain> NewUPushDomain() { return fromRow<UPushDomain>(row("upush")); }
std::shared_ptr<UPushHonorDomain> NewUPushHonorDomain() { return fromRow<UPushHonorDomain>(row("upush_honor")); }
std::shared_ptr<UPushHuaWeiDomain> NewUPushHuaWeiDomain() { return fromRow<UPushHuaWeiDomain>(row("upush_huawei")); }
std::shared_ptr<UPushMeizuDomain> NewUPushMeizuDomain() { return fromRow<UPushMeizuDomain>(row("upush_meizu")); }
std::shared_ptr<UPushOppoDomain> NewUPushOppoDomain() { return fromRow<UPushOppoDomain>(row("upush_oppo")); }
std::shared_ptr<UPushVivoDomain> NewUPushVivoDomain() { return fromRow<UPushVivoDomain>(row("upush_vivo")); }
std::shared_ptr<UPushXiaomiDomain> NewUPushXiaomiDomain() { return fromRow<UPushXiaomiDomain>(row("upush_xiaomi")); }
std::shared_ptr<WeixinDomain> NewWeixinDomain() { return fromRow<WeixinDomain>(row("weixin")); }
std::shared_ptr<WeiboDomain> NewWeiboDomain() { return fromRow<WeiboDomain>(row("weibo")); }
std::shared_ptr<AgoraDomain> NewAgoraDomain() { return fromRow<AgoraDomain>(row("agora")); }
std::shared_ptr<DouyinOpenDomain> NewDouyinOpenDomain() { return fromRow<DouyinOpenDomain>(row("douyin_open")); }
std::shared_ptr<SolarEngineDomain> NewSolarEngineDomain() { return fromRow<SolarEngineDomain>(row("solar_engine")); }
std::shared_ptr<MaowoDomain> NewMaowoDomain() { return fromRow<MaowoDomain>(row("maowo")); }
std::shared_ptr<GuestDomain> NewGuestDomain() { return fromRow<GuestDomain>(row("guest")); }
std::shared_ptr<LenovoDomain> NewLenovoDomain() { return fromRow<LenovoDomain>(row("lenovo")); }
std::shared_ptr<MeizuDomain> NewMeizuDomain() { return fromRow<MeizuDomain>(row("meizu")); }
std::shared_ptr<NubiaDomain> NewNubiaDomain() { return fromRow<NubiaDomain>(row("nubia")); }
std::shared_ptr<CoolpadDomain> NewCoolpadDomain() { return fromRow<CoolpadDomain>(row("coolpad")); }
std::shared_ptr<JuefengDomain> NewJuefengDomain() { return fromRow<JuefengDomain>(row("juefeng")); }
std::shared_ptr<MeituoDomain> NewMeituoDomain() { return fromRow<MeituoDomain>(row("meituo")); }
std::shared_ptr<QQDomain> NewQQDomain() { return fromRow<QQDomain>(row("qq")); }
std::shared_ptr<MuMuDomain> NewMuMuDomain() { return fromRow<MuMuDomain>(row("mumu")); }
std::shared_ptr<HuYaDomain> NewHuYaDomain() { return fromRow<HuYaDomain>(row("huya")); }
std::shared_ptr<HykbDomain> NewHykbDomain() { return fromRow<HykbDomain>(row("hykb")); }
std::shared_ptr<Domain233> New233Domain() { return fromRow<Domain233>(row("233")); }
std::shared_ptr<QuickSDKDomain> NewQuickSDKDomain() { return fromRow<QuickSDKDomain>(row("quicksdk")); }

// Always starts with the two okhttp lines, then adds the douyin-ug and douyin-cloudgame
// dependencies only when the distro is named in the matching parameter and
// sdk_android_version_douyin exists.
std::shared_ptr<DouyinDomain> NewDouyinDomain(const std::string& distro, const Parameters& parameters) {
  std::vector<std::string> lines = {
      "implementation(\"com.squareup.okhttp3:okhttp:4.9.0!!\")",
      "implementation(\"com.squareup.okhttp3:logging-interceptor:4.9.0!!\")",
  };
  auto version = parameters.find("sdk_android_version_douyin");
  bool hasVersion = version != parameters.end();

  // Each comma-separated piece is trimmed of white space before it is compared; a distro listed
  // twice adds its line twice.
  if (auto allowlist = parameters.find("douyin_ug_distro_allowlist"); allowlist != parameters.end()) {
    for (std::string_view item : splitCommas(allowlist->second)) {
      // Example: allowlist "a, b", distro "b" and version "2.0" add
      // api("com.ostrel.sdk:douyin-ug:2.0"); without a version parameter nothing is added.
      if (trimSpace(item) == distro && hasVersion) {
        lines.push_back(base::sprintf("api(\"com.ostrel.sdk:douyin-ug:%s\")", version->second));
      }
    }
  }
  // The cloud-game distro is one name compared as it stands: no list, no trimming.
  if (auto cloudgame = parameters.find("douyin_cloudgame_distro");
      cloudgame != parameters.end() && cloudgame->second == distro && hasVersion) {
    lines.push_back(base::sprintf("api(\"com.ostrel.sdk:douyin-cloudgame:%s\")", version->second));
  }

  // This record becomes the domain's own, so GetGradle copies its fields over the defaults,
  // signing version included.
  Gradle gradle;
  gradle.CustomDependencies = std::move(lines);
  // Passing a record means the row's ChannelGradle is not read; the douyin row has none.
  return fromRow<DouyinDomain>(row("douyin"), std::move(gradle));
}

// Looks up each requested key by a linear scan of the table; the result is a map keyed by name, so
// its order follows the keys, not the request.
base::Result<std::map<std::string, std::shared_ptr<Domain>>> GetDistroDomains(const std::vector<std::string>& domains,
                                                                              const std::string& distro,
                                                                              const Parameters& parameters) {
  std::map<std::string, std::shared_ptr<Domain>> selected;
  for (const std::string& key : domains) {
    const DomainRow* found = nullptr;
    for (const DomainRow& r : kDomainRows) {
      if (r.key == key) {
        found = &r;
        break;
      }
    }
    // The first unknown key fails the whole call; no partial map is returned.
    if (found == nullptr) return base::fail(base::errorf("the domain %s must be implemented", key));
    // A key requested twice keeps its first object, so its maker runs only once.
    if (!selected.contains(key)) selected.emplace(key, found->make(distro, parameters));
  }
  return selected;
}

}  // namespace velto::android::packer
