// The HarmonyOS processor: the operations behind the `velto harmonyos` commands.
#pragma once

#include <string>
#include <vector>

#include "base/error.hpp"
#include "core/processer.hpp"

namespace velto::harmonyos {

// What `harmonyos build` builds: one distro, signed with the developer's PKCS#12 keystore.
struct BuildOptions {
  std::string Distro;
  std::string P12File;
  std::string P12Pass;
  std::string PackageFormat;   // "app" or "hap"
  std::string BuildMode;       // "debug" or "release"
  std::string SigningKeyType;  // "debug", "release" or "internal_testing"
  std::vector<std::string> HvigorwOptions;
  std::string DataDir;  // empty: a temporary folder filled from the build server
};

// Runs the HarmonyOS operations with one build server client made from the profile.
class HarmonyOSProcesser : public core::PlatformProcesser {
 public:
  using PlatformProcesser::PlatformProcesser;

  // Fills <dataDir>/harmonyos from the build server for the named distros (all when none are named).
  base::Status Init(const std::string& dataDir, const std::vector<std::string>& distros) const;

  // Sets up the project in the working directory for one distro with the signing files of one key type.
  base::Status Setup(const std::string& distro, const std::string& dataDir, const std::string& signingKeyType) const;
  // Sets up the project for the distro, then builds and signs its package into velto-build/.
  base::Status Build(const BuildOptions& options) const;

 private:
  base::Status _setup(const std::vector<std::string>& distros, const std::string& dataDir,
                      const std::string& signingKeyType) const;
  base::Status _build(const std::vector<std::string>& distros, const BuildOptions& options) const;
};

// Makes a processor with its client made from the profile.
inline base::Result<HarmonyOSProcesser> New(const config::Config& cfg) {
  return core::NewProcesser<HarmonyOSProcesser>(cfg);
}

}  // namespace velto::harmonyos
