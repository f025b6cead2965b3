// The Windows packer: writes VeltoSDK.json into the working folder (the Unity project's root).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "core/sdk_config.hpp"

namespace velto::windows::packer {

// What the packer needs of a distro.
using PackRequest = sdk_config::DistroRequest;

// The record of VeltoSDK.json.
using VeltoSDKConfig = sdk_config::VeltoSDKConfig;

// The configuration of a distro.
VeltoSDKConfig NewVeltoSDKConfig(const PackRequest& request);

// Writes one distro's VeltoSDK.json.
class DistroPacker {
 public:
  DistroPacker(std::string distro, VeltoSDKConfig config) : Distro(std::move(distro)), Config(std::move(config)) {}

  // packConfig, then "finished setup for %s, filepath=%s\n".
  base::Status Run() const;
  // Replaces VeltoSDK.json in the working folder atomically (mode 0644) and returns its absolute path.
  base::Result<std::string> packConfig() const;

  std::string Distro;
  VeltoSDKConfig Config;
};

// The packer of a distro.
DistroPacker NewDistroPacker(const PackRequest& request);

// Makes the packer and runs it.
base::Status Pack(const PackRequest& request);

}  // namespace velto::windows::packer
