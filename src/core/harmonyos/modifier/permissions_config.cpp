/*
 * Builds, on the first call only, a static map from domain name to requested permissions:
 * solar_engine and appconvert both get one tracking-consent permission, with a string-resource
 * reason, an empty abilities list and "when" set to "inuse".
 */
#include "core/harmonyos/modifier/permissions_config.hpp"

namespace velto::harmonyos::modifier {

const std::map<std::string, std::vector<PermissionConfig>>& DomainPermissionMap() {
  static const std::map<std::string, std::vector<PermissionConfig>> map = [] {
    PermissionConfig trackingConsent{"ohos.permission.APP_TRACKING_CONSENT", "$string:app_tracking_consent_describe",
                                     base::Json{{"abilities", base::Json::array()}, {"when", "inuse"}}};
    return std::map<std::string, std::vector<PermissionConfig>>{
        {"solar_engine", {trackingConsent}},
        {"appconvert", {trackingConsent}},
    };
  }();
  return map;
}

}  // namespace velto::harmonyos::modifier
