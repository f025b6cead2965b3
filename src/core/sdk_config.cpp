/*
 * Builds the text of VeltoSDK.json: WithoutSdkAndGame trims the domains every distro shares, and
 * EncodeVeltoSDKJson writes the members in a fixed order through an ordered JSON object.
 */
#include "core/sdk_config.hpp"

#include "base/json.hpp"
#include "core/utils/file_util.hpp"

namespace velto::sdk_config {

std::vector<std::string> WithoutSdkAndGame(const std::vector<std::string>& domains) {
  std::vector<std::string> out;
  for (const auto& d : domains)
    if (d != "sdk" && d != "game") out.push_back(d);
  return out;
}

std::string EncodeVeltoSDKJson(const std::string& distro, const std::optional<std::string>& variantMode,
                               const std::vector<std::string>& domains,
                               const std::map<std::string, std::string>& parameters) {
  base::OrderedJson json = base::OrderedJson::object();
  json["distro"] = distro;
  // Only Android passes a variant mode; the config overload passes none, so the member is left out
  // entirely.
  if (variantMode) json["variant_mode"] = *variantMode;
  // Set to an empty array first, so a distro with no extra domains still writes "domains": []
  // rather than null.
  json["domains"] = base::OrderedJson::array();
  for (const std::string& domain : domains) json["domains"].push_back(domain);
  json["parameters"] = base::OrderedJson::object();
  for (const auto& [key, value] : parameters) json["parameters"][key] = value;
  return utils::MarshalJSONIndent(json, "", "  ");
}

std::string EncodeVeltoSDKJson(const VeltoSDKConfig& config) {
  return EncodeVeltoSDKJson(config.Distro, std::nullopt, config.Domains, config.Parameters);
}

}  // namespace velto::sdk_config
