// Profiles: finding, reading and writing velto.yaml.
#pragma once

#include <map>
#include <string>

#include "base/error.hpp"

namespace velto::config {

// One profile as stored in velto.yaml.
struct VeltoOption {
  std::string GameId;         // game-id
  std::string BuildKey;       // build-key
  std::string Endpoint;       // endpoint
  std::string SdkReleaseUrl;  // sdk-release-url
};

// The loaded profile handed to the rest of the program.
struct Config {
  std::string GameId;
  std::string BuildKey;
  std::string Endpoint;
  std::string SdkReleaseUrl;
};

// The tool's home directory: $VELTO_HOME (announced on standard output), else ~/.velto.
base::Result<std::string> GetVeltoDir();

// Returns the Config of the named profile; an empty name means $VELTO_PROFILE, then the file's first profile.
base::Result<Config> Load(const std::string& profile);

// Creates or replaces one profile and writes all profiles back; returns the path written.
base::Result<std::string> Save(const std::string& profile, const std::string& gameId, const std::string& buildKey,
                               const std::string& endpoint, const std::string& sdkReleaseUrl);

// Encodes profiles as velto.yaml text: ordered by name, all four keys in order, two-space indent.
std::string encodeProfiles(const std::map<std::string, VeltoOption>& profiles);

}  // namespace velto::config
