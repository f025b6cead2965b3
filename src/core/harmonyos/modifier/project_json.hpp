// Reading and writing the JSON and JSON5 files of a HarmonyOS project, and the distro inputs several steps share.
#pragma once

#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/json.hpp"

namespace velto::harmonyos::modifier {

struct ModifyRequest;

// Decodes a project file's text (JSON5 as DevEco writes it, comments refused); the top level must be an object.
base::Result<base::Json> decodeObject(std::string_view text);
// The text a project file is written back as: keys sorted, `<`, `>` and `&` escaped, no final line break.
std::string encodeProjectJson(const base::Json& value, std::string_view indent);
// Writes a project file atomically, keeping the mode of a file that is there (0644 for a new one).
base::Status writeProjectFile(const std::string& path, std::string_view data);

// Adds `value` to the string array `key` of `object` unless an equal element is there; a missing member or one that
// is not an array becomes a new array.
void addToArray(base::Json& object, const std::string& key, const std::string& value);
// True when `array` is an array holding the string `value`.
bool arrayHas(const base::Json& array, const std::string& value);
// The string member `key` of an object, or empty when it is missing or not a string.
std::string stringMember(const base::Json& object, const std::string& key);

// The inputs that several steps and the up-front check share; each fails with the step's own message.
base::Result<std::string> ohpmAccessToken(const ModifyRequest& request);
base::Result<std::string> sdkPackageVersion(const ModifyRequest& request);
struct HuaweiIds {
  std::string clientId, appId;
};
base::Result<HuaweiIds> huaweiIds(const ModifyRequest& request);
struct AppLink {
  std::string host, path;
};
base::Result<AppLink> universalLink(const ModifyRequest& request);
base::Result<std::string> customScheme(const ModifyRequest& request);
base::Result<std::string> qqAppId(const ModifyRequest& request);

}  // namespace velto::harmonyos::modifier
