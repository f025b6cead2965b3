// The HarmonyOS packer: writes VeltoSDK.json into the project's app resources and copies the distro's signing
// profile and certificate into ./signing-keys.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "core/sdk_config.hpp"

namespace velto::harmonyos::packer {

// The input of Pack.
struct PackRequest {
  std::string DataDir;  // the platform data directory, <data directory>/harmonyos
  std::string GameId;
  std::string DistroName;
  std::string Icon;  // the distro's icon file name, empty when the distro has none
  std::vector<std::string> Domains;
  std::map<std::string, std::string> Parameters;
  std::string BundleId;
  std::string VariantMode;  // not filled
  std::string Profile;      // provisioning profile file name from signing_key_<type>.json
  std::string Certificate;  // certificate file name from signing_key_<type>.json
  std::string KeystoreAlias;
  std::string Orientation;  // not filled
};

// The SDK configuration file the app reads at run time.
using VeltoSDKConfig = sdk_config::VeltoSDKConfig;

// Packs one distro into the project in the working directory.
class DistroPacker {
 public:
  std::string Distro;
  VeltoSDKConfig Config;
  std::string DistroDir;  // <DataDir>/<distro>
  PackRequest Options;

  // packConfig, then packSigningConfigs.
  base::Status Run() const;

 private:
  // Writes AppScope/resources/rawfile/VeltoSDK.json.
  base::Status packConfig() const;
  // Copies the profile and certificate into ./signing-keys (skipped when the signing key names none).
  base::Status packSigningConfigs() const;
};

// True for parameters that are credentials of a package repository: they serve the build, and the app, which
// carries VeltoSDK.json to every user, must not.
bool isRepositoryCredential(const std::string& parameter);

// The packer of a request: domains without "sdk" and "game", parameters without repository credentials.
DistroPacker NewDistroPacker(const PackRequest& request);

// Packs the request's distro.
base::Status Pack(const PackRequest& request);

}  // namespace velto::harmonyos::packer
