// The SDK config files that iOS setup put into the app bundle: VeltoSDK.json (E1) and, for Douyin distros,
// UOPSDKConfig.json (E17), each compared with the distro's build data.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "core/check_reportor/reportor.hpp"
#include "core/ios/provider/data_provider.hpp"

namespace velto::ios::checker {

// The bundle's VeltoSDK.json; an absent (or null) list or map is told apart from an empty one.
struct VeltoConfigData {
  std::string Distro;                                            // distro
  std::optional<std::vector<std::string>> Domain;                // domains
  std::optional<std::map<std::string, std::string>> Parameters;  // parameters
};

// The bundle's UOPSDKConfig.json.
struct UOPSDKConfigData {
  std::string AppId;       // app_id
  std::string OsdkType;    // osdk_type
  bool DebugMode = false;  // debug_mode
};

// The reader of both files.
struct JsonChecker {
  std::optional<VeltoConfigData> ConfigData;             // absent when the bundle has no VeltoSDK.json
  std::optional<UOPSDKConfigData> UOPConfigData;         // absent when the bundle has no UOPSDKConfig.json
  std::optional<check_reportor::CheckResult> PreResult;  // the failed E1 when the bundle has no VeltoSDK.json

  // E1: the file agrees with the distro's domains and parameters.
  check_reportor::CheckResult CheckVeltoSDKJson(const provider::Distro& distro) const;
  // E17: the Douyin configuration agrees with the distro's douyin_* parameters.
  check_reportor::CheckResult CheckUOPSDKConfigJson(const provider::Distro& distro) const;
};

// Reads VeltoSDK.json and UOPSDKConfig.json of the .app folder. Errors: "failed to check file status for %s: %v",
// "failed to read file %s: %v", "failed to unmarshal JSON from %s: %v".
base::Result<JsonChecker> NewJsonChecker(const std::string& appPath);

// "Redundant domains exist: [...]" and "Missing Domains: [...]" lines of the two lists compared as sets; empty when
// they agree.
std::string diffDomains(const std::vector<std::string>& fileDomains, const std::vector<std::string>& distroDomains);
// "Redundant parameters exist: [...]", "Missing parameters: [...]" and one "Expecting KEY \"V\", got \"W\"" line per
// differing value; empty when the maps agree.
std::string diffParameters(const std::map<std::string, std::string>& fileParameters,
                           const std::map<std::string, std::string>& distroParameters);

// A distro parameter read as a boolean: true for "1", "t", "T", "TRUE", "true" and "True", false for anything else.
bool parameterAsBool(const std::string& value);

}  // namespace velto::ios::checker
