// The Android processor: the operations behind the `velto android` commands.
#pragma once

#include <string>
#include <vector>

#include "base/error.hpp"
#include "core/android/packer/packer.hpp"
#include "core/android/provider/data_provider.hpp"
#include "core/processer.hpp"

namespace velto::android {

// Runs the Android operations with one build server client made from the profile.
class AndroidProcesser : public core::PlatformProcesser {
 public:
  using PlatformProcesser::PlatformProcesser;

  // Fills <dataDir>/android from the build server for the named distros (all when none are named).
  base::Status Init(const std::string& dataDir, const std::vector<std::string>& distros) const;

  // Sets up the project in the working directory for one distro.
  base::Status Setup(const std::string& distro, const std::string& dataDir) const;
  // Sets up and builds each distro (all when none are named), collecting the APKs.
  base::Status Build(const std::vector<std::string>& distros, const std::string& dataDir, bool debug,
                     const std::vector<std::string>& gradleOptions) const;
  // The packer's request for one distro record.
  packer::PackRequest NewPackRequest(const std::string& dataDir, const provider::Distro& distro,
                                     const provider::SigningKey& signingKey) const;

  // Prints the game's Android distros sorted by name, with the description in parentheses when there is one.
  base::Status ListDistros() const;

 private:
  // Chooses the build data (the given folder, or a temporary one filled from the server), then packs and
  // optionally builds each distro.
  base::Status _setup(const std::vector<std::string>& distros, const std::string& dataDir, bool buildApk, bool debug,
                      const std::vector<std::string>& gradleOptions) const;
};

// Adds each push vendor's upush variant after the vendor's domain, drops "upush" when one was added, and sorts.
std::vector<std::string> replaceUPush(const std::vector<std::string>& domains);

// Makes a processor with its client made from the profile.
inline base::Result<AndroidProcesser> New(const config::Config& cfg) {
  return core::NewProcesser<AndroidProcesser>(cfg);
}

}  // namespace velto::android
