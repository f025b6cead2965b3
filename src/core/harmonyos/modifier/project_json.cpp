/*
 * Gives the modifier steps shared helpers for decoding and encoding project JSON, writing project
 * files and editing string arrays. It also provides getters for request parameters. Each getter
 * reads ModifyRequest::Parameters through parameterOf, where a missing key reads as an empty
 * string. Each getter fails with its own message, which callers pass on unchanged.
 */
#include "core/harmonyos/modifier/project_json.hpp"

#include "base/file.hpp"
#include "base/json5.hpp"
#include "base/text.hpp"
#include "base/url.hpp"
#include "core/harmonyos/modifier/modifier.hpp"
#include "core/utils/file_util.hpp"

namespace velto::harmonyos::modifier {

namespace {

std::string parameterOf(const ModifyRequest& request, const std::string& name) {
  auto it = request.Parameters.find(name);
  return it == request.Parameters.end() ? "" : it->second;
}

}  // namespace

base::Result<base::Json> decodeObject(std::string_view text) {
  auto value = base::parseJson5(text);
  // A parse error is returned as it is; only a parsed value gets the type check.
  if (!value) return value;
  if (!value->is_object())
    return base::fail(base::errorf("the top-level value is %s, not an object", base::jsonTypeName(*value)));
  return value;
}

std::string encodeProjectJson(const base::Json& value, std::string_view indent) {
  return base::dumpJson(value, "", indent, base::HtmlEscape::On);
}

base::Status writeProjectFile(const std::string& path, std::string_view data) {
  return base::rewriteFile(path, data, utils::kFileMode, base::ExistingMode::Keep);
}

bool arrayHas(const base::Json& array, const std::string& value) {
  if (!array.is_array()) return false;
  for (const auto& element : array) {
    if (element.is_string() && element.get_ref<const std::string&>() == value) return true;
  }
  return false;
}

void addToArray(base::Json& object, const std::string& key, const std::string& value) {
  base::Json& array = object[key];
  if (!array.is_array()) array = base::Json::array();
  // Deduplicating keeps repeated runs idempotent, and non-string elements never count as equal.
  if (!arrayHas(array, value)) array.push_back(value);
}

std::string stringMember(const base::Json& object, const std::string& key) {
  if (!object.is_object()) return "";
  auto it = object.find(key);
  // Non-objects, missing keys and non-string members all give an empty string, so callers cannot
  // tell these cases apart.
  return it != object.end() && it->is_string() ? it->get<std::string>() : "";
}

base::Result<std::string> ohpmAccessToken(const ModifyRequest& request) {
  std::string token = parameterOf(request, "sdk_ohpm_repo_access_token");
  if (token.empty()) return base::fail("missing sdk_ohpm_repo_access_token");
  return token;
}

base::Result<std::string> sdkPackageVersion(const ModifyRequest& request) {
  // Every SDK package dependency carries this version; an empty one would make ohpm fail on each of them.
  std::string version = parameterOf(request, "sdk_harmonyos_version_huawei");
  // Whitespace is trimmed only for the check, and the version is returned untrimmed. A value of
  // spaces alone fails.
  if (base::trimAsciiSpace(version).empty()) return base::fail("missing sdk_harmonyos_version_huawei");
  return version;
}

base::Result<HuaweiIds> huaweiIds(const ModifyRequest& request) {
  // Both IDs are required; either one empty fails with a single message.
  HuaweiIds ids{parameterOf(request, "huawei_harmonyos_client_id"), parameterOf(request, "huawei_harmonyos_app_id")};
  if (ids.clientId.empty() || ids.appId.empty())
    return base::fail("missing huawei_harmonyos_client_id or huawei_harmonyos_app_id");
  return ids;
}

base::Result<AppLink> universalLink(const ModifyRequest& request) {
  std::string link = parameterOf(request, "game_universal_link");
  if (link.empty()) return base::fail("invalid game universal link");
  auto url = base::parseURL(link);
  if (!url) return base::fail(url.error());
  std::string path = url->path;
  // Only one leading slash is removed: /a/b becomes a/b, and //a becomes /a.
  if (path.starts_with('/')) path.erase(0, 1);
  return AppLink{url->host, path};
}

base::Result<std::string> customScheme(const ModifyRequest& request) {
  if (request.GameId.empty()) return base::fail("invalid game id for custom scheme");
  // The scheme is the literal prefix ostrel joined to the game ID, with no separator.
  return "ostrel" + request.GameId;
}

base::Result<std::string> qqAppId(const ModifyRequest& request) {
  // Unlike the version, the QQ ID is returned trimmed, so " 123 " gives 123.
  std::string id(base::trimAsciiSpace(parameterOf(request, "qq_app_id")));
  if (id.empty()) return base::fail("missing qq_app_id");
  return id;
}

}  // namespace velto::harmonyos::modifier
