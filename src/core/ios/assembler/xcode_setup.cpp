/*
 * Applies the SDK's Xcode setup natively. SetupXcodeProject opens the project and hands it to a
 * Setup, whose run performs the numbered steps in a fixed order. Each step only edits the
 * in-memory project, entitlements or Info.plist, or queues content in files_, icon_ and
 * newCatalog_. commit then checks every destination for writability before the first write, and
 * writes project.pbxproj last. Steps pass state through shared members: the target ids, domains_
 * (which may gain douyin_ug), the Frameworks group, the embed phase and any synchronized folder.
 * removeEarlierAdditions first drops what lies below VeltoSDK/, so a rerun rebuilds those
 * references instead of duplicating them.
 */
#include "core/ios/assembler/xcode_setup.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <set>

#include <nlohmann/json.hpp>

#include "base/apple/plist.hpp"
#include "base/apple/xcode_project.hpp"
#include "base/file.hpp"
#include "base/text.hpp"
#include "base/url.hpp"
#include "core/ios/assembler/script.hpp"
#include "core/ios/assembler/sdk.hpp"

namespace velto::ios::assembler {

namespace {

using base::apple::PbxValue;
using base::apple::PlistValue;
using base::apple::XcodeProject;

constexpr const char* kApplicationType = "com.apple.product-type.application";
constexpr const char* kFrameworkType = "com.apple.product-type.framework";
constexpr const char* kEmbedPhaseName = "Embed Frameworks";
// A path relative to SDKROOT. addSystemFramework recognizes an existing reference by this exact
// path and gives a new one this path.
constexpr const char* kSystemFramework = "System/Library/Frameworks/AuthenticationServices.framework";
// Plists, headers and icons larger than this are no project's own files.
constexpr std::size_t kMaxFileBytes = 64 * 1024 * 1024;

// These runpath entries are put first, in this order, by updateBuildSettings, ahead of whatever
// the setting already held.
const std::vector<std::string> kRunpathHead = {"/usr/lib/swift", "$(inherited)", "@executable_path/Frameworks",
                                               "@loader_path/Frameworks"};

bool contains(const std::vector<std::string>& list, std::string_view item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// A missing parameter reads as an empty string. Schemes built from it then keep only their prefix,
// for example "wb" when weibo_app_key is absent.
std::string parameter(const XcodeSetupData& data, const std::string& key) {
  auto it = data.Parameters.find(key);
  return it == data.Parameters.end() ? "" : it->second;
}

// Only the last dot of the base name counts, and a leading dot is no extension: "x/Foo.framework"
// gives ".framework", "a/.hidden" gives "", and "a.b/c" gives "".
std::string extensionOf(std::string_view path) {
  const std::string name = base::baseName(path);
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? "" : name.substr(dot);
}

// The file type Xcode gives a file of this kind.
std::string fileTypeOf(std::string_view path) {
  // Anything unrecognized, such as a .png or a .h, gets the generic "file" type.
  const std::string ext = extensionOf(path);
  if (ext == ".xcframework") return "wrapper.xcframework";
  if (ext == ".framework") return "wrapper.framework";
  if (ext == ".bundle") return "wrapper.plug-in";
  if (ext == ".json") return "text.json";
  if (ext == ".xcassets") return "folder.assetcatalog";
  return "file";
}

// A path setting of the project taken against the project folder, "$(PROJECT_DIR)/" or "$(SRCROOT)/" dropped.
std::string projectPath(const std::string& projectDir, std::string setting) {
  // Only the first matching prefix is removed, and only from the start of the setting. With
  // projectDir "/p", "$(SRCROOT)/App/Info.plist" becomes "/p/App/Info.plist". Any other build
  // variables in the setting stay as literal text.
  for (const char* prefix : {"$(PROJECT_DIR)/", "${PROJECT_DIR}/", "$(SRCROOT)/", "${SRCROOT}/"})
    if (setting.starts_with(prefix)) {
      setting.erase(0, std::string_view(prefix).size());
      break;
    }
  // An absolute setting is only cleaned; a relative one is first joined to the project folder.
  return setting.starts_with('/') ? base::cleanPath(setting) : base::cleanPath(base::joinPath(projectDir, setting));
}

// The entries of a list setting: none when absent, one for a single string.
std::vector<std::string> settingList(const PbxValue* value) {
  std::vector<std::string> out;
  if (!value) return out;
  // A single string becomes a one-entry list, without being split on spaces. Array items that are
  // not strings are dropped.
  if (value->isString()) return {value->text()};
  for (const auto& item : value->items())
    if (item.isString()) out.push_back(item.text());
  return out;
}

// Always yields an array value, even for one entry or for none.
PbxValue listValue(const std::vector<std::string>& entries) {
  PbxValue list = PbxValue::array();
  for (const auto& e : entries) list.items().push_back(PbxValue(e));
  return list;
}

// The frameworks and bundles that a selected SDK entry brings: the framework itself, or those found in a folder
// (without looking inside what was found), sorted.
base::Result<std::vector<std::string>> itemsOf(const std::string& path) {
  // An entry that names a framework is returned without checking that it exists. addFrameworks
  // later skips it when it is missing.
  if (path.ends_with(".xcframework") || path.ends_with(".framework")) return std::vector<std::string>{path};
  // An absent folder entry fails the whole setup, unlike an absent framework entry.
  if (!base::isDirectory(path)) return base::fail(base::errorf("SDK folder not found: %s", path));
  std::vector<std::string> found;
  // A depth-first walk with an explicit stack. A found framework or bundle is not descended into,
  // and symlinked folders are not followed.
  std::vector<std::string> pending = {path};
  while (!pending.empty()) {
    const std::string dir = pending.back();
    pending.pop_back();
    std::error_code ec;
    // The first iteration error ends the loop. The check after the loop turns that error into a
    // failure naming the folder.
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string entry = it->path().string();
      const std::string ext = extensionOf(entry);
      // Any entry with one of these extensions is taken, whether it is a file or a folder.
      if (ext == ".framework" || ext == ".xcframework" || ext == ".bundle")
        found.push_back(entry);
      else if (it->is_directory(ec) && !it->is_symlink(ec))
        pending.push_back(entry);
    }
    if (ec) return base::fail(base::sysError("open", dir, ec.value()));
  }
  // Sorting removes any dependence on the order of the directory listing, so references and build
  // files are added in the same order on each run.
  std::sort(found.begin(), found.end());
  return found;
}

// A file to write at the end, when its content differs from what is there.
struct PendingFile {
  std::string path;
  std::string content;
};

// The icon set to put in place: the folder and the files it must hold.
struct PendingIconSet {
  std::string dir;
  std::vector<PendingFile> files;  // by name below dir
};

// The whole setup in memory: the project, the files read and what will be written.
class Setup {
 public:
  // Only a reference to data is kept, so the XcodeSetupData must outlive the Setup. The project is
  // moved in and owned.
  Setup(const XcodeSetupData& data, XcodeProject project) : data_(data), project_(std::move(project)) {}

  // The order matters. The targets and the embed phase must be known before frameworks are added.
  // douyin_ug must be in domains_ before addFrameworks selects entries. frameworksGroup_ must be
  // set before addReference uses it. Each step before commit only changes memory, so a failing
  // step returns at once and leaves every file on disk untouched.
  base::Status run() {
    app_ = project_.firstTargetOfType(kApplicationType);
    framework_ = project_.firstTargetOfType(kFrameworkType);
    // linkTargets_ holds the application target, then the framework target, each only when the
    // project has one. An empty id means there is no such target.
    for (const auto& t : {app_, framework_})
      if (!t.empty()) linkTargets_.push_back(t);
    // A copy, because addDouyinUG may append to it.
    domains_ = data_.Domains;

    findEmbedPhase();
    addDouyinUG();
    frameworksGroup_ = frameworksGroup();
    removeEarlierAdditions();
    VELTO_TRY(addFrameworks());
    VELTO_TRY(addJsonResources());
    addSystemFramework();
    VELTO_TRY(addAssociatedDomains());
    VELTO_TRY(addSignInWithApple());
    VELTO_TRY(addPush());
    updateBuildSettings();
    VELTO_TRY(updateInfoPlist());
    VELTO_TRY(installIcon());
    return commit();
  }

 private:
  std::string veltoDir() const { return base::joinPath(data_.ProjectDir, "VeltoSDK"); }

  // Steps that need the application target fail with this error. addSignInWithApple and the
  // entitlement part of addPush skip instead.
  base::Status requireApp() const {
    if (app_.empty()) return base::fail("application target not found");
    return {};
  }

  // The target's first phase of a type, made (and added to the target) when it has none.
  std::string phaseOf(const std::string& target, const std::string& isa) {
    // Only the target's first phase of this type is used, even when it has several.
    std::string phase = project_.buildPhase(target, isa);
    if (!phase.empty()) return phase;
    phase = project_.pbx().derivedId(isa + ":" + target);
    PbxValue object = PbxValue::dictionary({{"isa", PbxValue(isa)},
                                            {"buildActionMask", "2147483647"},
                                            {"files", PbxValue::array()},
                                            {"runOnlyForDeploymentPostprocessing", "0"}});
    project_.pbx().addObject(phase, object, "");
    project_.pbx().addObject(phase, std::move(object), project_.displayName(phase));  // named as its kind
    // The new phase goes at the end of the target's buildPhases.
    appendPhase(target, phase);
    return phase;
  }

  void appendPhase(const std::string& target, const std::string& phase) {
    PbxValue& t = *project_.pbx().object(target);
    // A missing buildPhases, or one that is not an array, is replaced by an empty array before the
    // append.
    if (!t.find("buildPhases") || t.find("buildPhases")->kind() != PbxValue::Kind::Array)
      t.set("buildPhases", PbxValue::array());
    t.find("buildPhases")->items().push_back(PbxValue(phase, project_.displayName(phase)));
  }

  // The check is by file reference, not by build-file id, so one file is not added to the same
  // phase twice.
  bool phaseHas(const std::string& phase, const std::string& fileRef) const {
    return contains(project_.phaseFileRefs(phase), fileRef);
  }

  // Step 3: the application target's "Embed Frameworks" phase, made when missing.
  void findEmbedPhase() {
    // Without an application target, embedPhase_ stays empty. addFrameworks calls requireApp
    // before it uses embedPhase_.
    if (app_.empty()) return;
    // An existing copy phase is recognized only by its name, whatever its destination.
    for (const auto& phase : project_.buildPhases(app_, "PBXCopyFilesBuildPhase"))
      if (project_.pbx().object(phase)->stringAt("name") == kEmbedPhaseName) {
        embedPhase_ = phase;
        return;
      }
    embedPhase_ = project_.pbx().derivedId("PBXCopyFilesBuildPhase:Embed Frameworks:" + app_);
    project_.pbx().addObject(embedPhase_,
                             PbxValue::dictionary({{"isa", "PBXCopyFilesBuildPhase"},
                                                   {"buildActionMask", "2147483647"},
                                                   {"dstPath", ""},
                                                   {"dstSubfolderSpec", "10"},
                                                   {"files", PbxValue::array()},
                                                   {"name", kEmbedPhaseName},
                                                   {"runOnlyForDeploymentPostprocessing", "0"}}),
                             kEmbedPhaseName);
    // The new embed phase goes after the application's existing phases.
    appendPhase(app_, embedPhase_);
  }

  // Step 4: the Douyin UG module, for Douyin distros whose allow-list names the App Store.
  void addDouyinUG() {
    // Runs only when "douyin" is selected. Each allow-list item from base::splitList is compared
    // after trimming ASCII spaces, so " app_store " matches.
    if (!contains(domains_, "douyin")) return;
    for (const auto& item : base::splitList(parameter(data_, "douyin_ug_distro_allowlist")))
      if (base::trimAsciiSpace(item) == "app_store") {
        // douyin_ug is not added a second time when the domains already name it.
        if (!contains(domains_, "douyin_ug")) domains_.push_back("douyin_ug");
        return;
      }
  }

  // Step 6: the main group's "Frameworks" group, made when missing, with the project folder as its source tree.
  std::string frameworksGroup() {
    // The group is looked up by name among the main group's direct children only.
    const std::string main = project_.mainGroup();
    std::string group = project_.childGroup(main, "Frameworks");
    if (group.empty()) {
      group = project_.pbx().derivedId("PBXGroup:Frameworks");
      project_.pbx().addObject(group,
                               PbxValue::dictionary({{"isa", "PBXGroup"},
                                                     {"children", PbxValue::array()},
                                                     {"name", "Frameworks"},
                                                     {"sourceTree", "<group>"}}),
                               "Frameworks");
      project_.addChild(main, group);
    }
    // Set on an existing group as well, so its children are taken relative to the project folder
    // rather than to the group's own path.
    project_.pbx().object(group)->set("sourceTree", PbxValue("SOURCE_ROOT"));
    return group;
  }

  // The trailing slash matters: <project>/VeltoSDKOld/x does not count, and neither does VeltoSDK
  // itself.
  bool inVeltoDir(const std::string& path) const { return path.starts_with(veltoDir() + "/"); }

  // What an earlier setup added of VeltoSDK/ goes before this one adds what its distro selects: the references
  // below VeltoSDK/ with their build files, and VeltoSDK/ search paths. Build files whose file is gone (left by
  // earlier tools) go too.
  void removeEarlierAdditions() {
    // First pass: every file reference whose resolved path lies below VeltoSDK/.
    std::set<std::string> ours;
    for (const auto& id : project_.pbx().objectIds()) {
      if (project_.pbx().isa(id) != "PBXFileReference") continue;
      auto path = project_.realPath(id);
      if (path && inVeltoDir(*path)) ours.insert(id);
    }
    // What this setup adds goes where the first of what it replaces stood, in each group and phase, so that a
    // second run, or a run for another distro, gives the order a first run gives.
    for (const auto& id : project_.pbx().objectIds()) {
      const PbxValue* object = project_.pbx().object(id);
      // An object whose isa ends in BuildPhase is read by its files list, and any other object by
      // its children. Objects with neither are skipped.
      const bool isPhase = project_.pbx().isa(id).ends_with("BuildPhase");
      const PbxValue* list = object->find(isPhase ? "files" : "children");
      if (!list) continue;
      std::size_t kept = 0;
      for (const auto& item : list->items()) {
        std::string reference = item.text();
        if (isPhase) {
          const PbxValue* buildFile = project_.pbx().object(reference);
          // A phase lists build files, so each is followed to its fileRef. A build file that does
          // not exist resolves to an empty reference, which matches none of ours.
          reference = buildFile ? buildFile->stringAt("fileRef") : "";
        }
        if (ours.contains(reference)) {
          // Example: a group with children [A, ours1, B, ours2] gets insertion point 1, the
          // position ours1 held.
          project_.setInsertionPoint(id, kept);
          break;
        }
        ++kept;
      }
    }
    // Removal waits until every insertion point is recorded, because positions are counted over
    // the lists as they stood before.
    for (const auto& id : ours) project_.removeFileReference(id);
    for (const auto& id : project_.danglingBuildFiles()) project_.removeBuildFile(id);
    // Only the link targets are cleaned. Entries equal to this path, or below it, are dropped; the
    // others keep their order.
    const std::string searchPath = "$(PROJECT_DIR)/VeltoSDK";
    for (const auto& target : linkTargets_)
      for (const auto& configuration : project_.buildConfigurations(target)) {
        PbxValue& settings = project_.buildSettings(configuration);
        const PbxValue* current = settings.find("FRAMEWORK_SEARCH_PATHS");
        if (!current) continue;
        std::vector<std::string> entries = settingList(current);
        const std::size_t before = entries.size();
        std::erase_if(entries,
                      [&](const std::string& e) { return e == searchPath || e.starts_with(searchPath + "/"); });
        if (entries.size() == before) continue;
        // ["$(inherited)", "$(PROJECT_DIR)/VeltoSDK/Foo"] leaves only "$(inherited)", so the
        // setting is erased. One other survivor becomes a plain string, and two or more stay a
        // list. A setting with no matching entry was skipped above and is left untouched.
        if (entries.empty() || entries == std::vector<std::string>{"$(inherited)"})
          settings.erase("FRAMEWORK_SEARCH_PATHS");
        else if (entries.size() == 1)
          settings.set("FRAMEWORK_SEARCH_PATHS", PbxValue(entries.front()));
        else
          settings.set("FRAMEWORK_SEARCH_PATHS", listValue(entries));
      }
    // Xcode adds the files of a synchronized folder itself: references of ours would be there twice.
    for (const auto& id : project_.pbx().objectIds()) {
      if (project_.pbx().isa(id) != "PBXFileSystemSynchronizedRootGroup") continue;
      auto path = project_.realPath(id);
      // This matches a synchronized folder that is VeltoSDK itself or any ancestor of it. The
      // first match ends the function, and from then on addReference adds nothing below VeltoSDK/.
      if (path && (*path == veltoDir() || veltoDir().starts_with(*path + "/"))) {
        synchronizedFolder_ = *path;
        std::printf("VeltoSDK is in the synchronized folder %s: Xcode adds its files itself, no references added\n",
                    base::apple::relativePath(data_.ProjectDir, *path).c_str());
        return;
      }
    }
  }

  std::string addReference(const std::string& path) {
    // An empty id means no reference was made. Callers then skip their build-file additions but
    // still count the item as handled.
    if (!synchronizedFolder_.empty() && inVeltoDir(path)) return "";
    return project_.addFileReference(frameworksGroup_, path, fileTypeOf(path));
  }

  // Step 7: link and embed the frameworks of the selected SDK entries, copy the bundles.
  base::Status addFrameworks() {
    // Domains without an entry in projectFrameworkPaths are ignored, and the order follows
    // domains_.
    std::vector<std::string> selected;
    for (const auto& domain : domains_) {
      auto it = projectFrameworkPaths().find(domain);
      if (it != projectFrameworkPaths().end()) selected.push_back(base::joinPath(data_.ProjectDir, it->second));
    }
    bool added = false;
    for (const auto& path : selected) {
      auto items = itemsOf(path);
      if (!items) return base::fail(items.error());
      for (const auto& item : *items) {
        // Items that do not exist on disk are skipped without error.
        if (!base::pathExists(item)) continue;
        const std::string ext = extensionOf(item);
        const std::string reference = addReference(item);
        // A bundle is only copied as a resource of the application target; it is neither linked
        // nor embedded. Without an application target, a bundle fails the setup.
        if (ext == ".bundle") {
          VELTO_TRY(requireApp());
          const std::string resources = phaseOf(app_, "PBXResourcesBuildPhase");
          if (!reference.empty() && !phaseHas(resources, reference)) project_.addBuildFile(resources, reference);
          added = true;
          continue;
        }
        // Frameworks and xcframeworks are linked into every link target. A plain .framework also
        // adds its parent folder to that target's search paths; an .xcframework adds none.
        for (const auto& target : linkTargets_) {
          const std::string link = phaseOf(target, "PBXFrameworksBuildPhase");
          if (!reference.empty() && !phaseHas(link, reference)) project_.addBuildFile(link, reference);
          if (ext == ".framework") addFrameworkSearchPath(target, item);
        }
        // Embedding goes only into the application's embed phase, so a project with a framework
        // target but no application fails here.
        VELTO_TRY(requireApp());
        if ((ext == ".framework" || ext == ".xcframework") && !reference.empty() && !phaseHas(embedPhase_, reference)) {
          PbxValue attributes = PbxValue::array();
          attributes.items() = {PbxValue("CodeSignOnCopy"), PbxValue("RemoveHeadersOnCopy")};
          // The embedded copy is code-signed on copy and has its headers removed.
          project_.addBuildFile(embedPhase_, reference, PbxValue::dictionary({{"ATTRIBUTES", attributes}}));
        }
        added = true;
      }
    }
    if (added) std::printf("Frameworks and Bundles added\n");
    return {};
  }

  void addFrameworkSearchPath(const std::string& target, const std::string& item) {
    // Example: the item <project>/VeltoSDK/VeltoSDKTopOn/X.framework gives
    // "$(PROJECT_DIR)/VeltoSDK/VeltoSDKTopOn".
    const std::string entry = "$(PROJECT_DIR)/" + base::apple::relativePath(data_.ProjectDir, base::parentDir(item));
    for (const auto& configuration : project_.buildConfigurations(target)) {
      PbxValue& settings = project_.buildSettings(configuration);
      std::vector<std::string> paths = settingList(settings.find("FRAMEWORK_SEARCH_PATHS"));
      // An absent setting starts from ["$(inherited)"]. The result is always written back as a
      // list, in every configuration of the target.
      if (!settings.find("FRAMEWORK_SEARCH_PATHS")) paths = {"$(inherited)"};
      if (!contains(paths, entry)) paths.push_back(entry);
      settings.set("FRAMEWORK_SEARCH_PATHS", listValue(paths));
    }
  }

  // Step 8: the SDK's JSON files as resources of the application.
  base::Status addJsonResources() {
    // True only when a new resource build file was added. A missing file, a synchronized folder or
    // an existing entry gives false without error. A missing application target fails only when
    // the file exists.
    auto add = [&](const char* name) -> base::Result<bool> {
      const std::string path = base::joinPath(veltoDir(), name);
      if (!base::pathExists(path)) return false;
      VELTO_TRY(requireApp());
      const std::string reference = addReference(path);
      if (reference.empty()) return false;
      const std::string resources = phaseOf(app_, "PBXResourcesBuildPhase");
      if (phaseHas(resources, reference)) return false;
      project_.addBuildFile(resources, reference);
      return true;
    };
    auto sdkJson = add("VeltoSDK.json");
    if (!sdkJson) return base::fail(sdkJson.error());
    if (*sdkJson) std::printf("VeltoSDK.json added\n");
    // UOPSDKConfig.json is only considered when "douyin" is selected.
    if (contains(domains_, "douyin")) {
      auto uop = add("UOPSDKConfig.json");
      if (!uop) return base::fail(uop.error());
      if (*uop) std::printf("UOPSDKConfig.json added\n");
    }
    return {};
  }

  // Step 9: AuthenticationServices for the framework target.
  void addSystemFramework() {
    // A reference in the Frameworks group with exactly this path is reused; otherwise one is
    // created with SDKROOT as its source tree. The reference is made even without a framework
    // target, but it is then left unlinked.
    std::string reference;
    if (const PbxValue* children = project_.pbx().object(frameworksGroup_)->find("children"))
      for (const auto& child : children->items())
        if (child.isString() && project_.pbx().isa(child.text()) == "PBXFileReference" &&
            project_.pbx().object(child.text())->stringAt("path") == kSystemFramework) {
          reference = child.text();
          break;
        }
    if (reference.empty()) {
      reference = project_.pbx().derivedId(std::string("PBXFileReference:SDKROOT:") + kSystemFramework);
      project_.pbx().addObject(reference,
                               PbxValue::dictionary({{"isa", "PBXFileReference"},
                                                     {"lastKnownFileType", "wrapper.framework"},
                                                     {"name", "AuthenticationServices.framework"},
                                                     {"path", kSystemFramework},
                                                     {"sourceTree", "SDKROOT"}}),
                               "AuthenticationServices.framework");
      project_.addChild(frameworksGroup_, reference);
    }
    // Only the framework target links AuthenticationServices; the application target does not.
    if (framework_.empty()) return;
    const std::string link = phaseOf(framework_, "PBXFrameworksBuildPhase");
    if (!phaseHas(link, reference)) project_.addBuildFile(link, reference);
  }

  // The application's entitlements, read once when a step first needs them (steps 10 to 12).
  base::Result<PlistValue*> entitlements() {
    // The entitlements are read once and cached. Later steps edit the same in-memory dictionary,
    // and commit writes it.
    if (entitlements_) return &*entitlements_;
    // The first configuration's value decides the file. When none is found, every configuration of
    // the application gets "$(PROJECT_DIR)/<target name>.entitlements", and the file is looked for
    // under that name in the project folder.
    std::string setting = project_.firstConfigurationSetting(app_, "CODE_SIGN_ENTITLEMENTS");
    if (setting.empty()) {
      const std::string name = project_.displayName(app_) + ".entitlements";
      for (const auto& configuration : project_.buildConfigurations(app_))
        project_.buildSettings(configuration).set("CODE_SIGN_ENTITLEMENTS", PbxValue("$(PROJECT_DIR)/" + name));
      setting = name;
    }
    entitlementsPath_ = projectPath(data_.ProjectDir, setting);
    // A missing entitlements file starts as an empty dictionary and is created at commit.
    auto value = readPlist(entitlementsPath_, /*missingIsEmpty=*/true);
    if (!value) return base::fail(value.error());
    entitlements_ = std::move(*value);
    return &*entitlements_;
  }

  // A property list of any form whose root is a dictionary.
  base::Result<PlistValue> readPlist(const std::string& path, bool missingIsEmpty) {
    // Any plist form is read here, but commit and updateInfoPlist always write XML back.
    if (missingIsEmpty && !base::pathExists(path)) return PlistValue(PlistValue::Dictionary());
    auto bytes = base::readFileAtMost(path, kMaxFileBytes);
    if (!bytes) return base::fail(bytes.error());
    auto value = base::apple::decodePlistDictionary(*bytes);
    // A decoding error carries the path, so a bad plist names its file.
    if (!value) return base::fail(base::errorf("%s: %v", path, value.error()));
    return std::move(*value);
  }

  // A missing or non-array value under key becomes an empty array. A string that is already
  // present is not added again, so reruns add nothing.
  static void addToArray(PlistValue& dict, const std::string& key, const std::string& value) {
    PlistValue* list = dict.find(key);
    if (!list || !list->array()) {
      dict.set(key, PlistValue(PlistValue::Array()));
      list = dict.find(key);
    }
    for (const auto& item : *list->array())
      if (item.string() && *item.string() == value) return;
    list->array()->push_back(PlistValue(value));
  }

  // A capability of the application target in the project's attributes: SystemCapabilities.<name>.enabled = 1.
  void enableCapability(const std::string& capability) {
    // Each level down to attributes.TargetAttributes.<app id>.SystemCapabilities is created when
    // it is missing, or replaced when it is not a dictionary. Any earlier value of the capability
    // is replaced by enabled = 1.
    PbxValue& root = project_.rootObject();
    auto dictionaryAt = [](PbxValue& parent, const std::string& key) -> PbxValue& {
      PbxValue* member = parent.find(key);
      if (!member || member->kind() != PbxValue::Kind::Dictionary) {
        parent.set(key, PbxValue::dictionary());
        member = parent.find(key);
      }
      return *member;
    };
    PbxValue& capabilities = dictionaryAt(
        dictionaryAt(dictionaryAt(dictionaryAt(root, "attributes"), "TargetAttributes"), app_), "SystemCapabilities");
    capabilities.set(capability, PbxValue::dictionary({{"enabled", "1"}}));
  }

  // Step 10.
  base::Status addAssociatedDomains() {
    // Only the host of the link is used: a link with host h gives "applinks:h". An empty link, or
    // one without a host, skips the step without error.
    const std::string entry = associatedDomain(parameter(data_, "game_universal_link"));
    if (entry.empty()) return {};
    VELTO_TRY(requireApp());
    auto e = entitlements();
    if (!e) return base::fail(e.error());
    addToArray(**e, "com.apple.developer.associated-domains", entry);
    std::printf("Associated Domains added\n");
    return {};
  }

  // Step 11.
  base::Status addSignInWithApple() {
    // Skips silently without an application target, unlike addAssociatedDomains, which fails.
    if (app_.empty() || !contains(domains_, "sign_in_with_apple")) return {};
    auto e = entitlements();
    if (!e) return base::fail(e.error());
    addToArray(**e, "com.apple.developer.applesignin", "Default");
    enableCapability("com.apple.developer.applesignin");
    std::printf("Sign in with Apple added\n");
    return {};
  }

  // Steps 12 and 13.
  base::Status addPush() {
    // Both parts depend on "upush". The header edit below runs even when the application target is
    // missing.
    if (!contains(domains_, "upush")) return {};
    if (app_.empty()) {
      // stdout is flushed before anything goes to stderr, so the messages keep their order when
      // both streams go to the same place.
      std::fflush(stdout);
      std::fprintf(stderr, "Push Notifications skipped: application target not found\n");
    } else {
      auto e = entitlements();
      if (!e) {
        std::fflush(stdout);
        std::fprintf(stderr, "Failed to add Push Notifications: %s\n", e.error().message().c_str());
        return base::fail(e.error());
      }
      // An existing aps-environment value is kept; only a missing one becomes "development".
      if (!(*e)->find("aps-environment")) (*e)->set("aps-environment", PlistValue("development"));
      enableCapability("com.apple.Push");
      std::printf("Push Notifications added\n");
    }

    const std::string header = base::joinPath(data_.ProjectDir, "Classes/Preprocessor.h");
    struct stat st {};
    // Only a regular file counts. When the header is absent, this is reported and is not an error.
    if (::stat(header.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      std::printf("Unity remote notifications skipped: %s not found\n", header.c_str());
      return {};
    }
    auto text = base::readFileAtMost(header, kMaxFileBytes);
    if (!text) {
      std::fflush(stdout);
      std::fprintf(stderr, "Failed to enable Unity remote notifications: %s\n", text.error().message().c_str());
      return base::fail(text.error());
    }
    constexpr std::string_view kOff = "UNITY_USES_REMOTE_NOTIFICATIONS 0";
    // Only the first occurrence of the off form is switched. The changed header is queued, not
    // written yet.
    if (std::size_t at = text->find(kOff); at != std::string::npos) {
      text->replace(at, kOff.size(), "UNITY_USES_REMOTE_NOTIFICATIONS 1");
      files_.push_back({header, std::move(*text)});
      std::printf("Unity remote notifications enabled\n");
    } else if (text->find("UNITY_USES_REMOTE_NOTIFICATIONS 1") != std::string::npos) {
      std::printf("Unity remote notifications already enabled\n");
    } else {
      std::fflush(stdout);
      std::fprintf(stderr, "Unity remote notifications skipped: macro not found in %s\n", header.c_str());
    }
    return {};
  }

  // Step 14.
  void updateBuildSettings() {
    // Applies to every configuration of each link target.
    for (const auto& target : linkTargets_) {
      const auto configurations = project_.buildConfigurations(target);
      for (const auto& configuration : configurations) {
        PbxValue& settings = project_.buildSettings(configuration);
        settings.set("ENABLE_BITCODE", PbxValue("NO"));
        settings.set("ALWAYS_EMBED_SWIFT_STANDARD_LIBRARIES", PbxValue("YES"));
        // The head entries come first, then the previous entries, with duplicates dropped at their
        // later position. Previous ["@executable_path/Frameworks", "/x"] gives ["/usr/lib/swift",
        // "$(inherited)", "@executable_path/Frameworks", "@loader_path/Frameworks", "/x"].
        std::vector<std::string> previous = settingList(settings.find("LD_RUNPATH_SEARCH_PATHS"));
        if (!settings.find("LD_RUNPATH_SEARCH_PATHS")) previous = {"$(inherited)"};
        std::vector<std::string> paths;
        for (const auto& list : {kRunpathHead, previous})
          for (const auto& entry : list)
            if (!contains(paths, entry)) paths.push_back(entry);
        settings.set("LD_RUNPATH_SEARCH_PATHS", listValue(paths));
      }
      if (!configurations.empty()) {
        // Only the first configuration's OTHER_CFLAGS is inspected, and only when it is a string.
        // The value cleaned from it then replaces OTHER_CFLAGS in every configuration of the
        // target.
        const PbxValue* flags = project_.buildSettings(configurations.front()).find("OTHER_CFLAGS");
        if (flags && flags->isString() && flags->text().find("-mno-thumb") != std::string::npos) {
          std::string cleaned = flags->text();
          // Every "-mno-thumb" (10 characters) is removed and the ends are trimmed. Inner spaces
          // left behind stay.
          for (std::size_t at; (at = cleaned.find("-mno-thumb")) != std::string::npos;) cleaned.erase(at, 10);
          const std::string trimmed(base::trimAsciiSpace(cleaned));
          for (const auto& configuration : configurations)
            project_.buildSettings(configuration).set("OTHER_CFLAGS", PbxValue(trimmed));
        }
      }
      std::printf("Build Settings updated for target '%s'\n", project_.displayName(target).c_str());
    }
  }

  // Step 15.
  base::Status updateInfoPlist() {
    // Uses the application's INFOPLIST_FILE, or else Info.plist in the project folder. When that
    // file does not exist, the whole step is skipped without error.
    std::string setting = app_.empty() ? "" : project_.firstConfigurationSetting(app_, "INFOPLIST_FILE");
    if (setting.empty()) setting = "Info.plist";
    const std::string path = projectPath(data_.ProjectDir, setting);
    if (!base::pathExists(path)) return {};
    auto read = readPlist(path, /*missingIsEmpty=*/false);
    if (!read) return base::fail(read.error());
    PlistValue& info = *read;
    // A key counts as blank when it is absent or is an empty string. setDefault keeps any other
    // value, of any type.
    auto blank = [&](const std::string& key) {
      const PlistValue* v = info.find(key);
      return !v || (v->string() && v->string()->empty());
    };
    auto setDefault = [&](const std::string& key, const char* value) {
      if (blank(key)) info.set(key, PlistValue(value));
    };

    // The tracking description is added for trackingio, douyin or topon. For solar_engine, both of
    // its parameters must be the exact text "true".
    const bool tracking =
        contains(domains_, "trackingio") || contains(domains_, "douyin") || contains(domains_, "topon") ||
        (contains(domains_, "solar_engine") && parameter(data_, "solar_engine_att_enabled") == "true" &&
         parameter(data_, "solar_engine_ios_enabled") == "true");
    if (tracking) setDefault("NSUserTrackingUsageDescription", "此标识符将用于向您提供个性化广告。");

    // Schemes are added by value, and the whole list is then deduplicated, keeping first
    // occurrences.
    auto addQuerySchemes = [&](std::initializer_list<const char*> schemes) {
      for (const char* scheme : schemes) addToArray(info, "LSApplicationQueriesSchemes", scheme);
      // The list is then freed of the duplicates it may have had.
      PlistValue::Array& list = *info.find("LSApplicationQueriesSchemes")->array();
      PlistValue::Array unique;
      for (auto& item : list)
        if (std::find(unique.begin(), unique.end(), item) == unique.end()) unique.push_back(std::move(item));
      list = std::move(unique);
    };
    // Only the first dictionary whose CFBundleURLName equals name is touched: the scheme is added
    // when missing, and the scheme list is created when absent. Entries that are not dictionaries
    // are passed over. When no such type exists, a new dictionary with this name and scheme is
    // appended.
    auto addUrlType = [&](const std::string& name, const std::string& scheme) {
      PlistValue* types = info.find("CFBundleURLTypes");
      if (!types || !types->array()) {
        info.set("CFBundleURLTypes", PlistValue(PlistValue::Array()));
        types = info.find("CFBundleURLTypes");
      }
      for (auto& type : *types->array()) {
        const PlistValue* typeName = type.find("CFBundleURLName");
        if (!type.dictionary() || !typeName || !typeName->string() || *typeName->string() != name) continue;
        PlistValue* schemes = type.find("CFBundleURLSchemes");
        if (!schemes || !schemes->array()) {
          type.set("CFBundleURLSchemes", PlistValue(PlistValue::Array()));
          schemes = type.find("CFBundleURLSchemes");
        }
        for (const auto& s : *schemes->array())
          if (s.string() && *s.string() == scheme) return;
        schemes->array()->push_back(PlistValue(scheme));
        std::printf("🔗 添加 URLScheme %s 到 %s\n", scheme.c_str(), name.c_str());
        return;
      }
      types->array()->push_back(PlistValue(PlistValue::Dictionary{
          {"CFBundleURLName", PlistValue(name)}, {"CFBundleURLSchemes", PlistValue(PlistValue::Array{scheme})}}));
    };

    // "weixin" is added as a query scheme on every run, whatever the domains.
    addQuerySchemes({"weixin"});
    // A game id of 42 gives the scheme "ostrel42" under the URL type named "ostrel".
    if (!data_.GameId.empty()) addUrlType("ostrel", "ostrel" + data_.GameId);
    if (contains(domains_, "bda")) {
      const std::string bundleId =
          app_.empty() ? "" : project_.firstConfigurationSetting(app_, "PRODUCT_BUNDLE_IDENTIFIER");
      if (bundleId.empty())
        std::printf("BDASignal URLScheme skipped: PRODUCT_BUNDLE_IDENTIFIER not found\n");
      else
        addUrlType("bdasignal", bundleId);
    }
    if (contains(domains_, "weibo")) {
      addQuerySchemes({"sinaweibo", "weibosdk", "weibosdk2.5", "weibosdk3.3"});
      addUrlType("weibo", "wb" + parameter(data_, "weibo_app_key"));
    }
    if (contains(domains_, "weixin")) {
      addQuerySchemes({"weixinULAPI", "weixinURLParamsAPI"});
      addUrlType("weixin", parameter(data_, "weixin_app_id"));
    }
    if (contains(domains_, "douyin_open")) {
      addQuerySchemes({"douyinliteopensdk", "douyinsharesdk", "snssdk1128", "douyinopensdk"});
      addUrlType("douyin", parameter(data_, "douyin_open_app_id"));
    }
    if (contains(domains_, "agora")) {
      addQuerySchemes({"xhsdiscover"});
      addUrlType("xiaohongshu", "xhs" + parameter(data_, "agora_ios_app_key"));
    }
    if (contains(domains_, "qq")) {
      addQuerySchemes({"mqq", "mqqapi", "tim", "mqqopensdknopasteboard", "mqqopensdknopasteboardios16",
                       "mqqopensdkapiV2", "mqzone", "mqqOpensdkSSoLogin"});
      addUrlType("qq", "tencent" + parameter(data_, "qq_app_id"));
    }
    if (contains(domains_, "taptap")) addUrlType("taptap", "tt" + parameter(data_, "taptap_client_id"));

    // UIStatusBarHidden becomes true unless it is already the boolean true. An existing
    // UIViewControllerBasedStatusBarAppearance value is kept.
    const PlistValue* hidden = info.find("UIStatusBarHidden");
    if (!hidden || !hidden->boolean() || !*hidden->boolean()) info.set("UIStatusBarHidden", PlistValue(true));
    if (!info.find("UIViewControllerBasedStatusBarAppearance"))
      info.set("UIViewControllerBasedStatusBarAppearance", PlistValue(false));
    setDefault("NSCameraUsageDescription", "此应用需要访问您的相机用于拍摄照片或视频。");
    setDefault("NSPhotoLibraryUsageDescription", "此应用需要访问您的相册。");
    setDefault("NSMicrophoneUsageDescription", "此应用需要访问您的麦克风用于录制音频。");
    // An NSAppTransportSecurity that is not a dictionary is replaced. NSAllowsArbitraryLoads is
    // then set to true, whatever it held.
    PlistValue* transport = info.find("NSAppTransportSecurity");
    if (!transport || !transport->dictionary()) {
      info.set("NSAppTransportSecurity", PlistValue(PlistValue::Dictionary()));
      transport = info.find("NSAppTransportSecurity");
    }
    transport->set("NSAllowsArbitraryLoads", PlistValue(true));
    std::printf("NSAppTransportSecurity.NSAllowsArbitraryLoads set to true\n");
    // Info.plist is always queued, re-encoded as XML, once the file exists.
    auto xml = base::apple::encodeXmlPlist(info);
    if (!xml) return base::fail(base::errorf("%s: %v", path, xml.error()));
    files_.push_back({path, std::move(*xml)});
    std::printf("Info.plist modified\n");
    return {};
  }

  // Step 16.
  base::Status installIcon() {
    // Skipped without an application target or an icon path. A missing icon file is only reported.
    if (app_.empty() || data_.IconPath.empty()) return {};
    if (!base::pathExists(data_.IconPath)) {
      std::printf("AppIcon source not found, skip: %s\n", data_.IconPath.c_str());
      return {};
    }
    auto icon = base::readFileAtMost(data_.IconPath, kMaxFileBytes);
    if (!icon) return base::fail(icon.error());
    // The set keeps the target's configured name, or else AppIcon. That name is then written to
    // every configuration of the application.
    std::string setName = project_.firstConfigurationSetting(app_, "ASSETCATALOG_COMPILER_APPICON_NAME");
    if (setName.empty()) setName = "AppIcon";

    const std::string resources = phaseOf(app_, "PBXResourcesBuildPhase");
    std::vector<std::string> catalogs;
    // The candidates are the application's .xcassets resources. The first one holding
    // <name>.appiconset wins, else the first catalog. With no catalog at all, a new
    // Assets.xcassets is referenced in the main group and created at commit.
    for (const auto& reference : project_.phaseFileRefs(resources)) {
      const PbxValue* o = project_.pbx().object(reference);
      if (!o || !o->stringAt("path").ends_with(".xcassets")) continue;
      if (auto path = project_.realPath(reference)) catalogs.push_back(*path);
    }
    std::string catalog;
    for (const auto& c : catalogs)
      if (base::isDirectory(base::joinPath(c, setName + ".appiconset"))) {
        catalog = c;
        break;
      }
    if (catalog.empty() && !catalogs.empty()) catalog = catalogs.front();
    if (catalog.empty()) {
      catalog = base::joinPath(data_.ProjectDir, "Assets.xcassets");
      newCatalog_ = catalog;
      const std::string reference = project_.addFileReference(project_.mainGroup(), catalog, "folder.assetcatalog");
      project_.addBuildFile(resources, reference);
    }

    // Contents.json lists three 1024x1024 universal images. The first names AppIcon.png; the dark
    // and tinted appearances name no file.
    nlohmann::ordered_json image = {{"idiom", "universal"}, {"platform", "ios"}, {"size", "1024x1024"}};
    nlohmann::ordered_json images = nlohmann::ordered_json::array();
    images.push_back(image);
    images.back()["filename"] = "AppIcon.png";
    for (const char* appearance : {"dark", "tinted"}) {
      images.push_back(image);
      images.back()["appearances"] = {{{"appearance", "luminosity"}, {"value", appearance}}};
    }
    const nlohmann::ordered_json contents = {{"images", images}, {"info", {{"author", "xcode"}, {"version", 1}}}};
    // Two files are planned, so iconSetInPlace requires the folder to hold exactly these two and
    // nothing else.
    icon_ = PendingIconSet{base::joinPath(catalog, setName + ".appiconset"),
                           {{"AppIcon.png", std::move(*icon)}, {"Contents.json", contents.dump(2)}}};
    for (const auto& configuration : project_.buildConfigurations(app_))
      project_.buildSettings(configuration).set("ASSETCATALOG_COMPILER_APPICON_NAME", PbxValue(setName));
    std::printf("AppIcon assembled into %s\n", icon_->dir.c_str());
    return {};
  }

  // True when the icon set folder holds exactly the files it must.
  bool iconSetInPlace() const {
    // Returns false on a listing error, a different entry count, or a file whose bytes differ or
    // cannot be read; each of these forces a rewrite.
    std::error_code ec;
    std::size_t count = 0;
    for (std::filesystem::directory_iterator it(icon_->dir, ec), end; !ec && it != end; it.increment(ec)) ++count;
    if (ec || count != icon_->files.size()) return false;
    for (const auto& f : icon_->files) {
      auto old = base::readFileAtMost(base::joinPath(icon_->dir, f.path), kMaxFileBytes);
      if (!old || *old != f.content) return false;
    }
    return true;
  }

  // Refuses before anything is written when a file to replace, or the folder of a new one, is not writable.
  base::Status checkWritable(const std::string& path) const {
    // An existing path needs access(W_OK) and also at least one write bit in its mode. So a file
    // without write bits is refused even when access would allow writing.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
      if (::access(path.c_str(), W_OK) != 0) return base::fail(base::sysError("open", path, errno));
      if ((st.st_mode & 0222) == 0) return base::fail(base::sysError("open", path, EACCES));
      return {};
    }
    // For a new path, the nearest existing ancestor must be writable, since the missing folders
    // will be made below it. The walk stops at "/" or ".".
    std::string dir = base::parentDir(path);
    while (!base::pathExists(dir) && dir != "/" && dir != ".") dir = base::parentDir(dir);
    if (::access(dir.c_str(), W_OK) != 0) return base::fail(base::sysError("open", path, errno));
    return {};
  }

  base::Status writeIconSet() const {
    // Nothing is done when the folder already matches.
    if (iconSetInPlace()) return {};
    VELTO_TRY(base::makeDirs(base::parentDir(icon_->dir)));
    // The new set is made beside the old one and swapped in whole.
    auto staging = base::makeTemporaryDir(icon_->dir);
    if (!staging) return base::fail(staging.error());
    // A failure while filling the staging folder removes it and leaves the current set untouched.
    for (const auto& f : icon_->files)
      if (auto s = base::writeFileAtomic(base::joinPath(*staging, f.path), f.content, 0644); !s) {
        (void)base::removeAll(*staging);
        return s;
      }
    ::chmod(staging->c_str(), 0755);
    std::string old;
    if (base::pathExists(icon_->dir)) {
      // The old set is moved aside, not deleted, so it can be put back if the final rename fails.
      old = base::temporaryPathFor(icon_->dir);
      if (::rename(icon_->dir.c_str(), old.c_str()) != 0) {
        (void)base::removeAll(*staging);
        return base::fail(base::sysError("rename", icon_->dir, errno));
      }
    }
    if (::rename(staging->c_str(), icon_->dir.c_str()) != 0) {
      // errno is saved before the restoring rename, which may change it.
      const int error = errno;
      if (!old.empty()) ::rename(old.c_str(), icon_->dir.c_str());
      (void)base::removeAll(*staging);
      return base::fail(base::sysError("rename", icon_->dir, error));
    }
    // The old set is removed only after the new one is in place.
    if (!old.empty()) (void)base::removeAll(old);
    return {};
  }

  // Step 17, and the files of the steps before: written only now that everything is known.
  base::Status commit() {
    // The entitlements are queued only when some step read them. They are then encoded as XML,
    // whether or not a step changed them.
    if (entitlements_) {
      auto xml = base::apple::encodeXmlPlist(*entitlements_);
      if (!xml) return base::fail(base::errorf("%s: %v", entitlementsPath_, xml.error()));
      files_.push_back({entitlementsPath_, std::move(*xml)});
    }
    const std::string pbxproj = base::joinPath(data_.ProjectPath, "project.pbxproj");
    // The project is serialized before any check or write, so all content is ready in memory
    // first.
    const std::string projectText = project_.pbx().serialize();
    // Every destination is checked before the first write. The writes then go in this order:
    // queued files, the new catalog, the icon set, and project.pbxproj last.
    for (const auto& f : files_) VELTO_TRY(checkWritable(f.path));
    if (icon_) VELTO_TRY(checkWritable(icon_->dir));
    if (newCatalog_) VELTO_TRY(checkWritable(*newCatalog_));
    VELTO_TRY(checkWritable(pbxproj));

    for (const auto& f : files_) {
      VELTO_TRY(base::makeDirs(base::parentDir(f.path)));
      VELTO_TRY(base::rewriteFile(f.path, f.content, 0644, base::ExistingMode::Keep));
    }
    if (newCatalog_) {
      VELTO_TRY(base::makeDirs(*newCatalog_));
      // A new catalog gets only a minimal Contents.json; its icon set is written after it.
      const nlohmann::ordered_json info = {{"info", {{"author", "xcode"}, {"version", 1}}}};
      VELTO_TRY(base::rewriteFile(base::joinPath(*newCatalog_, "Contents.json"), info.dump(2), 0644,
                                  base::ExistingMode::Keep));
    }
    if (icon_) VELTO_TRY(writeIconSet());
    VELTO_TRY(base::rewriteFile(pbxproj, projectText, 0644, base::ExistingMode::Keep));
    std::printf("Xcode project saved\n");
    return {};
  }

  const XcodeSetupData& data_;
  XcodeProject project_;
  std::vector<std::string> domains_;
  std::string app_, framework_, embedPhase_, frameworksGroup_, synchronizedFolder_;
  std::vector<std::string> linkTargets_;
  std::optional<PlistValue> entitlements_;
  std::string entitlementsPath_;
  std::vector<PendingFile> files_;
  std::optional<PendingIconSet> icon_;
  std::optional<std::string> newCatalog_;
};

}  // namespace

// A link that does not parse, or has no host, gives an empty string. addAssociatedDomains treats
// that as nothing to add.
std::string associatedDomain(const std::string& universalLink) {
  auto url = base::parseURL(universalLink);
  if (!url || url->host.empty()) return "";
  return "applinks:" + url->host;
}

// Prints the project path and the domains as Ruby literals, then opens the project. A project that
// cannot be opened fails before any step runs. stdout is flushed before the status is returned,
// whether the setup succeeded or failed.
base::Status SetupXcodeProject(const XcodeSetupData& data) {
  std::printf("Start setup.rb...\n");
  std::printf("Project path: %s\n", data.ProjectPath.c_str());
  std::vector<std::string> quoted;
  for (const auto& d : data.Domains) quoted.push_back(rubyStringLiteral(d));
  std::printf("Domains: [%s]\n", base::join(quoted, ", ").c_str());
  auto project = XcodeProject::open(data.ProjectPath);
  if (!project) return base::fail(project.error());
  Setup setup(data, std::move(*project));
  auto status = setup.run();
  std::fflush(stdout);
  return status;
}

}  // namespace velto::ios::assembler
