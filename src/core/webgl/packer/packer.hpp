// The WebGL packer: writes veltosdk/VeltoSDK.json and veltosdk/veltosdk.import.js, and makes game.js load them.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "core/sdk_config.hpp"

namespace velto::webgl::packer {

// The line at the top of game.js that loads the import script.
inline constexpr const char* kGameJsInjection = "require('./veltosdk/veltosdk.import');";

// What the packer needs of a distro.
using PackRequest = sdk_config::DistroRequest;

// The record of veltosdk/VeltoSDK.json.
using VeltoSDKConfig = sdk_config::VeltoSDKConfig;

// The Gravity Engine parameters that each mini-game distro may carry.
const std::map<std::string, std::vector<std::string>>& gravityEngineDistroParams();

// The configuration of a distro. With "gravity_engine" among its domains, of the parameters beginning with
// "gravity_engine_" only those that gravityEngineDistroParams lists for the distro are kept.
VeltoSDKConfig NewVeltoSDKConfig(const PackRequest& request);

// Writes the distro's files into the working folder (the mini-game project's root).
class DistroPacker {
 public:
  DistroPacker(std::string distro, VeltoSDKConfig config) : Distro(std::move(distro)), Config(std::move(config)) {}

  // packConfig, then PackImport, then "finished setup for %s, json path=%s, import.js path=%s\n".
  base::Status Run() const;
  // Writes veltosdk/VeltoSDK.json, runs UpdateGameJS, and returns the file's absolute path.
  base::Result<std::string> packConfig() const;
  // Writes veltosdk/veltosdk.import.js: one "require('./<script>');" line per domain that has a script, in the
  // configuration's order (empty when none has one, so that no earlier distro's imports stay). Returns its
  // absolute path.
  base::Result<std::string> PackImport() const;
  // Puts kGameJsInjection and a line break at the top of game.js unless the file holds it already; game.js keeps
  // its mode and is replaced atomically. A project without game.js is no error.
  base::Status UpdateGameJS() const;

  std::string Distro;
  VeltoSDKConfig Config;
};

// The packer of a distro.
DistroPacker NewDistroPacker(const PackRequest& request);

// Makes the packer and runs it.
base::Status Pack(const PackRequest& request);

}  // namespace velto::webgl::packer
