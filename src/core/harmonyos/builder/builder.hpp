// Builds the HarmonyOS project in the working directory with hvigorw and signs the package with the HAP signing
// tool into velto-build/<format>/<mode>/.
#pragma once

#include <string>
#include <vector>

#include "base/error.hpp"
#include "core/harmonyos/command_line_tools/command_line_tools.hpp"
#include "core/model.hpp"

namespace velto::harmonyos::builder {

// One build of one distro.
struct BuildRequest {
  std::string GameId;
  std::string Distro;
  std::string P12File;      // the PKCS#12 keystore that signs the package
  std::string P12Pass;      // its password, for the keystore and the key
  std::string KeyAlias;     // the key's alias in the keystore
  std::string Profile;      // file name of the provisioning profile in ./signing-keys
  std::string Certificate;  // file name of the certificate in ./signing-keys
  core::SigningKeyType Type;
  std::string PackageFormat;  // "app" or "hap"
  std::string BuildMode;      // "debug" or "release"
  std::vector<std::string> HvigorwOptions;
};

// The hvigorw arguments of an assemble run and the unsigned package it produces.
struct AssembleArgs {
  std::vector<std::string> args;
  std::string unsignedPackage;
};

// Builds and signs with the command-line tools it is given.
class Builder {
 public:
  explicit Builder(const command_line_tools::CommandLineTools& clts) : clts_(clts) {}

  // Assembles the package with hvigorw, then signs it into the output directory.
  base::Status Build(const BuildRequest& request) const;

 private:
  const command_line_tools::CommandLineTools& clts_;
};

// "debug" and "release" as they are; another mode is "debug" for HAP packages and "release" for apps.
std::string normalizeBuildMode(const std::string& packageFormat, const std::string& buildMode);
// The base name of the working directory, which names the product's app package.
base::Result<std::string> getProductName();
// assembleHap or assembleApp with the product, the mode and --no-daemon, and the unsigned package path.
AssembleArgs prepareAssembleArgs(const std::string& packageFormat, const std::string& mode,
                                 const std::string& productName);
// <outputDir>/<game id>_<time>_<mode>.hap (".app" for other formats), the time as 2026-10-30_11-34-01.
std::string getOutputFilePath(const std::string& outputDir, const std::string& gameId, const std::string& mode,
                              const std::string& packageFormat, const std::string& time);
// The 23 arguments of the signing tool's sign-app for one package.
std::vector<std::string> prepareSignArgs(const BuildRequest& request, const std::string& inFile,
                                         const std::string& outFile);

}  // namespace velto::harmonyos::builder
