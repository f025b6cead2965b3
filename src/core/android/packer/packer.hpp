// The Android packer: sets up an exported Gradle project for one distro.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/template.hpp"
#include "core/android/packer/domains.hpp"
#include "core/android/packer/manifest/manifest.hpp"
#include "core/android/packer/types.hpp"

namespace velto::android::packer {

// The input of the packer for one distro, built by the Android orchestration.
struct PackRequest {
  std::string DataDir;               // the platform data directory (<data dir>/android)
  std::string GameId;                // the profile's game id
  std::string DistroName;            // the distro's name
  std::string Icon;                  // file name of the distro icon inside the distro directory; empty when none
  std::vector<std::string> Domains;  // domain keys, after the push-vendor replacement
  std::map<std::string, std::string> Parameters;  // the distro's parameters; domain steps may add entries
  std::string BundleId;                           // the application id
  std::string VariantMode;                        // the distro's variant mode
  std::string Keystore;                           // file name of the keystore inside DataDir; empty when none
  std::string KeystorePassword;                   // store password, also the key password
  std::string KeystoreAlias;                      // key alias
  std::string Orientation;  // screen orientation of the Unity player activity, filled by the packer
  ExportLayout Layout;      // where the project's parts are; Pack detects it, others get the Unity export in the
                            // working directory
};

// The record written as VeltoSDK/assets/VeltoSDK.json.
struct VeltoSDKConfig {
  std::string Distro;
  std::string VariantMode;
  std::vector<std::string> Domains;  // the selected domains that are artifacts
  std::map<std::string, std::string> Parameters;
};

// The setup of one distro in the older Gradle layout; DistroPackerGradle7 reuses its state and steps.
class DistroPacker {
 public:
  virtual ~DistroPacker() = default;

  // The whole setup of the distro: clean, sources, Gradle files, manifest, domain steps.
  virtual base::Status Pack();

  // --- project folder and merged Gradle settings ---
  // Deletes the tool's folder VeltoSDK; a missing folder is no error.
  base::Status clean() const;
  // The Gradle records of the artifact domains merged into one.
  base::Result<Gradle> mergeGradle() const;
  // Copies the keystore into VeltoSDK/ and writes VeltoSDKSigning.gradle (nothing without keystore).
  base::Status packSigningConfigs(const Gradle& g) const;
  // Writes VeltoSDK.gradle, VeltoSDKRepo.gradle and VeltoSDKDeps.gradle.
  virtual base::Status packGradleFiles(Gradle g) const;
  // Opens and rewrites the engine manifest for the distro.
  base::Result<manifest::AndroidManifest> packAndroidManifest() const;

  // --- generated sources ---
  // Reads the Unity player activity's screen orientation into the request.
  base::Status getUnityPlayerActivityOrientation();
  // Generates VeltoSDKMainActivity.java in the engine library, extending the game's activity.
  base::Status generateLauncherActivity() const;
  // VeltoSDK.json, icon, network security config and default application class, in this order.
  base::Status packSourceSets() const;
  // Writes <rootFolder>/assets/VeltoSDK.json.
  base::Status packVeltoSDKJson(const std::string& rootFolder) const;
  // The SDK config of the distro.
  VeltoSDKConfig newVeltoSDKConfig() const;
  // Copies the distro icon into <rootFolder>/res.
  base::Status packIconFile(const std::string& rootFolder) const;
  // Writes the network security configuration of the engine library.
  base::Status packNetworkSecurityConfig() const;
  // Writes the default application class VeltoSDKApplication.java.
  base::Status packJavaFile() const;

  // The platform data directory.
  const std::string& dataDir() const { return dataDir_; }
  // <dataDir>/<distro name>.
  const std::string& distroDir() const { return distroDir_; }
  // The selected domains by key.
  const std::map<std::string, std::shared_ptr<Domain>>& domains() const { return domains_; }
  // The request; the packer writes its Orientation.
  PackRequest& options() const { return *options_; }
  // Where the project's parts are (the request's layout).
  const ExportLayout& layout() const { return options_->Layout; }

 protected:
  friend base::Result<std::unique_ptr<DistroPacker>> NewDistroPacker(PackRequest& pr);
  DistroPacker() = default;

  std::string dataDir_;
  std::map<std::string, std::shared_ptr<Domain>> domains_;
  std::string distroDir_;
  PackRequest* options_ = nullptr;
};

// Selects the request's domains and makes the packer for it; the request must outlive the packer.
base::Result<std::unique_ptr<DistroPacker>> NewDistroPacker(PackRequest& pr);

// The setup of one distro in a Gradle 7 project: the same steps, plus edits of build.gradle and settings.gradle.
class DistroPackerGradle7 : public DistroPacker {
 public:
  explicit DistroPackerGradle7(DistroPacker&& base) : DistroPacker(std::move(base)) {}
  // The three Gradle files, then the buildscript block of build.gradle and the repositories of settings.gradle.
  base::Status packGradleFiles(Gradle g) const override;
};

// Which quote a Groovy string literal uses: single quotes take `$` as it is, double quotes would interpolate it.
enum class GroovyQuote { Single, Double };
// `value` as a Groovy string literal, quotes included, that reads back as exactly `value` whatever it holds
// (backslashes, quotes, `$`, line breaks and other control characters are escaped).
std::string groovyString(std::string_view value, GroovyQuote quote);

// True when one of the selected domain keys pulls artifacts from the Xiaomi Maven repository, which alone needs
// credentials.
bool usesXiaomiRepository(const std::vector<std::string>& domainKeys);

// The repository hosts and the Xiaomi credentials as Groovy literals (XiaomiUsername, XiaomiPassword), as the
// Gradle templates of both layouts read them. The credentials are those of the settings when the domains use the
// Xiaomi repository and empty otherwise, so that a project set up for another distro holds no password.
base::tmpl::Value repositoriesValue(const std::vector<std::string>& domainKeys);

// Sets up the project in the working directory for one distro: detects the export layout into the request, then
// chooses the Gradle layout by itself.
base::Status Pack(PackRequest& pr);

// The merged dependencies with the AppLog exclude added to those "com.ostrel.sdk" applog/huya artifacts that must
// not bring RangersAppLog-Lite-cn: only the first of douyin, huya, applog among `domains` keeps it.
std::vector<GradleDependency> applyAppLogExclusion(const std::vector<std::string>& domains,
                                                   std::vector<GradleDependency> deps);

// Puts the buildscript block with the Android Gradle plugin's class path in front of build.gradle's plugins block,
// replacing the block an earlier setup inserted; a build.gradle without "plugins" is left as it is.
base::Status packBuildGradle7File(const DistroPacker& dp, const Gradle& g);
// The Android Gradle plugin version of `id 'com.android.application' version '...'` in a build script.
base::Result<std::string> extractPluginVersion(const std::string& content);
// Writes the Maven repositories into settings.gradle: replaces the block an earlier setup appended (so that its
// credentials follow this setup's), else appends it unless every one of its URLs is in the file already.
base::Status packSettingGradle7File(const DistroPacker& dp, const Gradle& g);
// The https URLs of a script text, each once, in order of first occurrence.
std::vector<std::string> extractRepos(const std::string& templateText);
// True when every URL of `repos` occurs somewhere in `content`.
bool containsVeltoSDKConfig(const std::string& content, const std::vector<std::string>& repos);

// "v7" when build.gradle has a line with "plugins" or settings.gradle one with "pluginManagement", else "v6"; the
// files are those of `projectRoot`, the working directory when empty.
base::Result<std::string> GetGradleSyntaxVersion(const std::string& projectRoot = "");
// True when some line of the file contains `field`.
base::Result<bool> ContainsField(const std::string& filePath, const std::string& field);

}  // namespace velto::android::packer
