// The SDK assembler: puts the iOS SDK into a game's Xcode project. It downloads the SDK through the download
// pipeline, copies the main framework and those of the distro's domains into the project's VeltoSDK folder, and
// sets up the .xcodeproj: natively (xcode_setup.hpp), or with VELTO_XCODE_EDITOR=ruby by downloading the private
// Ruby runtime and running setup.rb (script.hpp) with `bundle exec`.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "core/ios/assembler/xcode_setup.hpp"

namespace velto::ios::assembler {

class Assembler {
 public:
  std::string SdkReleaseUrl;         // base of the download URLs: the profile's sdk-release-url
  std::string SdkVersion;            // the distro parameter sdk_ios_version
  std::vector<std::string> Domains;  // the distro's domains as its record lists them
  std::map<std::string, std::string> Parameters;
  std::string XcodeProject;    // folder that holds the .xcodeproj; empty for the working folder
  std::string GameId;          // the profile's game ID
  std::string IconPath;        // the distro's icon in the data folder, or empty
  bool ForceDownload = false;  // discard the cached SDK first

  // Finds the .xcodeproj first, then downloads, copies and sets up the project, printing progress. Failures:
  // "the .xcodeproj file was not found in %s", "sdk download failed: %v", "copy SDK to VeltoSDK failed: %w", "set
  // up the Xcode project failed: %w", and on the Ruby path "create ruby downloader failed: %w", "download ruby
  // failed: %w" and those of runSetupScript.
  base::Status Run() const;
  // The Ruby path's last part: in a temporary folder (removed on every path) writes Gemfile and setup.rb and runs
  // `bundle install` and `bundle exec ./setup.rb` with the private Ruby on the tool's own streams. Failures: "ruby
  // is not installed and is missing: %s", "bundle install failed: %w", "execute setup.rb failed: %w" and those of
  // the steps between.
  base::Status runSetupScript(const XcodeSetupData& data) const;

  // The project folder as an absolute path (XcodeProject against the working folder).
  base::Result<std::string> projectDir() const;
  // Copies the SDK's main framework and the entries of the distro's domains from the SDK's cache folder into the
  // project's VeltoSDK folder (created when missing, never emptied), then the Douyin UG sub-module. A domain whose
  // entry the SDK lacks is an error.
  base::Status copySDKToVeltoSDK() const;
  // Copies the SDK's VeltoSDKDouyinUG folder into `veltoSDKDir` when the domains hold "douyin", the parameter
  // douyin_ug_distro_allowlist mentions "app_store" and the SDK has the folder.
  base::Status copyDouyinSubModule(const std::string& sdkDir, const std::string& veltoSDKDir) const;
};

// An assembler with the fields in the order given.
Assembler NewAssembler(std::string sdkReleaseUrl, std::string sdkVersion, std::vector<std::string> domains,
                       std::map<std::string, std::string> parameters, std::string xcodeProject, std::string gameId,
                       std::string iconPath, bool forceDownload);

// The folder of an Xcode project given as `xcodeProject` (empty for the working folder) as an absolute path.
base::Result<std::string> absoluteProjectDir(const std::string& xcodeProject);

// Copies the tree `source` to `destination` in name order without following links: folders are made with their
// own permission bits, files copied with theirs (replacing files of the same name). The first failure stops it.
base::Status copyDir(const std::string& source, const std::string& destination);

// The absolute path of the first folder (by name) ending in ".xcodeproj" in `dir`. Failures: "failed to read
// directory %s: %w", "the .xcodeproj file was not found in %s" (with `dir`).
base::Result<std::string> findXcodeProject(const std::string& dir);

// The Gemfile of the script: the gem source and the gems xcodeproj and plist, without versions.
std::string GemfileText();

}  // namespace velto::ios::assembler
