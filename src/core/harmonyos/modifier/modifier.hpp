// The HarmonyOS project modifier: edits a Tuanjie (Unity) HarmonyOS export in the working directory so that it
// builds with the Velto SDK for one distro (icon, entry module, clear-text traffic, SDK version, native HTTPDNS
// bridge, bundle name, OHPM repositories and dependencies, ohpm install, permissions).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/json.hpp"
#include "core/harmonyos/command_line_tools/command_line_tools.hpp"

namespace velto::harmonyos::modifier {

// The input of Modify.
struct ModifyRequest {
  std::string DataDir;  // the HarmonyOS data directory that holds the distro directories
  std::string GameId;
  std::string DistroName;
  std::string Icon;  // the icon's file name in the distro directory; empty when the distro has none
  std::vector<std::string> Domains;
  std::map<std::string, std::string> Parameters;
  std::string BundleId;
  std::string VariantMode;    // not read
  std::string Profile;        // not read
  std::string Certificate;    // not read
  std::string KeystoreAlias;  // not read
};

// The project files the modifier edits, relative to the project root.
inline constexpr const char* kModuleFile = "entry/src/main/module.json5";
inline constexpr const char* kAbilityFile = "entry/src/main/ets/ability/VeltoSDKAbility.ets";
inline constexpr const char* kMediaDir = "entry/src/main/resources/base/media";
inline constexpr const char* kNetworkConfigFile = "entry/src/main/resources/base/profile/network_config.json";
inline constexpr const char* kBuildProfileFile = "build-profile.json5";
inline constexpr const char* kEntryBuildProfileFile = "entry/build-profile.json5";
inline constexpr const char* kEntryCMakeLists = "entry/src/main/cpp/CMakeLists.txt";
inline constexpr const char* kAppFile = "AppScope/app.json5";
inline constexpr const char* kOhpmrcFile = ".ohpmrc";
inline constexpr const char* kDependencyFile = "velto-dep.json5";

// The names the entry module uses.
inline constexpr const char* kTuanjieAbility = "TuanjiePlayerAbility";
inline constexpr const char* kTuanjieAbilitySrc = "./ets/ability/TuanjiePlayerAbility.ets";
inline constexpr const char* kVeltoAbility = "VeltoSDKAbility";
inline constexpr const char* kVeltoAbilitySrc = "./ets/ability/VeltoSDKAbility.ets";
inline constexpr const char* kGameIconRef = "$media:game_icon";
// The lowest compatible SDK version the SDK packages support.
inline constexpr const char* kCompatibleSdkVersion = "5.1.0(18)";

// Edits the project for one distro with the tools it is given.
class HarmonyOSModifier {
 public:
  std::string Distro;
  std::string DistroDir;  // <DataDir>/<DistroName>
  ModifyRequest Options;

  HarmonyOSModifier(const ModifyRequest& request, const command_line_tools::CommandLineTools& clts);

  // All steps in their order; the first failure ends the run.
  base::Status Run() const;

  // Copies the distro's icon into the media resources as game_icon.png.
  base::Status downloadIconFile() const;
  // Installs the SDK's entry ability and rewrites module.json5 for the distro.
  base::Status setEntryModule() const;
  // Allows clear-text traffic in network_config.json.
  base::Status setNetworkSecurityConfig() const;
  // Raises every product's compatibleSdkVersion to 5.1.0(18) and sets strictMode.useNormalizedOHMUrl.
  base::Status setCompatibleSdkVersion() const;
  // Points the entry module's native build at its CMakeLists.txt (for the HTTPDNS bridge), when there is one.
  base::Status setEntryNativeOptions() const;
  // Sets app.bundleName.
  base::Status setBundleId() const;
  // Writes the SDK repository, its read token and the ByteDance repository (for "appconvert") into .ohpmrc.
  base::Status setOhpmConfigFile() const;
  // Declares the SDK packages of the distro in velto-dep.json5.
  base::Status setVeltoSDKDependencyFile() const;
  // Makes the project, tuanjieLib and entry depend on the SDK's umbrella package.
  base::Status addVeltoDependencies() const;
  base::Status addVeltoDependenciesForProject() const;
  base::Status addVeltoDependenciesForTuanjieLib() const;
  base::Status addVeltoDependenciesForEntry() const;
  // Adds the permissions the distro's domains need, unless the entry ability is the SDK's own.
  base::Status appendPermissionsForDomains() const;

  // A parameter of the distro, empty when absent.
  std::string parameter(const std::string& name) const;
  // True when the distro has the domain.
  bool hasDomain(const std::string& domain) const;

 private:
  const command_line_tools::CommandLineTools& clts_;
};

// Checks before anything is written that the request carries what the modifier needs, so that a distro missing
// one of them leaves the project untouched: the bundle ID, the OHPM token, the SDK version, the Huawei client and
// app IDs, a universal link that parses, the game ID, and the QQ app ID when the distro shares to QQ.
base::Status ValidateRequest(const ModifyRequest& request);

// The modifier of a request.
HarmonyOSModifier NewHarmonyOSModifier(const ModifyRequest& request, const command_line_tools::CommandLineTools& clts);
// Makes the modifier and runs it.
base::Status Modify(const ModifyRequest& request, const command_line_tools::CommandLineTools& clts);

// The registry line of .ohpmrc with the ByteDance repository added ("appconvert" among the domains) or removed.
std::string setAppconvert(const std::vector<std::string>& domains, const std::string& registryLine);

// ---- The entry module (module.json5) ----

// The module document and where its "module" object is.
struct ModuleFile {
  base::Json document;
  base::Json& module() { return document["module"]; }
};

// Writes the SDK's entry ability source; its directory must exist.
base::Status writeVeltoSDKAbilityFile();
// Reads module.json5; "module" must be an object.
base::Result<ModuleFile> loadModuleFile();
// Writes module.json5 back (two-space indent, sorted keys).
base::Status saveModuleFile(const base::Json& document);
// Renames the Tuanjie entry ability to the SDK's in mainElement, the abilities and the permissions' abilities.
void replaceTuanjiePlayerReferences(base::Json& module);
// The ability named by mainElement.
base::Result<base::Json*> getMainAbility(base::Json& module);
// Query schemes, exported main ability and callbacks of the share domains (weixin, qq, douyin_open, weibo).
base::Status appendShareModuleConfig(base::Json& module, const HarmonyOSModifier& modifier);
// The Huawei client_id and app_id metadata.
base::Status upsertMetadataFields(base::Json& module, const HarmonyOSModifier& modifier);
// The app-link skill of the game's universal link on the first ability.
base::Status appendBrowsableSkill(base::Json& module, const HarmonyOSModifier& modifier);
// The "ostrel<game id>" custom-scheme skill on the first ability.
base::Status appendCustomSchemeSkill(base::Json& module, const HarmonyOSModifier& modifier);
// Weixin's callback action on the home skill of the ability.
void appendWeixinCallbackAction(base::Json& ability);
// QQ's callback skill (scheme qqopenapi, host the app ID) on the ability.
void upsertQQCallbackSkill(base::Json& ability, const std::string& qqAppId);

// The fixed ArkTS source of the SDK's entry ability.
extern const char* const kVeltoSDKAbilitySource;

}  // namespace velto::harmonyos::modifier
