// The iOS packer: writes VeltoSDK.json and, for a Douyin distro, UOPSDKConfig.json into the project.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "core/sdk_config.hpp"

namespace velto::ios::packer {

// What the packer needs of a distro.
using PackRequest = sdk_config::DistroRequest;

// The record of VeltoSDK.json.
using VeltoSDKConfig = sdk_config::VeltoSDKConfig;

// What a domain's own step gets: the distro's parameter map itself (a step may add defaults to it).
struct PackDomainRequest {
  std::map<std::string, std::string>& DistroParameters;
};

// A domain that writes files of its own.
class Domain {
 public:
  virtual ~Domain() = default;
  // Writes the domain's files into the target folder (see TargetDirectory).
  virtual base::Status Pack(PackDomainRequest& request, bool autoconf, const std::string& xcodeProject) const = 0;
};

// The Douyin SDK's UOPSDKConfig.json.
class DouyinDomain : public Domain {
 public:
  // Sets "douyin_debug_mode" to "false" in the map when missing, then writes UOPSDKConfig.json (EncodeUOPSDKConfig)
  // and prints "generated %s, filePath = %s\n".
  base::Status Pack(PackDomainRequest& request, bool autoconf, const std::string& xcodeProject) const override;
};

// The domains that have a step of their own: "douyin". Domains without an entry need no files.
const std::map<std::string, const Domain*>& DomainMap();

// Where the packer writes: the working folder, or with autoconf the folder "VeltoSDK" of the Xcode project folder
// (`xcodeProject`, or the working folder when empty), where the assembler puts the SDK.
base::Result<std::string> TargetDirectory(bool autoconf, const std::string& xcodeProject);

// The text of UOPSDKConfig.json: "app_id" and "osdk_type" (the parameters douyin_app_id and douyin_osdk_type, as
// given) and "debug_mode" (douyin_debug_mode read as a boolean: true for "1", "t", "T", "TRUE", "true", "True"),
// five lines with two-space indentation, no final line break.
std::string EncodeUOPSDKConfig(const std::map<std::string, std::string>& parameters);

// Writes a distro's files.
class DistroPacker {
 public:
  // packConfig, then each domain's step with the request's parameter map, then
  // "finished VeltoSDK.json setup for %s, filepath=%s\n".
  base::Status Run();
  // Writes VeltoSDK.json into the target folder (created with its parents) and returns its path.
  base::Result<std::string> packConfig() const;

  std::string Distro;
  VeltoSDKConfig Config;
  std::map<std::string, const Domain*> Domains;  // the distro's domains that DomainMap holds
  PackRequest Options;
  bool Autoconf = false;
  std::string XcodeProject;
};

// The packer of a distro: the configuration without "sdk" and "game", and the distro's domains with a step.
DistroPacker NewDistroPacker(const PackRequest& request, bool autoconf, const std::string& xcodeProject);

// Makes the packer and runs it. `request.Parameters` ends as the domains' steps left it (with their defaults).
base::Status Pack(PackRequest& request, bool autoconf, const std::string& xcodeProject);

}  // namespace velto::ios::packer
