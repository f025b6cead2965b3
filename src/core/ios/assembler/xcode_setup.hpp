// The Xcode project's part of `ios setup --xcode-autoconf`, done natively: links and embeds the SDK's frameworks,
// adds its JSON files, entitlements, capabilities, build settings, Info.plist entries and the app icon, as setup.rb
// does with the xcodeproj gem (the Ruby path, VELTO_XCODE_EDITOR=ruby), printing the same lines.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "base/error.hpp"

namespace velto::ios::assembler {

// What the project's setup works with.
struct XcodeSetupData {
  std::string ProjectDir;   // absolute folder that holds the .xcodeproj
  std::string ProjectPath;  // absolute path of the .xcodeproj
  std::vector<std::string> Domains;
  std::map<std::string, std::string> Parameters;
  std::string GameId;
  std::string IconPath;  // the distro's icon as an absolute path, or empty
};

// Sets up the Xcode project in the 17 steps of setup.rb. Everything is read, computed and checked first, so that a
// failure leaves the project as it was; then the files that change are written, each replaced atomically with its
// mode kept: the entitlements, Info.plist, Classes/Preprocessor.h, the asset catalog and icon set, and
// project.pbxproj last. A second run with the same inputs changes no byte. Every setup first takes out what an
// earlier one added of VeltoSDK/ (references, their build files, search paths), so a setup for another distro
// leaves the project as a setup of that distro on a fresh export would; references outside VeltoSDK/ are not
// touched. Failures: those of reading the files, "application target not found" when a step needs the application
// target, and "SDK folder not found: %s".
base::Status SetupXcodeProject(const XcodeSetupData& data);

// The entry "applinks:<host>" of a universal link, with the port when the link has one (as `ios check` expects),
// or "" when the link is no URL with a host.
std::string associatedDomain(const std::string& universalLink);

}  // namespace velto::ios::assembler
