/*
 * Reads the bundle's VeltoSDK.json and UOPSDKConfig.json into a JsonChecker and turns each into
 * one check result against a distro. NewJsonChecker stats each file first, so an absent file is a
 * normal outcome while a stat, read or decode failure is an error. A missing VeltoSDK.json is
 * stored as a ready-made failed E1 in PreResult. The two Check methods gather mismatch lines
 * through diffDomains, diffParameters and parameterAsBool, then either join them with newlines
 * into one failed result or return a passed one when nothing differs.
 */
#include "core/ios/checker/json_checker.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <set>

#include "base/file.hpp"
#include "base/json.hpp"
#include "core/ios/checker/catalogue.hpp"

namespace velto::ios::checker {

using base::Result;
using base::Status;

namespace {

// "[a b c]": a list as the messages print it.
std::string bracketed(const std::set<std::string>& items) {
  std::string out = "[";
  // The separator is added only once out holds more than "[", so the first item gets no leading
  // space: {"a","b"} gives "[a b]" and an empty set gives "[]".
  for (const auto& item : items) out += (out.size() > 1 ? " " : "") + item;
  return out + "]";
}

std::string joinLines(const std::vector<std::string>& lines) {
  std::string out;
  // Lines are joined with "\n" and no trailing newline; an empty vector gives "", which the
  // callers read as "no difference".
  for (const auto& line : lines) out += (out.empty() ? "" : "\n") + line;
  return out;
}

// Whether the file exists: true, false for "not there", an error for anything else.
Result<bool> fileExists(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return true;
  // ENOTDIR also counts as absent, because a path component that is not a folder means the file
  // cannot be there; any other errno, such as a permission failure, becomes an error.
  if (errno == ENOENT || errno == ENOTDIR) return false;
  return base::fail(base::errorf("failed to check file status for %s: %v", path, base::sysError("stat", path, errno)));
}

// The file's JSON, read and parsed with the messages of both files.
Result<base::Json> readJsonFile(const std::string& path) {
  auto text = base::readFile(path);
  if (!text) return base::fail(base::errorf("failed to read file %s: %v", path, text.error()));
  auto json = base::parseJson(*text);
  // A parse error and a failed expectObject are both reported under the same "failed to unmarshal
  // JSON" prefix.
  Status decoded = json ? base::expectObject(*json, "") : Status(base::fail(json.error()));
  if (!decoded) return base::fail(base::errorf("failed to unmarshal JSON from %s: %v", path, decoded.error()));
  // A null root is handed on as an empty object, so the decoders see every member as absent rather
  // than reading from a null.
  return json->is_null() ? base::Json::object() : std::move(*json);
}

Status decodeVeltoConfig(const base::Json& json, VeltoConfigData& out) {
  VELTO_TRY(base::readMember(json, "distro", out.Distro));
  // A missing key and an explicit null both leave the optional empty, which CheckVeltoSDKJson
  // reports as "Property not found"; an empty list or map still counts as present.
  if (json.contains("domains") && !json["domains"].is_null()) {
    out.Domain.emplace();
    VELTO_TRY(base::readMember(json, "domains", *out.Domain));
  }
  if (json.contains("parameters") && !json["parameters"].is_null()) {
    out.Parameters.emplace();
    VELTO_TRY(base::readMember(json, "parameters", *out.Parameters));
  }
  return {};
}

Status decodeUOPConfig(const base::Json& json, UOPSDKConfigData& out) {
  VELTO_TRY(base::readMember(json, "app_id", out.AppId));
  VELTO_TRY(base::readMember(json, "osdk_type", out.OsdkType));
  return base::readMember(json, "debug_mode", out.DebugMode);
}

// A config file of the bundle decoded by `decode`; nullopt when the bundle has none.
template <class T>
Result<std::optional<T>> readConfigFile(const std::string& path, Status (*decode)(const base::Json&, T&)) {
  auto exists = fileExists(path);
  if (!exists) return base::fail(exists.error());
  // An absent file is a successful result holding nullopt, not an error.
  if (!*exists) return std::optional<T>();
  auto json = readJsonFile(path);
  if (!json) return base::fail(json.error());
  T value;
  if (auto s = decode(*json, value); !s)
    return base::fail(base::errorf("failed to unmarshal JSON from %s: %v", path, s.error()));
  return std::optional<T>(std::move(value));
}

std::string parameter(const std::map<std::string, std::string>& parameters, const std::string& key) {
  auto it = parameters.find(key);
  // A missing key reads as "", so a distro without douyin_app_id expects app_id "".
  return it == parameters.end() ? std::string() : it->second;
}

}  // namespace

Result<JsonChecker> NewJsonChecker(const std::string& appPath) {
  JsonChecker checker;
  auto velto = readConfigFile(base::joinPath(appPath, "VeltoSDK.json"), decodeVeltoConfig);
  if (!velto) return base::fail(velto.error());
  // UOPSDKConfig.json is not read on this path, so UOPConfigData stays empty.
  if (!*velto) {
    checker.PreResult = failedResult(ErrVeltoSDKFile, "File not found: VeltoSDK.json");
    return checker;
  }
  checker.ConfigData = std::move(*velto);
  auto uop = readConfigFile(base::joinPath(appPath, "UOPSDKConfig.json"), decodeUOPConfig);
  if (!uop) return base::fail(uop.error());
  checker.UOPConfigData = std::move(*uop);
  return checker;
}

check_reportor::CheckResult JsonChecker::CheckVeltoSDKJson(const provider::Distro& distro) const {
  // PreResult holds the "File not found" failure set by NewJsonChecker; it wins over every other
  // comparison.
  if (PreResult) return *PreResult;
  // An empty distro string counts as missing; the value itself is not compared with the distro
  // data here.
  if (!ConfigData || ConfigData->Distro.empty())
    return failedResult(ErrVeltoSDKFile, "Property not found in VeltoSDK.json: distro");
  if (!ConfigData->Domain) return failedResult(ErrVeltoSDKFile, "Property not found in VeltoSDK.json: domains");
  if (!ConfigData->Parameters) return failedResult(ErrVeltoSDKFile, "Property not found in VeltoSDK.json: parameters");
  std::vector<std::string> lines;
  // The domain diff comes before the parameter diff, and empty diffs are skipped, so domain lines
  // always lead the message.
  for (std::string diff :
       {diffDomains(*ConfigData->Domain, distro.Domains), diffParameters(*ConfigData->Parameters, distro.Parameters)}) {
    if (!diff.empty()) lines.push_back(std::move(diff));
  }
  if (!lines.empty()) return failedResult(ErrVeltoSDKFile, joinLines(lines));
  return passedResult(ErrVeltoSDKFile);
}

check_reportor::CheckResult JsonChecker::CheckUOPSDKConfigJson(const provider::Distro& distro) const {
  if (!UOPConfigData) return failedResult(ErrUOPConfig, "File not found: UOPSDKConfig.json");
  const UOPSDKConfigData& uop = *UOPConfigData;
  std::vector<std::string> lines;
  const std::string appId = parameter(distro.Parameters, "douyin_app_id");
  if (uop.AppId != appId) lines.push_back(base::sprintf("Expecting app_id \"%s\", got \"%s\"", appId, uop.AppId));
  const std::string osdkType = parameter(distro.Parameters, "douyin_osdk_type");
  if (uop.OsdkType != osdkType)
    lines.push_back(base::sprintf("Expecting osdk_type \"%s\", got \"%s\"", osdkType, uop.OsdkType));
  // debug_mode is compared as a bool: distro "True" against a file value of true passes, while
  // "yes" reads as false.
  const bool debugMode = parameterAsBool(parameter(distro.Parameters, "douyin_debug_mode"));
  if (uop.DebugMode != debugMode)
    lines.push_back(base::sprintf("Expecting debug_mode \"%t\", got \"%t\"", debugMode, uop.DebugMode));
  if (!lines.empty()) return failedResult(ErrUOPConfig, joinLines(lines));
  return passedResult(ErrUOPConfig);
}

std::string diffDomains(const std::vector<std::string>& fileDomains, const std::vector<std::string>& distroDomains) {
  // Converting to sets drops duplicates and order, so ["a","a","b"] and ["b","a"] agree.
  const std::set<std::string> file(fileDomains.begin(), fileDomains.end());
  const std::set<std::string> distro(distroDomains.begin(), distroDomains.end());
  std::set<std::string> redundant, missing;
  // Redundant is file minus distro and missing is distro minus file: file {a,b} against distro
  // {b,c} gives "Redundant domains exist: [a]" and "Missing Domains: [c]".
  std::set_difference(file.begin(), file.end(), distro.begin(), distro.end(),
                      std::inserter(redundant, redundant.end()));
  std::set_difference(distro.begin(), distro.end(), file.begin(), file.end(), std::inserter(missing, missing.end()));
  std::vector<std::string> lines;
  if (!redundant.empty()) lines.push_back("Redundant domains exist: " + bracketed(redundant));
  if (!missing.empty()) lines.push_back("Missing Domains: " + bracketed(missing));
  return joinLines(lines);
}

std::string diffParameters(const std::map<std::string, std::string>& fileParameters,
                           const std::map<std::string, std::string>& distroParameters) {
  std::set<std::string> redundant, missing;
  std::vector<std::string> lines, mismatches;
  // A key absent from the distro is redundant; a key present with a different value yields a line
  // with the distro's value as the expected one.
  for (const auto& [key, value] : fileParameters) {
    auto it = distroParameters.find(key);
    if (it == distroParameters.end())
      redundant.insert(key);
    else if (it->second != value)
      mismatches.push_back(base::sprintf("Expecting %s \"%s\", got \"%s\"", key, it->second, value));
  }
  for (const auto& [key, _] : distroParameters)
    if (!fileParameters.contains(key)) missing.insert(key);
  if (!redundant.empty()) lines.push_back("Redundant parameters exist: " + bracketed(redundant));
  if (!missing.empty()) lines.push_back("Missing parameters: " + bracketed(missing));
  // Mismatch lines follow the redundant and missing lines, in key order because std::map iterates
  // sorted.
  lines.insert(lines.end(), mismatches.begin(), mismatches.end());
  return joinLines(lines);
}

bool parameterAsBool(const std::string& value) {
  // Matching is exact and case-sensitive against this set, so "tRUE", "yes" and "" all read as
  // false.
  static const std::set<std::string> truths = {"1", "t", "T", "TRUE", "true", "True"};
  return truths.contains(value);
}

}  // namespace velto::ios::checker
