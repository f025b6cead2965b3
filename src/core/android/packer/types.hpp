// Gradle records that the domains produce and the packers merge and render, and the request
// handed to a domain's own project step.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/android/packer/export_layout.hpp"

namespace velto::android::packer::manifest {
// The open game manifest that the manifest package rewrites during setup.
class AndroidManifest;
}  // namespace velto::android::packer::manifest

namespace velto::android::packer {

// The configuration name a dependency line starts with, such as "api".
using DependencyType = std::string;

// The type of a generated resource value, such as "string" or "bool".
using ResValueType = std::string;

// A transitive module to leave out of one dependency.
struct GradleExclude {
  std::string Group;
  std::string Module;

  bool operator==(const GradleExclude&) const = default;
};

// One Maven dependency of the generated dependencies block.
struct GradleDependency {
  std::string Group;
  std::string Artifact;
  std::string Version;
  // Render `force = true` in the dependency's block.
  bool Force = false;
  DependencyType Type;
  std::vector<GradleExclude> Excludes;

  bool operator==(const GradleDependency&) const = default;
};

// File patterns excluded, picked first or kept unstripped when the APK is packaged.
struct GradlePackagingOptions {
  std::vector<std::string> Excludes;
  std::vector<std::string> PickFirsts;
  std::vector<std::string> DoNotStrips;

  bool operator==(const GradlePackagingOptions&) const = default;
};

// One generated resource value: resValue("<Type>", "<Name>", "<Value>").
struct GradleResValue {
  ResValueType Type;
  std::string Name;
  std::string Value;

  bool operator==(const GradleResValue&) const = default;
};

// The Gradle settings of one domain, and after merging those of a whole distro.
struct Gradle {
  // Target SDK level; 0 means not set.
  int TargetSDKVersion = 0;
  // Minimum SDK level; 0 means not set.
  int MinSDKVersion = 0;
  // Application id; set only in the merged record.
  std::string ApplicationId;
  // Signing configuration of the release build, "release" or "v1"; empty counts as "release".
  std::string SigningVersion;
  // Manifest placeholder name to value.
  std::map<std::string, std::string> ManifestPlaceholders;
  // Packaging exclusions and picks, when the record has any.
  std::optional<GradlePackagingOptions> PackagingOptions;
  // Generated resource values.
  std::vector<GradleResValue> ResValues;
  // Artifact dependencies, in order.
  std::vector<GradleDependency> Dependencies;
  // Dependency lines written verbatim into the dependencies block.
  std::vector<std::string> CustomDependencies;
  // Modules excluded from every configuration of every project (only Group and Artifact count).
  std::vector<GradleDependency> ExcludesDependencies;
  // "v6" or "v7"; set only in the merged record.
  std::string GradleSyntaxVersion;

  bool operator==(const Gradle&) const = default;
};

// What a domain's own project step gets to work with.
struct PackDomainRequest {
  // The distro's parameters: the pack request's own map, so a step may add entries.
  std::map<std::string, std::string>* DistroParameters = nullptr;
  // The distro's application id.
  std::string BundleId;
  // The platform data directory (the data directory's "android" folder).
  std::string DataDir;
  // The game manifest, open and already rewritten by the setup.
  manifest::AndroidManifest* Manifest = nullptr;
  // Where the project's parts are.
  ExportLayout Layout;
};

}  // namespace velto::android::packer
