/*
 * Writes a distro's configuration files into the project's target folder. Pack builds a
 * DistroPacker from the request, and Run writes VeltoSDK.json before any domain step. Each step
 * then gets the packer's parameter map by reference, and Pack copies that map back to the caller.
 * VeltoSDK.json is encoded from a copy taken before the steps, so defaults they add do not appear
 * in it.
 */
#include "core/ios/packer/packer.hpp"

#include <cstdio>
#include <set>

#include "base/file.hpp"
#include "base/json.hpp"
#include "core/sdk_config.hpp"
#include "core/utils/file_util.hpp"

namespace velto::ios::packer {
namespace {

constexpr const char* kConfigFile = "VeltoSDK.json";
constexpr const char* kUOPConfigFile = "UOPSDKConfig.json";

std::string parameterOf(const std::map<std::string, std::string>& parameters, const std::string& key) {
  auto it = parameters.find(key);
  return it == parameters.end() ? std::string() : it->second;
}

base::Status writeInto(const std::string& path, const std::string& text) {
  // An existing file at path is replaced, not refused.
  return base::rewriteFile(path, text, utils::kFileMode, base::ExistingMode::Replace);
}

}  // namespace

// With cwd /work, no autoconf gives /work. With autoconf, "App" gives /work/App/VeltoSDK, "/p"
// gives /p/VeltoSDK and an empty name gives /work/VeltoSDK.
base::Result<std::string> TargetDirectory(bool autoconf, const std::string& xcodeProject) {
  auto cwd = base::workingDirectory();
  if (!cwd) return base::fail(cwd.error());
  if (!autoconf) return *cwd;
  const std::string project = xcodeProject.empty() ? *cwd : xcodeProject;
  return base::cleanPath(
      base::joinPath(project.starts_with('/') ? project : base::joinPath(*cwd, project), "VeltoSDK"));
}

std::string EncodeUOPSDKConfig(const std::map<std::string, std::string>& parameters) {
  // The values the iOS check reads as true; everything else, an absent parameter too, is false.
  static const std::set<std::string> kTrue = {"1", "t", "T", "TRUE", "true", "True"};
  // OrderedJson keeps insertion order, so the keys come out as app_id, osdk_type, debug_mode.
  base::OrderedJson json = base::OrderedJson::object();
  json["app_id"] = parameterOf(parameters, "douyin_app_id");
  json["osdk_type"] = parameterOf(parameters, "douyin_osdk_type");
  // "yes" or "false" give false; only an exact member of kTrue gives true.
  json["debug_mode"] = kTrue.contains(parameterOf(parameters, "douyin_debug_mode"));
  return utils::MarshalJSONIndent(json, "", "  ");
}

base::Status DouyinDomain::Pack(PackDomainRequest& request, bool autoconf, const std::string& xcodeProject) const {
  auto target = TargetDirectory(autoconf, xcodeProject);
  if (!target) return base::fail(base::errorf("error getting current directory: %v", target.error()));
  // try_emplace leaves a given value alone. The default goes into the map through the reference
  // and so reaches Pack's caller.
  request.DistroParameters.try_emplace("douyin_debug_mode", "false");
  const std::string path = base::joinPath(*target, kUOPConfigFile);
  base::Status written = base::makeDirs(*target, utils::kDirMode);
  // The file is written only once the folder exists; both failures share one message.
  if (written) written = writeInto(path, EncodeUOPSDKConfig(request.DistroParameters));
  if (!written)
    return base::fail(base::errorf("error generating template for %s: %v", kUOPConfigFile, written.error()));
  std::printf("generated %s, filePath = %s\n", kUOPConfigFile, path.c_str());
  return {};
}

const std::map<std::string, const Domain*>& DomainMap() {
  static const DouyinDomain douyin;
  // Function-local statics, so the map's pointers stay valid for the rest of the program.
  static const std::map<std::string, const Domain*> domains = {{"douyin", &douyin}};
  return domains;
}

DistroPacker NewDistroPacker(const PackRequest& request, bool autoconf, const std::string& xcodeProject) {
  DistroPacker packer;
  packer.Distro = request.DistroName;
  packer.Config = {request.DistroName, sdk_config::WithoutSdkAndGame(request.Domains), request.Parameters};
  for (const auto& domain : request.Domains)
    if (auto it = DomainMap().find(domain); it != DomainMap().end()) packer.Domains.emplace(*it);
  packer.Options = request;
  packer.Autoconf = autoconf;
  packer.XcodeProject = xcodeProject;
  return packer;
}

base::Status Pack(PackRequest& request, bool autoconf, const std::string& xcodeProject) {
  auto packer = NewDistroPacker(request, autoconf, xcodeProject);
  VELTO_TRY(packer.Run());
  // Hands the parameters, with the domains' defaults, back to the caller.
  request.Parameters = std::move(packer.Options.Parameters);
  return {};
}

base::Status DistroPacker::Run() {
  auto path = packConfig();
  if (!path) return base::fail(path.error());
  for (const auto& [name, domain] : Domains) {
    // Every step's request refers to Options.Parameters, so a default one step adds is seen by the
    // steps after it, which run in domain name order.
    PackDomainRequest request{Options.Parameters};
    VELTO_TRY(domain->Pack(request, Autoconf, XcodeProject));
  }
  std::printf("finished VeltoSDK.json setup for %s, filepath=%s\n", Distro.c_str(), path->c_str());
  return {};
}

base::Result<std::string> DistroPacker::packConfig() const {
  const std::string text = sdk_config::EncodeVeltoSDKJson(Config);
  auto target = TargetDirectory(Autoconf, XcodeProject);
  if (!target) return base::fail(target.error());
  if (auto s = base::makeDirs(*target, utils::kDirMode); !s)
    return base::fail(base::errorf("failed to create target directory: %w", s.error()));
  const std::string path = base::joinPath(*target, kConfigFile);
  VELTO_TRY(writeInto(path, text));
  return path;
}

}  // namespace velto::ios::packer
