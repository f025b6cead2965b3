/*
 * Opens the engine library's AndroidManifest.xml with pugixml and edits it for one distro.
 * NewAndroidManifest reads the file and builds the private AndroidManifest, then runs setup: the
 * checks of getManifestComponents, then restore to undo an earlier setup's additions, then the
 * marker, network security, EULA, app-link and game-scheme steps. Each step writes the whole
 * document again. deepLinkIntentFilters_ records the link filters this setup adds, so
 * InsertLauncherSplashActivity can later move them with the launcher filter.
 * GetGameActivityTemplate works on its own copy of the file, read separately.
 */
#include "core/android/packer/manifest/manifest.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string_view>
#include <utility>

#include "base/file.hpp"
#include "base/url.hpp"
#include "base/xml.hpp"
#include "core/utils/file_util.hpp"

namespace velto::android::packer::manifest {

namespace {

using base::Error;
using base::Result;
using base::Status;
using Parameters = std::map<std::string, std::string>;

// The Unity player activity carries this meta-data with the value "true".
constexpr const char* kUnityActivityMetaData = "unityplayer.UnityActivity";
// The class name the Unity player activity gets: the generated launcher activity.
constexpr const char* kVeltoMainActivity = "com.ostrel.sdk.VeltoSDKMainActivity";
// The application meta-data that remembers the game's own activity class across setups.
constexpr const char* kCustomActivityMetaData = "ostrel.game.custom.Activity";
// Action of the SDK marker filter on the Unity player activity, always paired with the DEFAULT
// category.
constexpr const char* kVeltoMainAction = "velto.game.MAIN_ACTIVITY";
// Action of the splash marker filter; restore uses it to find and drop an earlier setup's splash
// activity, and returnLauncherFilter will not hand the launcher filter to an activity that carries
// it.
constexpr const char* kSplashAction = "velto.SPLASH_ACTIVITY";
constexpr const char* kMainAction = "android.intent.action.MAIN";
constexpr const char* kLauncherCategory = "android.intent.category.LAUNCHER";
constexpr const char* kDefaultCategory = "android.intent.category.DEFAULT";
constexpr const char* kBrowsableCategory = "android.intent.category.BROWSABLE";
constexpr const char* kViewAction = "android.intent.action.VIEW";
// Activity class of the EULA screen; restore removes any activity of this name, so a setup leaves
// at most one.
constexpr const char* kEulaActivity = "com.ostrel.sdk.api.EulaActivity";
constexpr const char* kEulaTheme = "@style/Theme.VeltoSDK.Normal";
// Meta-data on the EULA activity whose value names the activity the EULA leads to;
// returnLauncherFilter reads it back and InsertSplashActivity rewrites it.
constexpr const char* kEulaIntentMetaData = "intent_activity_class";
constexpr const char* kNetworkSecurityConfigAttr = "android:networkSecurityConfig";
constexpr const char* kNetworkSecurityConfig = "@xml/veltosdk_network_security_config";
// The game scheme is this prefix followed directly by the game id, with no separator: gameId "123"
// gives "ostrel123".
constexpr const char* kGameSchemePrefix = "ostrel";
constexpr const char* kSplashTheme = "@android:style/Theme.Light.NoTitleBar.Fullscreen";
constexpr const char* kSplashConfigChanges = "keyboard|keyboardHidden|screenLayout|screenSize|orientation";
// Bound to the tools prefix on the manifest root, so the tools:replace and tools:node attributes
// written below resolve.
constexpr const char* kToolsNamespace = "http://schemas.android.com/tools";

// A missing attribute or a null node reads as pugixml's empty value, so comparisons with an
// expected name simply fail.
std::string attr(pugi::xml_node node, const char* name) { return node.attribute(name).value(); }

// Sets an attribute in place, or appends it when the element has none of that name.
void setAttr(pugi::xml_node node, const char* name, const std::string& value) {
  pugi::xml_attribute a = node.attribute(name);
  if (!a) a = node.append_attribute(name);
  a.set_value(value.c_str());
}

bool contains(const std::vector<std::string>& list, std::string_view item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// A missing key reads as an empty string, and callers treat empty as not set.
std::string parameter(const Parameters& parameters, const std::string& key) {
  auto it = parameters.find(key);
  return it == parameters.end() ? std::string() : it->second;
}

// ---- Reading and writing the document ----

Status writeDocument(const pugi::xml_document& doc, const std::string& path) {
  // The game's manifest keeps the mode it has.
  if (auto s = base::rewriteFile(path, base::serializeXml(doc), utils::kFileMode, base::ExistingMode::Keep); !s) {
    return base::fail(base::errorf("failed to write AndroidManifest.xml: %v", s.error()));
  }
  return {};
}

// ---- Lookups: direct children only, document order, first match ----

pugi::xml_node getIntentFilter(pugi::xml_node activity, std::string_view action, std::string_view category) {
  // Only the first action and the first category child of each filter are compared, so a filter
  // listing several actions matches only on its first.
  for (pugi::xml_node filter : activity.children("intent-filter")) {
    if (attr(filter.child("action"), "android:name") == action &&
        attr(filter.child("category"), "android:name") == category) {
      return filter;
    }
  }
  return {};
}

// The main activity is the first activity with a MAIN/LAUNCHER filter. The EULA and splash edits
// move that filter, so callers look the activity up again instead of keeping it.
pugi::xml_node getMainActivity(pugi::xml_node application) {
  for (pugi::xml_node activity : application.children("activity")) {
    if (getIntentFilter(activity, kMainAction, kLauncherCategory)) return activity;
  }
  return {};
}

// Found by its meta-data rather than its class name, so it is still found after restore renames it
// to kVeltoMainActivity.
pugi::xml_node getUnityPlayerActivity(pugi::xml_node application) {
  for (pugi::xml_node activity : application.children("activity")) {
    for (pugi::xml_node meta : activity.children("meta-data")) {
      if (attr(meta, "android:name") == kUnityActivityMetaData && attr(meta, "android:value") == "true") {
        return activity;
      }
    }
  }
  return {};
}

pugi::xml_node getActivityByName(pugi::xml_node application, std::string_view name) {
  for (pugi::xml_node activity : application.children("activity")) {
    if (attr(activity, "android:name") == name) return activity;
  }
  return {};
}

pugi::xml_node getEULAActivity(pugi::xml_node application) { return getActivityByName(application, kEulaActivity); }

// Only filters that pair the action with DEFAULT match, the form AddIntentFilter uses for the
// marker filters.
pugi::xml_node getActivityByAction(pugi::xml_node application, std::string_view action) {
  for (pugi::xml_node activity : application.children("activity")) {
    if (getIntentFilter(activity, action, kDefaultCategory)) return activity;
  }
  return {};
}

// find_node searches the whole tree depth-first, so this is the first application element anywhere
// in the document.
pugi::xml_node findApplication(const pugi::xml_document& doc) {
  return doc.find_node(
      [](pugi::xml_node n) { return n.type() == pugi::node_element && std::string_view(n.name()) == "application"; });
}

// The EULA is left out when the domains include "quicksdk"; below, back-press pass-through is
// turned off when they include "huya".
bool isSupportEula(const std::vector<std::string>& domains) { return !contains(domains, "quicksdk"); }

bool isSupportBackPress(const std::vector<std::string>& domains) { return !contains(domains, "huya"); }

// ---- Links ----

bool isValidURL(const std::string& link) {
  // Both a scheme and a host are required, since insertAppLink writes both into the data element
  // and removeVeltoDeepLinkIntentFilters compares them.
  auto url = base::parseURL(link);
  return url && !url->scheme.empty() && !url->host.empty();
}

// ---- Edits shared by the setup steps ----

Result<ManifestComponents> getManifestComponents(pugi::xml_node application) {
  // Checked in order; the first missing part gives the error. The orientation is kept as
  // ScreenOrientation for the splash activities.
  if (!application) return base::fail(Error("invalid manifest, missing node: application"));
  pugi::xml_node unity = getUnityPlayerActivity(application);
  if (!unity) return base::fail(Error("invalid androidManifest.xml, missing unity player activity"));
  std::string orientation = attr(unity, "android:screenOrientation");
  if (orientation.empty()) return base::fail(Error("android:screenOrientation not found"));
  ManifestComponents out;
  out.application = application;
  out.unityPlayerActivity = unity;
  out.screenOrientation = std::move(orientation);
  return out;
}

// Looks only at direct meta-data children of application, so activity-level meta-data of the same
// name is never matched.
pugi::xml_node getCustomActivityMetaData(pugi::xml_node application) {
  for (pugi::xml_node meta : application.children("meta-data")) {
    if (attr(meta, "android:name") == kCustomActivityMetaData) return meta;
  }
  return {};
}

std::string getCustomActivityFromMetaData(pugi::xml_node application) {
  return attr(getCustomActivityMetaData(application), "android:value");
}

// Updates an existing entry in place, so repeated setups keep a single record.
void addCustomActivityMetaData(pugi::xml_node application, const std::string& activity) {
  if (pugi::xml_node meta = getCustomActivityMetaData(application)) {
    setAttr(meta, "android:value", activity);
    base::printf("finish to update custom game activity meta-data: %s\n", activity);
    return;
  }
  pugi::xml_node meta = application.append_child("meta-data");
  setAttr(meta, "android:name", kCustomActivityMetaData);
  setAttr(meta, "android:value", activity);
  base::printf("finish to add custom game activity meta-data: %s\n", activity);
}

// "com.unity3d.player.UnityPlayerActivity" gives "UnityPlayerActivity"; with no dot, rfind returns
// npos, npos + 1 wraps to 0 and the whole name is returned.
std::string simpleName(const std::string& className) { return className.substr(className.rfind('.') + 1); }

// Adds the binding only when it is absent, so an existing xmlns:tools declaration is left as it
// is.
void ensureToolsNamespace(pugi::xml_document& doc) {
  pugi::xml_node manifest = doc.find_node(
      [](pugi::xml_node n) { return n.type() == pugi::node_element && std::string_view(n.name()) == "manifest"; });
  if (manifest && !manifest.attribute("xmlns:tools")) setAttr(manifest, "xmlns:tools", kToolsNamespace);
}

// Merges `attribute` into the comma list. For example, " android:icon , android:theme" becomes
// "android:icon,android:theme,android:networkSecurityConfig". Items are trimmed and empty items
// dropped. When the name is already listed, the function returns and leaves the attribute
// untouched. An absent attribute reads as empty and yields just `attribute`.
void addToolsReplace(pugi::xml_node element, const std::string& attribute) {
  std::vector<std::string> kept;
  std::string_view list = element.attribute("tools:replace").value();
  while (true) {
    auto comma = list.find(',');
    std::string_view item = list.substr(0, comma);
    auto start = item.find_first_not_of(" \t\r\n");
    if (start != std::string_view::npos) {
      item = item.substr(start, item.find_last_not_of(" \t\r\n") - start + 1);
      if (item == attribute) return;
      kept.emplace_back(item);
    }
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  kept.push_back(attribute);
  std::string joined;
  for (const auto& item : kept) {
    if (!joined.empty()) joined += ',';
    joined += item;
  }
  setAttr(element, "tools:replace", joined);
}

// Removes the VIEW filters an earlier setup added: the game scheme filter, and the app-link filter
// when the current link is valid. Only the first action and the first data element of each filter
// are inspected.
void removeVeltoDeepLinkIntentFilters(pugi::xml_node activity, const std::string& gameId,
                                      const std::string& universalLink) {
  std::optional<base::URL> link;
  if (isValidURL(universalLink)) link = *base::parseURL(universalLink);
  std::vector<pugi::xml_node> doomed;
  for (pugi::xml_node filter : activity.children("intent-filter")) {
    if (attr(filter.child("action"), "android:name") != kViewAction) continue;
    pugi::xml_node data = filter.child("data");
    if (!data) continue;
    std::string scheme = attr(data, "android:scheme");
    // With gameId "123", a data element with android:scheme="ostrel123" is ours, with or without
    // autoVerify.
    bool ours = scheme == kGameSchemePrefix + gameId;
    // An app-link filter counts as ours only with autoVerify="true", as insertAppLink writes it.
    // An empty URL path matches a data element with no android:path.
    if (!ours && link && attr(filter, "android:autoVerify") == "true") {
      ours = scheme == link->scheme && attr(data, "android:host") == link->host &&
             attr(data, "android:path") == link->path;
    }
    if (!ours) continue;
    doomed.push_back(filter);
    base::printf("remove deep link intent-filter (scheme=%s) for %s\n", scheme, attr(activity, "android:name"));
  }
  // Removal happens after the loop, so the traversal never steps on from a node that has been
  // removed.
  for (pugi::xml_node filter : doomed) activity.remove_child(filter);
}

// Gives the EULA activity's launcher filter back to the game's activity that its meta-data names, unless that
// activity is gone, is a splash activity of an earlier setup or has a launcher filter already.
void returnLauncherFilter(pugi::xml_node application, pugi::xml_node eula) {
  // The owner is the activity named by the first intent_activity_class meta-data; without one,
  // owner stays null and nothing moves.
  pugi::xml_node launcher = getIntentFilter(eula, kMainAction, kLauncherCategory);
  pugi::xml_node owner;
  for (pugi::xml_node meta : eula.children("meta-data")) {
    if (attr(meta, "android:name") == kEulaIntentMetaData) {
      owner = getActivityByName(application, attr(meta, "android:value"));
      break;
    }
  }
  // The filter stays on the EULA when the owner is a splash activity, because an earlier splash
  // setup took the launcher role from the Unity player activity. When the owner already launches,
  // the filter stays too, so no second launcher appears. In those cases the filter goes when the
  // EULA is removed.
  if (!launcher || !owner || owner == eula || getIntentFilter(owner, kSplashAction, kDefaultCategory) ||
      getIntentFilter(owner, kMainAction, kLauncherCategory)) {
    return;
  }
  // append_move detaches the filter from the EULA activity, so the EULA's removal by restore does
  // not take it along.
  owner.append_move(launcher);
}

// The intent-filter with one VIEW action, the DEFAULT and BROWSABLE categories and an empty data
// element, appended to `activity`; the caller fills the data element.
pugi::xml_node appendViewFilter(pugi::xml_node activity) {
  pugi::xml_node filter = activity.append_child("intent-filter");
  setAttr(filter.append_child("action"), "android:name", kViewAction);
  setAttr(filter.append_child("category"), "android:name", kDefaultCategory);
  setAttr(filter.append_child("category"), "android:name", kBrowsableCategory);
  filter.append_child("data");
  return filter;
}

}  // namespace

// ---- Public operations ----

pugi::xml_node AddIntentFilter(pugi::xml_node activityNode, const std::string& actionValue,
                               const std::string& categoryValue) {
  // Does no duplicate check; callers that need a single copy look for the filter with
  // getIntentFilter first.
  pugi::xml_node filter = activityNode.append_child("intent-filter");
  setAttr(filter.append_child("action"), "android:name", actionValue);
  setAttr(filter.append_child("category"), "android:name", categoryValue);
  return filter;
}

Result<ManifestComponents> GetManifestComponentsByLibrary(const ExportLayout& layout) {
  // Reads a copy of its own; the nodes it returns belong to this document, which is why it travels
  // in `doc`.
  auto doc = base::readXml(layout.ManifestPath);
  if (!doc) return base::fail(base::errorf("failed to read AndroidManifest.xml: %w", doc.error()));
  auto components = getManifestComponents(findApplication(**doc));
  if (!components) return base::fail(components.error());
  // The nodes point into the heap document, and moving the unique_ptr leaves that document where
  // it is, so they stay valid.
  components->doc = std::move(*doc);
  return components;
}

Result<GameActivityTemplate> GetGameActivityTemplate(const ExportLayout& layout,
                                                     const std::vector<std::string>& domains) {
  GameActivityTemplate out;
  // Defaults are set first, so a read failure still returns a usable Config with the domains'
  // back-press setting.
  out.Config = templates::DefaultUnityActivityConfig;
  out.Config.SupportBackPress = isSupportBackPress(domains);
  auto components = GetManifestComponentsByLibrary(layout);
  if (!components) {
    out.ReadError = components.error();
    return out;
  }
  std::string current = attr(components->unityPlayerActivity, "android:name");
  // Once restore has renamed the Unity activity, its name no longer shows the game's class, so the
  // recorded meta-data is used. With no record, the defaults stay.
  if (current == kVeltoMainActivity) {
    // A setup ran before: the game's own class was recorded then.
    std::string recorded = getCustomActivityFromMetaData(components->application);
    if (!recorded.empty()) {
      out.Config.SimpleClassName = simpleName(recorded);
      out.Config.SuperClassImport = recorded;
    }
    return out;
  }
  out.Config.SimpleClassName = simpleName(current);
  out.Config.SuperClassImport = current;
  // Recording the class before the rename lets a later setup still find the game's own superclass.
  addCustomActivityMetaData(components->application, current);
  VELTO_TRY(writeDocument(*components->doc, layout.ManifestPath));
  return out;
}

AndroidManifest::AndroidManifest(std::string filepath, std::unique_ptr<pugi::xml_document> doc)
    : filepath_(std::move(filepath)), doc_(std::move(doc)) {}

Status AndroidManifest::write() const { return writeDocument(*doc_, filepath_); }

Result<AndroidManifest> NewAndroidManifest(const ExportLayout& layout, const std::string& gameId,
                                           const Parameters& parameters, const std::vector<std::string>& domains,
                                           const std::string& bundleId, const std::string& Keystore,
                                           const std::string& KeystoreAlias, const std::string& KeystorePassword) {
  auto doc = base::readXml(layout.ManifestPath);
  if (!doc) return base::fail(doc.error());
  // The constructor is private and setup runs before the return, so every AndroidManifest handed
  // out has already been set up.
  AndroidManifest manifest(layout.ManifestPath, std::move(*doc));
  manifest.packageName_ = bundleId;
  manifest.Keystore = Keystore;
  manifest.KeystoreAlias = KeystoreAlias;
  manifest.KeystorePassword = KeystorePassword;
  VELTO_TRY(manifest.setup(gameId, parameters, domains));
  return manifest;
}

Status AndroidManifest::setup(const std::string& gameId, const Parameters& parameters,
                              const std::vector<std::string>& domains) {
  auto components = getManifestComponents(findApplication(*doc_));
  if (!components) return base::fail(components.error());
  ScreenOrientation = components->screenOrientation;
  pugi::xml_node application = components->application;
  std::string universalLink = parameter(parameters, "game_universal_link");

  // restore runs first and writes, so every later step starts from a manifest without an earlier
  // setup's additions.
  VELTO_TRY(restore(application, components->unityPlayerActivity, gameId, universalLink));
  VELTO_TRY(insertVeltoAttribute(components->unityPlayerActivity));
  VELTO_TRY(insertNetworkSecurityConfig(application));
  // The EULA is added only when "game_eula_content" is non-empty; an unsupported domain skips it
  // without an error.
  if (!parameter(parameters, "game_eula_content").empty()) {
    if (!isSupportEula(domains)) {
      base::printf("skip insert eula activity, not supported by current domains.\n");
    } else if (auto s = insertEulaActivity(application); !s) {
      return s;
    }
  }
  // An invalid link is skipped without an error here, and restore has already removed the old
  // app-link filter.
  if (!universalLink.empty() && isValidURL(universalLink)) {
    VELTO_TRY(insertAppLink(application, universalLink));
  }
  // The game scheme is added on every setup, and its write result is the setup's result.
  return insertGameScheme(application, gameId);
}

Status AndroidManifest::restore(pugi::xml_node application, pugi::xml_node unityPlayerActivity,
                                const std::string& gameId, const std::string& universalLink) {
  if (attr(unityPlayerActivity, "android:name") != kVeltoMainActivity) {
    setAttr(unityPlayerActivity, "android:name", kVeltoMainActivity);
  }
  // The launcher filter is handed back before the EULA is removed, or removing the EULA would take
  // it along.
  if (pugi::xml_node eula = getEULAActivity(application)) {
    returnLauncherFilter(application, eula);
    application.remove_child(eula);
  }
  // Every activity is scanned, because InsertLauncherSplashActivity may have moved the link
  // filters to a splash activity.
  for (pugi::xml_node activity : application.children("activity")) {
    removeVeltoDeepLinkIntentFilters(activity, gameId, universalLink);
  }
  if (pugi::xml_node splash = getActivityByAction(application, kSplashAction)) application.remove_child(splash);
  // A game with a launcher activity of its own (a splash screen) keeps it as the only one.
  if (!getMainActivity(application)) AddIntentFilter(unityPlayerActivity, kMainAction, kLauncherCategory);
  VELTO_TRY(write());
  base::printf("finish to restore main activity to %s \n", kVeltoMainActivity);
  return {};
}

// Returns without writing when the marker exists, so repeated setups add it once.
Status AndroidManifest::insertVeltoAttribute(pugi::xml_node unityPlayerActivity) {
  if (getIntentFilter(unityPlayerActivity, kVeltoMainAction, kDefaultCategory)) return {};
  AddIntentFilter(unityPlayerActivity, kVeltoMainAction, kDefaultCategory);
  return write();
}

Status AndroidManifest::insertNetworkSecurityConfig(pugi::xml_node application) {
  // Overwrites any configuration the game set. tools:replace makes the manifest merger keep this
  // value over the values of merged libraries.
  setAttr(application, kNetworkSecurityConfigAttr, kNetworkSecurityConfig);
  ensureToolsNamespace(*doc_);
  addToolsReplace(application, kNetworkSecurityConfigAttr);
  VELTO_TRY(write());
  base::printf("finish to add %s=%s (with %s)\n", kNetworkSecurityConfigAttr, kNetworkSecurityConfig, "tools:replace");
  return {};
}

// Moves the main activity's launcher filter to a new EULA activity. That activity copies the main
// activity's orientation and records the main activity's name in meta-data, so the EULA can start
// it and restore can hand the filter back.
Status AndroidManifest::insertEulaActivity(pugi::xml_node application) {
  pugi::xml_node main = getMainActivity(application);
  if (!main) {
    return base::fail(
        "invalid androidManifest.xml, missing activity elements: `android.intent.category.LAUNCHER` and "
        "`android.intent.action.MAIN`");
  }
  std::string mainName = attr(main, "android:name");
  if (mainName.empty()) return base::fail("invalid androidManifest.xml, missing activity attr = `android:name`");
  std::string orientation = attr(main, "android:screenOrientation");
  if (orientation.empty()) {
    return base::fail("invalid androidManifest.xml, missing elements = `android:screenOrientation`");
  }
  // Guards a manifest whose launcher is already the EULA activity, so a second one is never
  // appended.
  if (mainName == kEulaActivity) {
    base::printf("skip insert elua activity, %s already exist.\n", kEulaActivity);
    return {};
  }
  pugi::xml_node launcher = getIntentFilter(main, kMainAction, kLauncherCategory);
  pugi::xml_node eula = application.append_child("activity");
  setAttr(eula, "android:name", kEulaActivity);
  setAttr(eula, "android:exported", "true");
  setAttr(eula, "android:screenOrientation", orientation);
  setAttr(eula, "android:theme", kEulaTheme);
  setAttr(eula, "android:launchMode", "singleTask");
  // The main activity loses the launcher role here; getMainActivity now finds the EULA activity.
  eula.append_move(launcher);
  pugi::xml_node meta = eula.append_child("meta-data");
  setAttr(meta, "android:name", kEulaIntentMetaData);
  setAttr(meta, "android:value", mainName);
  VELTO_TRY(write());
  base::printf("finish to switch main activity to %s \n", kEulaActivity);
  return {};
}

Status AndroidManifest::insertAppLink(pugi::xml_node application, const std::string& link) {
  auto url = base::parseURL(link);
  if (!url) return base::fail(base::errorf("failed to parse gameUniversalLink: %v", url.error()));
  pugi::xml_node main = getMainActivity(application);
  if (!main) return base::fail("invalid androidManifest.xml, missing main activity");
  // Added to the current main activity, which is the EULA activity when one was inserted just
  // before.
  pugi::xml_node filter = appendViewFilter(main);
  setAttr(filter, "android:autoVerify", "true");
  pugi::xml_node data = filter.child("data");
  setAttr(data, "android:scheme", url->scheme);
  setAttr(data, "android:host", url->host);
  // An empty path leaves android:path out, which is what the removal check expects when it
  // compares with an empty path.
  if (!url->path.empty()) setAttr(data, "android:path", url->path);
  // Recorded so InsertLauncherSplashActivity can move this filter along with the launcher filter.
  deepLinkIntentFilters_.push_back(filter);
  VELTO_TRY(write());
  base::printf("finish to added App Link for: %s\n", link);
  return {};
}

Status AndroidManifest::insertGameScheme(pugi::xml_node application, const std::string& gameId) {
  pugi::xml_node main = getMainActivity(application);
  if (!main) return base::fail("invalid androidManifest.xml, missing main activity");
  // gameId "123" gives scheme "ostrel123"; the filter carries only a scheme, with no host or path.
  std::string scheme = kGameSchemePrefix + gameId;
  pugi::xml_node filter = appendViewFilter(main);
  setAttr(filter.child("data"), "android:scheme", scheme);
  deepLinkIntentFilters_.push_back(filter);
  VELTO_TRY(write());
  base::printf("finish to add game scheme: %s\n", scheme);
  return {};
}

// tools:node="replace" makes this declaration replace any activity of the same name from merged
// libraries. The orientation is the Unity player activity's, taken during setup.
pugi::xml_node AndroidManifest::createSplashActivity(pugi::xml_node application, const std::string& name) {
  pugi::xml_node splash = application.append_child("activity");
  setAttr(splash, "android:name", name);
  setAttr(splash, "android:configChanges", kSplashConfigChanges);
  setAttr(splash, "android:exported", "true");
  setAttr(splash, "android:screenOrientation", ScreenOrientation);
  setAttr(splash, "android:theme", kSplashTheme);
  setAttr(splash, "tools:node", "replace");
  AddIntentFilter(splash, kSplashAction, kDefaultCategory);
  return splash;
}

// With no Unity player activity, this logs and succeeds without writing.
Status AndroidManifest::InsertSplashActivity(const std::string& activityName) {
  pugi::xml_node application = findApplication(*doc_);
  pugi::xml_node unity = getUnityPlayerActivity(application);
  if (!unity) {
    base::printf("skip splash activity, unity player activity not exist.\n");
    return {};
  }
  if (pugi::xml_node eula = getEULAActivity(application)) {
    // The first meta-data child is taken as the intent_activity_class entry insertEulaActivity
    // wrote; repointing it makes the EULA start the splash activity.
    pugi::xml_node meta = eula.child("meta-data");
    if (!meta) {
      base::printf("missing meta-data node for eula activity.\n");
      return {};
    }
    setAttr(meta, "android:value", activityName);
    base::printf("finish to switch splash activity to %s \n", activityName);
  } else {
    // The splash activity starts the game itself, so the launcher filter goes without a new owner.
    if (pugi::xml_node launcher = getIntentFilter(unity, kMainAction, kLauncherCategory)) unity.remove_child(launcher);
    base::printf("remove android.intent.action.MAIN for unityPlayerActivity\n");
  }
  // An existing activity of that name is kept, so repeated calls append no second copy. The
  // launcher change above is written either way.
  if (getActivityByName(application, activityName)) {
    base::printf("splash activity %s already exists, skipping insertion.\n", activityName);
  } else {
    createSplashActivity(application, activityName);
  }
  VELTO_TRY(write());
  base::printf("finish to insert splash activity %s \n", activityName);
  return {};
}

Status AndroidManifest::InsertLauncherSplashActivity(const std::string& activityName) {
  pugi::xml_node application = findApplication(*doc_);
  if (!application) return base::fail("invalid manifest, missing node: application");
  pugi::xml_node main = getMainActivity(application);
  if (!main) return base::fail("invalid androidManifest.xml, missing main activity");
  std::string mainName = attr(main, "android:name");
  // Already the launcher: nothing moves and nothing is written.
  if (mainName == activityName) {
    base::printf("skip insert launcher splash activity, %s is already launcher activity.\n", activityName);
    return {};
  }
  // The EULA owns the launcher filter here, and moving it would bypass the EULA, so this is an
  // error.
  if (mainName == kEulaActivity) {
    return base::fail(base::errorf("launcher splash activity %s conflicts with %s", activityName, kEulaActivity));
  }
  pugi::xml_node splash = getActivityByName(application, activityName);
  if (splash) {
    base::printf("splash activity %s already exists, skipping insertion.\n", activityName);
  } else {
    splash = createSplashActivity(application, activityName);
  }
  // The launcher filter moves rather than being copied, so the former main activity stops being
  // the launcher.
  splash.append_move(getIntentFilter(main, kMainAction, kLauncherCategory));
  base::printf("remove android.intent.action.MAIN for %s\n", mainName);
  // Only the recorded filters still under the former main activity move; ones already elsewhere
  // stay put.
  for (pugi::xml_node filter : deepLinkIntentFilters_) {
    if (filter.parent() == main) splash.append_move(filter);
  }
  VELTO_TRY(write());
  base::printf("finish to switch launcher activity to %s \n", activityName);
  return {};
}

}  // namespace velto::android::packer::manifest
