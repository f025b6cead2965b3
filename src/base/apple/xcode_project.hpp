// An Xcode project on top of its project.pbxproj: targets, build phases and their files, groups and file references,
// build configurations, and where the files that references name lie on disk.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/apple/pbxproj.hpp"
#include "base/error.hpp"

namespace velto::base::apple {

class XcodeProject {
 public:
  // Reads <xcodeproj>/project.pbxproj (at most PbxProject::kMaxBytes); the project folder is the folder that holds
  // the .xcodeproj. Errors: those of reading and of PbxProject::parse, and "pbxproj: the root object is no
  // PBXProject", "pbxproj: the project has no main group".
  static Result<XcodeProject> open(const std::string& xcodeprojPath);
  // The same over text already read.
  static Result<XcodeProject> fromText(std::string text, std::string projectDir);

  PbxProject& pbx() { return pbx_; }
  const PbxProject& pbx() const { return pbx_; }
  const std::string& projectDir() const { return projectDir_; }
  // The PBXProject object.
  PbxValue& rootObject() { return *pbx_.object(pbx_.rootObject()); }

  // The IDs of the project's targets in their order.
  std::vector<std::string> targets() const;
  // The first native target of a product type ("com.apple.product-type.application", ...), or "".
  std::string firstTargetOfType(std::string_view productType) const;
  // The build configurations of a target or of the project (by its configuration list), in their order.
  std::vector<std::string> buildConfigurations(std::string_view ownerId) const;
  // The build settings dictionary of a configuration (made when missing).
  PbxValue& buildSettings(std::string_view configurationId);
  // The text of a setting in the owner's first configuration ("" when absent or no string).
  std::string firstConfigurationSetting(std::string_view ownerId, std::string_view key) const;

  // The target's first build phase of a type (PBXFrameworksBuildPhase, ...), or "".
  std::string buildPhase(std::string_view targetId, std::string_view isa) const;
  // The target's build phases of a type.
  std::vector<std::string> buildPhases(std::string_view targetId, std::string_view isa) const;
  // The file references of a build phase's files (build files without a file are left out).
  std::vector<std::string> phaseFileRefs(std::string_view phaseId) const;
  // Adds a build file for `fileRefId` to a phase (with `settings`, a dictionary, when given) at the phase's
  // insertion point, else at the end; its ID is derived from the phase and the file. Returns the build file's ID.
  std::string addBuildFile(std::string_view phaseId, std::string_view fileRefId,
                           std::optional<PbxValue> settings = std::nullopt);
  // Removes the phase's build files whose file reference satisfies `match`, from the phase and the project.
  void removeBuildFiles(std::string_view phaseId, const std::function<bool(const std::string& fileRef)>& match);

  // The main group.
  std::string mainGroup() const;
  // The child group of `groupId` shown as `name`, or "".
  std::string childGroup(std::string_view groupId, std::string_view name) const;
  // The groups that hold `id` among their children.
  std::vector<std::string> parentsOf(std::string_view id) const;
  // Adds `childId` to a group's children: at its insertion point, else at the end.
  void addChild(std::string_view groupId, std::string_view childId);
  // Makes the next children of a group, or files of a build phase, go in at `index` (one after the other) instead of
  // at the end: where the items they replace stood.
  void setInsertionPoint(std::string_view containerId, std::size_t index);

  // The name Xcode shows for an object and writes in comments: a reference's or group's name, else the last part of
  // its path; a build phase's name, else its kind ("Frameworks", "Resources", ...); a target's name.
  std::string displayName(std::string_view id) const;
  // The absolute, cleaned path on disk of a file reference or group, when its source tree makes one: "<absolute>",
  // "<group>" (through its parent groups), "SOURCE_ROOT"; none for SDKROOT, BUILT_PRODUCTS_DIR and the like.
  std::optional<std::string> realPath(std::string_view id) const;

  // Adds a file reference below `groupId` for the file at `absolutePath` (a path relative to the group's folder,
  // source tree "<group>"), with the file type `fileType`. Returns its ID, derived from the path.
  std::string addFileReference(std::string_view groupId, const std::string& absolutePath, std::string_view fileType);
  // Removes a file reference: from every group, every build phase (with its build files) and the project.
  void removeFileReference(std::string_view fileRefId);
  // The IDs of the build files whose file reference is missing from the project ("fileRef" names no object), which
  // earlier tools left behind.
  std::vector<std::string> danglingBuildFiles() const;
  // Removes a build file from every phase that lists it, and from the project.
  void removeBuildFile(std::string_view buildFileId);

 private:
  XcodeProject(PbxProject pbx, std::string projectDir) : pbx_(std::move(pbx)), projectDir_(std::move(projectDir)) {}
  std::optional<std::string> realPath(std::string_view id, int depth) const;
  // The build phases of the project (every object whose type ends in "BuildPhase").
  std::vector<std::string> allBuildPhases() const;

  PbxProject pbx_;
  std::string projectDir_;
  // Appends `item` to an array member of a container, or inserts it at the container's insertion point.
  void insertItem(std::string_view containerId, std::string_view key, PbxValue item);

  std::map<std::string, std::size_t, std::less<>> insertionPoints_;
  // The groups of each object, made when first needed and dropped when children change here.
  mutable std::optional<std::map<std::string, std::vector<std::string>, std::less<>>> parents_;
};

// `to` relative to the folder `from`, both absolute and clean ("a/b", "../c", "." when equal).
std::string relativePath(std::string_view from, std::string_view to);

}  // namespace velto::base::apple
