// The SDK assembler: puts the iOS SDK into a game's Xcode project. It downloads the private Ruby runtime and the
// SDK through the download pipeline, copies the main framework and those of the distro's domains into the
// project's VeltoSDK folder, and runs setup.rb (script.hpp) with `bundle exec`, which edits the .xcodeproj.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "base/error.hpp"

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

  // Downloads, copies and runs the script, printing progress; the Ruby processes write to the tool's own streams.
  // The temporary folder holding Gemfile and setup.rb is removed on every path. Failures: "create ruby downloader
  // failed: %w", "download ruby failed: %w", "sdk download failed: %v", "copy SDK to VeltoSDK failed: %w",
  // "ruby is not installed and is missing: %s", "the .xcodeproj file was not found", "bundle install failed: %w",
  // "execute setup.rb failed: %w" and those of the steps between.
  base::Status Run() const;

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

// Copies the tree `source` to `destination` in name order without following links: folders are made with their
// own permission bits, files copied with theirs (replacing files of the same name). The first failure stops it.
base::Status copyDir(const std::string& source, const std::string& destination);

// The absolute path of the first folder (by name) ending in ".xcodeproj" in `dir`. Failures: "failed to read
// directory %s: %w", "the .xcodeproj file was not found".
base::Result<std::string> findXcodeProject(const std::string& dir);

// The Gemfile of the script: the gem source and the gems xcodeproj and plist, without versions.
std::string GemfileText();

}  // namespace velto::ios::assembler
