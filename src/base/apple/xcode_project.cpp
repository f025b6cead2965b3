/*
 * Opens an Xcode project's project.pbxproj as a PbxProject, answers questions about it and edits
 * it. Objects refer to each other by id strings. Queries look an id up with pbx_.object, follow
 * keys such as targets, buildPhases, files and children, filter by isa, and skip entries that name
 * no object. Edits add or remove objects together with the id lists that point at them, and
 * insertItem places new ids at a per-container insertion point. A lazily built map from each child
 * to the groups that list it backs realPath, which walks sourceTree chains; addChild and
 * removeFileReference drop that map.
 */
#include "base/apple/xcode_project.hpp"

#include <algorithm>
#include <set>

#include "base/file.hpp"

namespace velto::base::apple {

namespace {

// Group chains deeper than this are taken as a loop.
constexpr int kMaxGroupDepth = 256;

// The kind of a build phase without a name, as Xcode shows it.
std::string phaseKind(std::string_view isa) {
  // Maps a build phase's isa to its short kind name; an isa not listed comes back unchanged.
  if (isa == "PBXFrameworksBuildPhase") return "Frameworks";
  if (isa == "PBXResourcesBuildPhase") return "Resources";
  if (isa == "PBXSourcesBuildPhase") return "Sources";
  if (isa == "PBXHeadersBuildPhase") return "Headers";
  if (isa == "PBXCopyFilesBuildPhase") return "CopyFiles";
  if (isa == "PBXShellScriptBuildPhase") return "ShellScript";
  return std::string(isa);
}

}  // namespace

// Splits both paths on "/" and drops empty parts, so repeated and trailing slashes do not matter.
// Parts are compared as text, with no handling of "." or "..". From /a/b/c to /a/d, one part is
// shared, giving ../../d; equal paths give ".".
std::string relativePath(std::string_view from, std::string_view to) {
  auto parts = [](std::string_view path) {
    std::vector<std::string_view> out;
    std::size_t at = 0;
    while (at < path.size()) {
      std::size_t slash = path.find('/', at);
      if (slash == std::string_view::npos) slash = path.size();
      if (slash > at) out.push_back(path.substr(at, slash - at));
      at = slash + 1;
    }
    return out;
  };
  const auto a = parts(from), b = parts(to);
  std::size_t common = 0;
  while (common < a.size() && common < b.size() && a[common] == b[common]) ++common;
  std::string out;
  for (std::size_t i = common; i < a.size(); ++i) out += out.empty() ? ".." : "/..";
  for (std::size_t i = common; i < b.size(); ++i) {
    if (!out.empty()) out += '/';
    out += b[i];
  }
  return out.empty() ? "." : out;
}

Result<XcodeProject> XcodeProject::open(const std::string& xcodeprojPath) {
  // Reads at most PbxProject::kMaxBytes. The project directory is the parent of the .xcodeproj
  // bundle.
  auto text = readFileAtMost(joinPath(xcodeprojPath, "project.pbxproj"), PbxProject::kMaxBytes);
  if (!text) return fail(text.error());
  return fromText(std::move(*text), cleanPath(parentDir(cleanPath(xcodeprojPath))));
}

Result<XcodeProject> XcodeProject::fromText(std::string text, std::string projectDir) {
  auto pbx = PbxProject::parse(std::move(text));
  if (!pbx) return fail(pbx.error());
  // Later methods such as mainGroup, targets and realPath dereference the root object without a
  // check, so this test of its isa guards them.
  if (pbx->isa(pbx->rootObject()) != "PBXProject") return fail("pbxproj: the root object is no PBXProject");
  const std::string& mainGroup = pbx->object(pbx->rootObject())->stringAt("mainGroup");
  // Any isa ending in Group is accepted as the main group.
  if (!pbx->isa(mainGroup).ends_with("Group")) return fail("pbxproj: the project has no main group");
  return XcodeProject(std::move(*pbx), std::move(projectDir));
}

// Ids in the root's targets list that name existing objects, in list order; other entries are
// skipped.
std::vector<std::string> XcodeProject::targets() const {
  std::vector<std::string> out;
  const PbxValue* list = pbx_.object(pbx_.rootObject())->find("targets");
  if (!list) return out;
  for (const auto& item : list->items())
    if (item.isString() && pbx_.object(item.text())) out.push_back(item.text());
  return out;
}

std::string XcodeProject::firstTargetOfType(std::string_view productType) const {
  for (const auto& id : targets())
    if (pbx_.isa(id) == "PBXNativeTarget" && pbx_.object(id)->stringAt("productType") == productType) return id;
  return "";
}

// The owner may be any object with a buildConfigurationList, such as a target or the project. A
// missing link anywhere in the chain gives an empty result.
std::vector<std::string> XcodeProject::buildConfigurations(std::string_view ownerId) const {
  std::vector<std::string> out;
  const PbxValue* owner = pbx_.object(ownerId);
  const PbxValue* list = owner ? pbx_.object(owner->stringAt("buildConfigurationList")) : nullptr;
  const PbxValue* configurations = list ? list->find("buildConfigurations") : nullptr;
  if (!configurations) return out;
  for (const auto& item : configurations->items())
    if (item.isString() && pbx_.isa(item.text()) == "XCBuildConfiguration") out.push_back(item.text());
  return out;
}

PbxValue& XcodeProject::buildSettings(std::string_view configurationId) {
  // The configuration must exist, since it is dereferenced. A buildSettings that is missing or not
  // a dictionary is replaced by an empty dictionary, so the result can always be edited in place.
  PbxValue& configuration = *pbx_.object(configurationId);
  PbxValue* settings = configuration.find("buildSettings");
  if (!settings || settings->kind() != PbxValue::Kind::Dictionary) {
    configuration.set("buildSettings", PbxValue::dictionary());
    settings = configuration.find("buildSettings");
  }
  return *settings;
}

// Reads only the first configuration; an empty string means there is no configuration or no such
// setting.
std::string XcodeProject::firstConfigurationSetting(std::string_view ownerId, std::string_view key) const {
  auto configurations = buildConfigurations(ownerId);
  if (configurations.empty()) return "";
  const PbxValue* settings = pbx_.object(configurations.front())->find("buildSettings");
  return settings ? settings->stringAt(key) : "";
}

// Phases whose isa matches exactly, in the target's order.
std::vector<std::string> XcodeProject::buildPhases(std::string_view targetId, std::string_view isa) const {
  std::vector<std::string> out;
  const PbxValue* target = pbx_.object(targetId);
  const PbxValue* phases = target ? target->find("buildPhases") : nullptr;
  if (!phases) return out;
  for (const auto& item : phases->items())
    if (item.isString() && pbx_.isa(item.text()) == isa) out.push_back(item.text());
  return out;
}

std::string XcodeProject::buildPhase(std::string_view targetId, std::string_view isa) const {
  auto phases = buildPhases(targetId, isa);
  return phases.empty() ? "" : phases.front();
}

// Follows each build file in the phase to its fileRef. Build files without one are skipped, and
// duplicates are kept.
std::vector<std::string> XcodeProject::phaseFileRefs(std::string_view phaseId) const {
  std::vector<std::string> out;
  const PbxValue* phase = pbx_.object(phaseId);
  const PbxValue* files = phase ? phase->find("files") : nullptr;
  if (!files) return out;
  for (const auto& item : files->items()) {
    const PbxValue* buildFile = item.isString() ? pbx_.object(item.text()) : nullptr;
    if (buildFile && !buildFile->stringAt("fileRef").empty()) out.push_back(buildFile->stringAt("fileRef"));
  }
  return out;
}

std::string XcodeProject::addBuildFile(std::string_view phaseId, std::string_view fileRefId,
                                       std::optional<PbxValue> settings) {
  // The id comes from a key built from the phase and the file reference, so adding the same pair
  // again yields the same id.
  const std::string id = pbx_.derivedId("PBXBuildFile:" + std::string(phaseId) + ":" + std::string(fileRefId));
  const std::string comment = displayName(fileRefId) + " in " + displayName(phaseId);
  PbxValue buildFile = PbxValue::dictionary({{"isa", "PBXBuildFile"}});
  buildFile.set("fileRef", PbxValue(std::string(fileRefId), displayName(fileRefId)));
  if (settings) buildFile.set("settings", std::move(*settings));
  pbx_.addObject(id, std::move(buildFile), comment);
  // Goes through insertItem, so the phase's insertion point, if set, decides the position. The
  // phase must exist.
  insertItem(phaseId, "files", PbxValue(id, comment));
  return id;
}

// The index at which the next insertItem into this container goes. It applies to every key of the
// container, whether files or children.
void XcodeProject::setInsertionPoint(std::string_view containerId, std::size_t index) {
  insertionPoints_[std::string(containerId)] = index;
}

void XcodeProject::insertItem(std::string_view containerId, std::string_view key, PbxValue item) {
  PbxValue& container = *pbx_.object(containerId);
  // A missing list, or a value of another kind, is replaced by an empty array.
  if (!container.find(key) || container.find(key)->kind() != PbxValue::Kind::Array)
    container.set(key, PbxValue::array());
  auto& items = container.find(key)->items();
  auto point = insertionPoints_.find(containerId);
  // With no insertion point, or one past the end, the item is appended.
  if (point == insertionPoints_.end() || point->second > items.size()) {
    items.push_back(std::move(item));
    return;
  }
  // The point advances after each insert, so items inserted at index 2 land at 2, 3, 4 and keep
  // their order.
  items.insert(items.begin() + static_cast<std::ptrdiff_t>(point->second++), std::move(item));
}

void XcodeProject::removeBuildFiles(std::string_view phaseId,
                                    const std::function<bool(const std::string& fileRef)>& match) {
  PbxValue* phase = pbx_.object(phaseId);
  PbxValue* files = phase ? phase->find("files") : nullptr;
  if (!files) return;
  std::vector<std::string> gone;
  // Objects are removed only after the list is filtered, so the lookups inside the predicate still
  // find them. Entries that name no build file stay in the list.
  std::erase_if(files->items(), [&](const PbxValue& item) {
    const PbxValue* buildFile = item.isString() ? pbx_.object(item.text()) : nullptr;
    if (!buildFile || buildFile->stringAt("fileRef").empty() || !match(buildFile->stringAt("fileRef"))) return false;
    gone.push_back(item.text());
    return true;
  });
  for (const auto& id : gone) pbx_.removeObject(id);
}

std::string XcodeProject::mainGroup() const { return pbx_.object(pbx_.rootObject())->stringAt("mainGroup"); }

// Looks only at direct children that are PBXGroup objects and returns the first whose display name
// matches, or an empty string.
std::string XcodeProject::childGroup(std::string_view groupId, std::string_view name) const {
  const PbxValue* group = pbx_.object(groupId);
  const PbxValue* children = group ? group->find("children") : nullptr;
  if (!children) return "";
  for (const auto& item : children->items())
    if (item.isString() && pbx_.isa(item.text()) == "PBXGroup" && displayName(item.text()) == name) return item.text();
  return "";
}

std::vector<std::string> XcodeProject::parentsOf(std::string_view id) const {
  // Built on first use from every object's children list and kept until an edit resets it.
  if (!parents_) {
    parents_.emplace();
    for (const auto& candidate : pbx_.objectIds()) {
      const PbxValue* children = pbx_.object(candidate)->find("children");
      if (!children) continue;
      for (const auto& item : children->items()) {
        if (!item.isString()) continue;
        auto& list = (*parents_)[item.text()];
        // The back() test keeps one entry per parent even when that parent lists the child more
        // than once.
        if (list.empty() || list.back() != candidate) list.push_back(candidate);
      }
    }
  }
  auto it = parents_->find(id);
  return it == parents_->end() ? std::vector<std::string>{} : it->second;
}

void XcodeProject::addChild(std::string_view groupId, std::string_view childId) {
  // The cache is dropped before the insert, so the next parentsOf sees the new child.
  parents_.reset();
  insertItem(groupId, "children", PbxValue(std::string(childId), displayName(childId)));
}

// Uses the name if set, else the kind for a build phase, else the last part of path. For example,
// an unnamed PBXSourcesBuildPhase gives Sources.
std::string XcodeProject::displayName(std::string_view id) const {
  const PbxValue* o = pbx_.object(id);
  if (!o) return "";
  if (const std::string& name = o->stringAt("name"); !name.empty()) return name;
  const std::string& isa = o->stringAt("isa");
  if (isa.ends_with("BuildPhase")) return phaseKind(isa);
  if (const std::string& path = o->stringAt("path"); !path.empty()) return baseName(path);
  return "";
}

std::optional<std::string> XcodeProject::realPath(std::string_view id) const { return realPath(id, 0); }

// <absolute> uses path as it is; SOURCE_ROOT starts at the project directory, moved by
// projectDirPath; <group> starts at the first parent's real path, or at the project directory for
// the main group. Any other tree gives nullopt, as does a chain deeper than kMaxGroupDepth. For a
// group with path Src under a main group without a path, a.m resolves to projectDir/Src/a.m.
std::optional<std::string> XcodeProject::realPath(std::string_view id, int depth) const {
  const PbxValue* o = pbx_.object(id);
  if (!o || depth > kMaxGroupDepth) return std::nullopt;
  const std::string& path = o->stringAt("path");
  const std::string& tree = o->stringAt("sourceTree");
  std::string base;
  if (tree == "<absolute>") {
    return cleanPath(path);
  } else if (tree == "SOURCE_ROOT") {
    base = projectDir_;
    if (const std::string& dir = pbx_.object(pbx_.rootObject())->stringAt("projectDirPath"); !dir.empty())
      base = dir.starts_with('/') ? dir : joinPath(projectDir_, dir);
  } else if (tree == "<group>") {
    auto parents = parentsOf(id);
    if (parents.empty()) {
      if (id != mainGroup()) return std::nullopt;  // a reference no group holds
      base = projectDir_;
      if (const std::string& dir = pbx_.object(pbx_.rootObject())->stringAt("projectDirPath"); !dir.empty())
        base = dir.starts_with('/') ? dir : joinPath(projectDir_, dir);
    } else {
      auto parent = realPath(parents.front(), depth + 1);
      if (!parent) return std::nullopt;
      base = *parent;
    }
  } else {
    return std::nullopt;
  }
  // An absolute path wins over whatever base the tree gave.
  if (path.starts_with('/')) return cleanPath(path);
  return cleanPath(path.empty() ? base : joinPath(base, path));
}

std::string XcodeProject::addFileReference(std::string_view groupId, const std::string& absolutePath,
                                           std::string_view fileType) {
  // A group whose path cannot be resolved falls back to the project directory.
  const std::string groupPath = realPath(groupId).value_or(projectDir_);
  const std::string path = relativePath(groupPath, cleanPath(absolutePath));
  // The id key uses the path relative to the project directory, so the same file gets the same id
  // from any group.
  const std::string id = pbx_.derivedId("PBXFileReference:<group>:" + relativePath(projectDir_, absolutePath));
  PbxValue reference = PbxValue::dictionary({{"isa", "PBXFileReference"}});
  reference.set("lastKnownFileType", PbxValue(std::string(fileType)));
  // Xcode names a reference whose path has folders in it after the file.
  if (path.find('/') != std::string::npos) reference.set("name", PbxValue(baseName(path)));
  reference.set("path", PbxValue(path));
  reference.set("sourceTree", PbxValue("<group>"));
  pbx_.addObject(id, std::move(reference), baseName(path));
  // addChild drops the parents cache and honours the group's insertion point.
  addChild(groupId, id);
  return id;
}

// Every object whose isa ends in BuildPhase, in the order of objectIds.
std::vector<std::string> XcodeProject::allBuildPhases() const {
  std::vector<std::string> out;
  for (const auto& id : pbx_.objectIds())
    if (pbx_.isa(id).ends_with("BuildPhase")) out.push_back(id);
  return out;
}

void XcodeProject::removeFileReference(std::string_view fileRefId) {
  // The groups come from the cache, which was built from their children lists, so find("children")
  // is present for each of them.
  for (const auto& parent : parentsOf(fileRefId))
    if (PbxValue* group = pbx_.object(parent))
      std::erase_if(group->find("children")->items(),
                    [&](const PbxValue& item) { return item.isString() && item.text() == fileRefId; });
  // Reset after unlinking, since the cached parents no longer hold the reference.
  parents_.reset();
  for (const auto& phase : allBuildPhases())
    removeBuildFiles(phase, [&](const std::string& fileRef) { return fileRef == fileRefId; });
  // Build files of the reference that no phase lists go too: none may be left without its file.
  for (const auto& id : pbx_.objectIds())
    if (pbx_.isa(id) == "PBXBuildFile" && pbx_.object(id)->stringAt("fileRef") == fileRefId) pbx_.removeObject(id);
  // The reference itself goes last, after every list and build file that names it.
  pbx_.removeObject(fileRefId);
}

// Build files whose fileRef names no object; those with no fileRef at all are not listed.
std::vector<std::string> XcodeProject::danglingBuildFiles() const {
  std::vector<std::string> out;
  for (const auto& id : pbx_.objectIds()) {
    if (pbx_.isa(id) != "PBXBuildFile") continue;
    const PbxValue* fileRef = pbx_.object(id)->find("fileRef");
    if (fileRef && fileRef->isString() && !pbx_.object(fileRef->text())) out.push_back(id);
  }
  return out;
}

void XcodeProject::removeBuildFile(std::string_view buildFileId) {
  // Unlinks the build file from every phase's files list before removing the object, so no list is
  // left naming it.
  for (const auto& phase : allBuildPhases())
    if (PbxValue* files = pbx_.object(phase)->find("files"))
      std::erase_if(files->items(),
                    [&](const PbxValue& item) { return item.isString() && item.text() == buildFileId; });
  pbx_.removeObject(buildFileId);
}

}  // namespace velto::base::apple
