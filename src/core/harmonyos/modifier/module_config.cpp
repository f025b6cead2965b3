// The steps on the entry module: the SDK's entry ability and module.json5, and the domains' permissions.
#include <cstdio>

#include "base/file.hpp"
#include "core/harmonyos/modifier/modifier.hpp"
#include "core/harmonyos/modifier/permissions_config.hpp"
#include "core/harmonyos/modifier/project_json.hpp"

namespace velto::harmonyos::modifier {

using base::Json;
using base::Result;
using base::Status;

namespace {

// The share domains: if any one is present, appendShareModuleConfig marks the main ability
// exported and goes on to its per-domain edits.
constexpr const char* kShareDomains[] = {"weixin", "qq", "douyin_open", "weibo"};
constexpr const char* kBrowsableEntity = "entity.system.browsable";
constexpr const char* kViewDataAction = "ohos.want.action.viewData";
constexpr const char* kHomeAction = "ohos.want.action.home";
constexpr const char* kWeixinCallbackAction = "wxentity.action.open";
constexpr const char* kQQScheme = "qqopenapi";
// Matches a path containing the whole word auth or share; it is written as the pathRegex of the QQ
// callback URI.
constexpr const char* kQQPathRegex = R"(\b(auth|share)\b)";

// The skills array of an ability, made an array when it is missing or not one.
Json& skillsOf(Json& ability) {
  // operator[] inserts a null member when "skills" is missing. That null, or any other non-array
  // value, is replaced by an empty array, so callers can push_back at once.
  Json& skills = ability["skills"];
  if (!skills.is_array()) skills = Json::array();
  return skills;
}

// Calls `visit` with every URI object of every skill of the ability until it returns true.
template <class Visit>
bool anyUri(Json& ability, Visit visit) {
  // Looks up through find, so an ability without skills gains no member. A missing or non-array
  // skills value means there is no URI to visit.
  auto skills = ability.find("skills");
  if (skills == ability.end() || !skills->is_array()) return false;
  for (Json& skill : *skills) {
    if (!skill.is_object()) continue;
    auto uris = skill.find("uris");
    if (uris == skill.end() || !uris->is_array()) continue;
    for (Json& uri : *uris) {
      // Non-object skills and URIs are skipped. The first true stops the walk, so a visitor that
      // edits changes only the first match.
      if (uri.is_object() && visit(skill, uri)) return true;
    }
  }
  return false;
}

// True only for a string member equal to value; a missing member or one of another type gives
// false.
bool memberIs(const Json& object, const char* key, const std::string& value) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() && it->get_ref<const std::string&>() == value;
}

// The first ability, which carries the app-link and custom-scheme skills.
Result<Json*> firstAbility(Json& module) {
  // Unlike getMainAbility, this ignores mainElement and takes index 0. A missing, non-array or
  // empty abilities list fails.
  auto abilities = module.find("abilities");
  if (abilities == module.end() || !abilities->is_array() || abilities->empty())
    return base::fail("invalid module.json5: missing or invalid \"abilities\" field");
  if (!(*abilities)[0].is_object())
    return base::fail("invalid module.json5: missing or invalid \"abilities[0]\" field");
  return &(*abilities)[0];
}

// The view skill shape used for the QQ, app-link and custom-scheme skills: browsable entity,
// view-data action and the single given URI.
Json viewSkill(Json uri) {
  return Json{{"entities", Json::array({kBrowsableEntity})},
              {"actions", Json::array({kViewDataAction})},
              {"uris", Json::array({std::move(uri)})}};
}

// Sets `name`'s value in the metadata array, or appends the entry.
void upsertMetadata(Json& metadata, const std::string& name, const std::string& value) {
  // Only the first object entry with a matching name is updated. Example: [{name: client_id,
  // value: a}] with client_id=b becomes value b, and no second entry is added.
  for (Json& entry : metadata) {
    if (entry.is_object() && memberIs(entry, "name", name)) {
      entry["value"] = value;
      return;
    }
  }
  metadata.push_back(Json{{"name", name}, {"value", value}});
}

}  // namespace

Status writeVeltoSDKAbilityFile() { return writeProjectFile(kAbilityFile, kVeltoSDKAbilitySource); }

Result<ModuleFile> loadModuleFile() {
  auto text = base::readFile(kModuleFile);
  if (!text) return base::fail(text.error());
  auto document = decodeObject(*text);
  // The module path is put in front of the decode error so the message names the file.
  if (!document) return base::fail(base::errorf("%s: %w", kModuleFile, document.error()));
  ModuleFile file{std::move(*document)};
  // decodeObject has already required an object document; its module part must be an object too,
  // since every step below edits it.
  if (!file.module().is_object()) return base::fail("invalid module.json5: missing or invalid \"module\" field");
  return file;
}

// Written back with two-space indentation.
Status saveModuleFile(const Json& document) { return writeProjectFile(kModuleFile, encodeProjectJson(document, "  ")); }

void replaceTuanjiePlayerReferences(Json& module) {
  // The Tuanjie ability is renamed to kVeltoAbility in mainElement, in each ability's name and
  // srcEntry, and in every usedScene abilities list, so all references keep pointing at the same
  // name.
  if (memberIs(module, "mainElement", kTuanjieAbility)) module["mainElement"] = kVeltoAbility;
  if (auto abilities = module.find("abilities"); abilities != module.end() && abilities->is_array()) {
    for (Json& ability : *abilities) {
      if (!ability.is_object()) continue;
      if (memberIs(ability, "name", kTuanjieAbility)) ability["name"] = kVeltoAbility;
      if (memberIs(ability, "srcEntry", kTuanjieAbilitySrc)) ability["srcEntry"] = kVeltoAbilitySrc;
    }
  }
  // A permission whose usedScene or usedScene.abilities is missing or of another type is left as
  // it is.
  if (auto permissions = module.find("requestPermissions"); permissions != module.end() && permissions->is_array()) {
    for (Json& permission : *permissions) {
      if (!permission.is_object()) continue;
      auto scene = permission.find("usedScene");
      if (scene == permission.end() || !scene->is_object()) continue;
      auto abilities = scene->find("abilities");
      if (abilities == scene->end() || !abilities->is_array()) continue;
      for (Json& name : *abilities) {
        if (name == kTuanjieAbility) name = kVeltoAbility;
      }
    }
  }
}

Result<Json*> getMainAbility(Json& module) {
  std::string mainElement = stringMember(module, "mainElement");
  if (mainElement.empty()) return base::fail("invalid module.json5: missing or invalid \"mainElement\" field");
  auto abilities = module.find("abilities");
  if (abilities == module.end() || !abilities->is_array() || abilities->empty())
    return base::fail("invalid module.json5: missing or invalid \"abilities\" field");
  for (Json& ability : *abilities) {
    // Returns a pointer into the abilities array, to the first object ability whose name equals
    // mainElement. A missing mainElement, an empty list or no match fails.
    if (ability.is_object() && memberIs(ability, "name", mainElement)) return &ability;
  }
  return base::fail(base::errorf("invalid module.json5: mainElement Ability %q not found", mainElement));
}

void appendWeixinCallbackAction(Json& ability) {
  Json& skills = skillsOf(ability);
  for (Json& skill : skills) {
    if (!skill.is_object()) continue;
    // The callback action joins the first object skill whose actions hold the home action;
    // addToArray stops a second copy.
    if (arrayHas(skill.value("actions", Json()), kHomeAction)) {
      addToArray(skill, "actions", kWeixinCallbackAction);
      return;
    }
  }
  // Without a home skill the callback gets its own skill, once.
  for (const Json& skill : skills) {
    // The skill added below has the home entity but not the home action. On a later run the first
    // loop misses it, and this check stops a duplicate.
    if (skill.is_object() && arrayHas(skill.value("actions", Json()), kWeixinCallbackAction)) return;
  }
  skills.push_back(
      Json{{"entities", Json::array({"entity.system.home"})}, {"actions", Json::array({kWeixinCallbackAction})}});
}

void upsertQQCallbackSkill(Json& ability, const std::string& qqAppId) {
  // Only the first URI with scheme qqopenapi is updated. Its host becomes the app ID, its
  // pathRegex is reset, and its skill gains the browsable entity and view-data action if they are
  // absent.
  bool found = anyUri(ability, [&](Json& skill, Json& uri) {
    if (!memberIs(uri, "scheme", kQQScheme)) return false;
    uri["host"] = qqAppId;
    uri["pathRegex"] = kQQPathRegex;
    addToArray(skill, "entities", kBrowsableEntity);
    addToArray(skill, "actions", kViewDataAction);
    return true;
  });
  if (found) return;
  // With no QQ URI anywhere, a new view skill carrying scheme, host and pathRegex is appended.
  skillsOf(ability).push_back(viewSkill(Json{{"scheme", kQQScheme}, {"host", qqAppId}, {"pathRegex", kQQPathRegex}}));
}

Status appendShareModuleConfig(Json& module, const HarmonyOSModifier& modifier) {
  // Douyin and Weibo only add query schemes here. They still count as share domains below, which
  // marks the main ability exported.
  if (modifier.hasDomain("douyin_open")) {
    addToArray(module, "querySchemes", "snssdk1128");
    addToArray(module, "querySchemes", "douyinopensdk");
  }
  if (modifier.hasDomain("weibo")) addToArray(module, "querySchemes", "sinaweibo");
  bool shares = false;
  for (const char* domain : kShareDomains) shares = shares || modifier.hasDomain(domain);
  // With no share domain, nothing else is done and mainElement is not required.
  if (!shares) return {};
  // The main ability is found by mainElement, so a renamed main ability is only found if
  // replaceTuanjiePlayerReferences has already run.
  auto main = getMainAbility(module);
  if (!main) return base::fail(main.error());
  Json& ability = **main;
  ability["exported"] = true;
  if (modifier.hasDomain("weixin")) {
    addToArray(module, "querySchemes", "weixin");
    addToArray(module, "querySchemes", "wxopensdk");
    appendWeixinCallbackAction(ability);
  }
  if (modifier.hasDomain("qq")) {
    auto appId = qqAppId(modifier.Options);
    // A missing or blank qq_app_id fails the step after the Weixin edits are already made in the
    // in-memory document.
    if (!appId) return base::fail(appId.error());
    addToArray(module, "querySchemes", "https");
    addToArray(module, "querySchemes", kQQScheme);
    upsertQQCallbackSkill(ability, *appId);
  }
  return {};
}

Status upsertMetadataFields(Json& module, const HarmonyOSModifier& modifier) {
  auto ids = huaweiIds(modifier.Options);
  if (!ids) return base::fail(ids.error());
  // A missing or non-array metadata member becomes an empty array first.
  Json& metadata = module["metadata"];
  if (!metadata.is_array()) metadata = Json::array();
  // Upserting by name keeps repeated runs from adding duplicate client_id or app_id entries.
  upsertMetadata(metadata, "client_id", ids->clientId);
  upsertMetadata(metadata, "app_id", ids->appId);
  return {};
}

Status appendBrowsableSkill(Json& module, const HarmonyOSModifier& modifier) {
  // Host and path come from game_universal_link, with one leading slash removed from the path.
  auto link = universalLink(modifier.Options);
  if (!link) return base::fail(link.error());
  auto ability = firstAbility(module);
  if (!ability) return base::fail(ability.error());
  // Presence is judged by host and path alone, on the first ability only. A URI with the same host
  // and path under another scheme also counts as present.
  bool present = anyUri(**ability, [&](Json&, Json& uri) {
    return memberIs(uri, "host", link->host) && memberIs(uri, "path", link->path);
  });
  if (present) return {};
  Json skill = viewSkill(Json{{"scheme", "https"}, {"host", link->host}, {"path", link->path}});
  skill["domainVerify"] = true;
  skillsOf(**ability).push_back(std::move(skill));
  return {};
}

Status appendCustomSchemeSkill(Json& module, const HarmonyOSModifier& modifier) {
  // The scheme is ostrel followed by the game ID, e.g. game ID 42 gives ostrel42. An empty game ID
  // fails.
  auto scheme = customScheme(modifier.Options);
  if (!scheme) return base::fail(scheme.error());
  auto ability = firstAbility(module);
  if (!ability) return base::fail(ability.error());
  // Any URI with this scheme on the first ability counts as present, whatever its host.
  if (anyUri(**ability, [&](Json&, Json& uri) { return memberIs(uri, "scheme", *scheme); })) return {};
  skillsOf(**ability).push_back(viewSkill(Json{{"scheme", *scheme}}));
  return {};
}

Status HarmonyOSModifier::setEntryModule() const {
  VELTO_TRY(writeVeltoSDKAbilityFile());
  auto file = loadModuleFile();
  if (!file) return base::fail(file.error());
  Json& module = file->module();
  // With an icon set, every object ability gets kGameIconRef; without one, icons are left
  // untouched.
  if (!Options.Icon.empty()) {
    if (auto abilities = module.find("abilities"); abilities != module.end() && abilities->is_array()) {
      for (Json& ability : *abilities) {
        if (ability.is_object()) ability["icon"] = kGameIconRef;
      }
    }
  }
  // Renaming comes before the steps because they find the main ability through the renamed
  // mainElement.
  replaceTuanjiePlayerReferences(module);
  // weixin is queried even without the weixin domain; addToArray keeps the Weixin step from adding
  // it twice.
  addToArray(module, "querySchemes", "weixin");
  // The four steps edit one in-memory document in this order, and the file is saved only after the
  // loop.
  for (auto step : {appendShareModuleConfig, upsertMetadataFields, appendBrowsableSkill, appendCustomSchemeSkill}) {
    VELTO_TRY(step(module, *this));
  }
  return saveModuleFile(file->document);
}

Status HarmonyOSModifier::appendPermissionsForDomains() const {
  base::printf("appendPermissionsForDomains: processing %s\n", kModuleFile);
  auto file = loadModuleFile();
  if (!file) return base::fail(base::errorf("failed to load module.json5: %w", file.error()));
  Json& module = file->module();
  std::string mainElement = stringMember(module, "mainElement");
  // A missing mainElement is not an error here: the file is left unchanged.
  if (mainElement.empty()) {
    std::puts("appendPermissionsForDomains: mainElement is empty or invalid, skipping");
    return {};
  }
  base::printf("appendPermissionsForDomains: mainElement = %s\n", mainElement);
  // A module whose main element is already kVeltoAbility gets no permissions from this step.
  if (mainElement == kVeltoAbility) {
    std::puts("appendPermissionsForDomains: mainElement is VeltoSDKAbility, skipping permission addition");
    return {};
  }
  std::vector<std::string> known;
  // Edits go to a copy of requestPermissions. A non-array value is treated as empty, and the
  // module member is replaced only when something was added.
  Json permissions = module.value("requestPermissions", Json::array());
  if (!permissions.is_array()) permissions = Json::array();
  for (const Json& permission : permissions) {
    // Permissions without a string name are not recorded as known.
    if (std::string name = stringMember(permission, "name"); !name.empty()) known.push_back(name);
  }
  size_t added = 0;
  // The map iterates in key order, and known grows as permissions are added, so a permission
  // shared by domains is added once. Example: with appconvert and solar_engine, appconvert adds
  // APP_TRACKING_CONSENT and solar_engine skips it.
  for (const auto& [domain, configs] : DomainPermissionMap()) {
    if (!hasDomain(domain)) continue;
    for (const PermissionConfig& config : configs) {
      if (std::find(known.begin(), known.end(), config.Name) != known.end()) {
        base::printf("Permission %s already exists, skipping\n", config.Name);
        continue;
      }
      Json permission{{"name", config.Name}};
      if (!config.Reason.empty()) permission["reason"] = config.Reason;
      // The config's used scene is copied, with its abilities set to the main element alone.
      Json scene = config.UsedScene;
      scene["abilities"] = Json::array({mainElement});
      permission["usedScene"] = std::move(scene);
      permissions.push_back(std::move(permission));
      known.push_back(config.Name);
      ++added;
      base::printf("Will add permission: %s with abilities=[%s] for domain=%s\n", config.Name, mainElement, domain);
    }
  }
  // With nothing added, the file is not rewritten.
  if (added == 0) {
    std::puts("appendPermissionsForDomains: no changes needed");
    return {};
  }
  module["requestPermissions"] = std::move(permissions);
  VELTO_TRY(saveModuleFile(file->document));
  base::printf("appendPermissionsForDomains: added %d permissions, completed\n", added);
  return {};
}

}  // namespace velto::harmonyos::modifier
