// The games of a data file and the four build-server operations under /v1/build/.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <httplib.h>

#include "answer.hpp"

namespace velto::devserver {

// The platforms a distro, a distro list or a signing key can belong to.
inline constexpr std::string_view kPlatforms[] = {"android", "ios", "harmonyos", "webgl", "windows"};

// A signing key served for one platform and, when `type` is not empty, for that key type only.
struct SigningKeyEntry {
  std::string platform;
  std::string type;
  Json signingKey;
};

// One game: its credentials and everything the build API serves for it.
struct Game {
  std::string id;
  std::string buildKey;
  // Distro objects per platform in file order, as served (without their "parameters").
  std::map<std::string, std::vector<Json>, std::less<>> distros;
  // Parameters per distro name; distro names are unique within a game.
  std::map<std::string, Json, std::less<>> parameters;
  std::vector<Json> msaCerts;
  std::vector<SigningKeyEntry> signingKeys;
};

// The content of a data file.
struct Data {
  std::vector<Game> games;
  Json faults = Json::array();  // checked and taken over by the fault list
};

// Replaces "${SERVER}" in every string of `value`, keys included, by `serverUrl`.
void substituteServer(Json& value, std::string_view serverUrl);

// Reads and checks a data file; "${SERVER}" in its strings becomes `serverUrl`.
Result<Data> loadData(const std::filesystem::path& file, std::string_view serverUrl);

// The answer to a request under /v1/build/: Basic authentication first, then the operation.
Answer answerBuildRequest(const Data& data, const httplib::Request& req);

}  // namespace velto::devserver
