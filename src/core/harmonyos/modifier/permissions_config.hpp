// The permissions that some domains need in the entry module.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "base/json.hpp"

namespace velto::harmonyos::modifier {

// One requested permission.
struct PermissionConfig {
  std::string Name;      // the permission
  std::string Reason;    // a string resource reference, or empty
  base::Json UsedScene;  // "abilities" (filled with the main element) and "when"
};

// The permissions per domain.
const std::map<std::string, std::vector<PermissionConfig>>& DomainPermissionMap();

}  // namespace velto::harmonyos::modifier
