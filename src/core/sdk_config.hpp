// VeltoSDK.json: the SDK configuration file that each platform's setup writes into the project and the checks read.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace velto::sdk_config {

// The distro's domains without the two that every distro has ("sdk" and "game"), order kept.
std::vector<std::string> WithoutSdkAndGame(const std::vector<std::string>& domains);

// The file's text: "distro", then "variant_mode" when given (Android), "domains" (an array, also when empty) and
// "parameters" (keys ascending), indented with two spaces, no HTML escaping, no final line break.
std::string EncodeVeltoSDKJson(const std::string& distro, const std::optional<std::string>& variantMode,
                               const std::vector<std::string>& domains,
                               const std::map<std::string, std::string>& parameters);

}  // namespace velto::sdk_config
