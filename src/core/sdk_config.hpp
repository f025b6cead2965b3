// VeltoSDK.json: the SDK configuration file that each platform's setup writes into the project and the checks read.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace velto::sdk_config {

// What a packer that writes only the SDK's configuration needs of a distro (iOS, WebGL, Windows).
struct DistroRequest {
  std::string DistroName;
  std::vector<std::string> Domains;
  std::map<std::string, std::string> Parameters;
};

// The record of VeltoSDK.json outside Android (which adds the variant mode).
struct VeltoSDKConfig {
  std::string Distro;
  std::vector<std::string> Domains;  // the distro's domains without "sdk" and "game", order kept
  std::map<std::string, std::string> Parameters;
};

// The distro's domains without the two that every distro has ("sdk" and "game"), order kept.
std::vector<std::string> WithoutSdkAndGame(const std::vector<std::string>& domains);

// The file's text: "distro", then "variant_mode" when given (Android), "domains" (an array, also when empty) and
// "parameters" (keys ascending), indented with two spaces, no HTML escaping, no final line break.
std::string EncodeVeltoSDKJson(const std::string& distro, const std::optional<std::string>& variantMode,
                               const std::vector<std::string>& domains,
                               const std::map<std::string, std::string>& parameters);
std::string EncodeVeltoSDKJson(const VeltoSDKConfig& config);

}  // namespace velto::sdk_config
