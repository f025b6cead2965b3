/*
 * Reads, selects and writes the profiles of velto.yaml. findConfigFile picks the bytes to read
 * from $VELTO_CONFIG_FILE, then $VELTO_HOME/velto.yaml, then ./velto.yaml, then the write target.
 * parseProfiles turns them into a list in file order with duplicate names merged, and loadAll
 * rejects a file with no profiles. Load picks one profile by name, by $VELTO_PROFILE or as the
 * first entry. Save merges one profile into what loadAll returns, encodes all of them sorted by
 * name and writes them atomically to getYamlTargetPath.
 */
#include "core/config/config.hpp"

#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include <yaml-cpp/yaml.h>

#include "base/file.hpp"
#include "base/text.hpp"
#include "base/url.hpp"
#include "core/utils/file_util.hpp"

namespace velto::config {

using base::Error;
using base::Result;

namespace {

// Load returns this in place of a NotExist failure; Save instead treats NotExist as having no
// profiles yet.
constexpr const char* kNoConfigMessage =
    "the velto.yaml does not exist. Please use command: velto configure --game-id <value> --build-key <value> "
    "--profile "
    "<value>";
// loadAll fails with this text for a file without profiles, and Save detects that case by
// comparing the message with it, so both must keep using this constant.
constexpr const char* kEmptyConfigMessage = "invalid velto.yaml, Please use command: velto configure";

// An unset variable and one set to empty both give empty, and every caller treats empty as not
// set.
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// The path velto.yaml is written to: $VELTO_CONFIG_FILE, else the home directory's velto.yaml.
Result<std::string> getYamlTargetPath() {
  // The target is never checked for existence; a set VELTO_CONFIG_FILE is used exactly as given.
  if (std::string file = env("VELTO_CONFIG_FILE"); !file.empty()) {
    base::printf("load config from VELTO_CONFIG_FILE, filepath = %s\n", file);
    return file;
  }
  auto dir = GetVeltoDir();
  if (!dir) return base::fail(dir.error());
  return *dir + "/velto.yaml";
}

// The bytes of the profiles file to read, following the search order of the locations.
Result<std::string> findConfigFile() {
  // When VELTO_CONFIG_FILE is set it is the only file tried, and its read error is returned with
  // no fallback.
  if (std::string file = env("VELTO_CONFIG_FILE"); !file.empty()) {
    base::printf("load config from VELTO_CONFIG_FILE, filepath = %s\n", file);
    return base::readFile(file);
  }
  if (std::string home = env("VELTO_HOME"); !home.empty()) {
    std::string path = base::joinPath(home, "velto.yaml");
    base::printf("load config from default VELTO_HOME, filepath = %s\n", path);
    // Any failed read here, missing file or otherwise, falls through to the working directory.
    if (auto bytes = base::readFile(path)) return bytes;
  }
  // velto.yaml in the working directory is read before ~/.velto, but Save never writes to it.
  if (auto bytes = base::readFile("velto.yaml")) return bytes;
  // Last comes the file Save writes; with VELTO_HOME set this is the same file tried above, and
  // its error, such as NotExist, is what callers see.
  auto target = getYamlTargetPath();
  if (!target) return base::fail(target.error());
  return base::readFile(*target);
}

// The profiles in file order.
using ProfileList = std::vector<std::pair<std::string, VeltoOption>>;

// yaml-cpp exceptions thrown while loading or converting, such as bad syntax or a key that is not
// text, are caught below and returned with a yaml: prefix.
Result<ProfileList> parseProfiles(const std::string& text) {
  ProfileList profiles;
  try {
    YAML::Node root = YAML::Load(text);
    // Empty text loads as a null node and gives no profiles, which loadAll turns into
    // kEmptyConfigMessage.
    if (root.IsNull()) return profiles;
    if (!root.IsMap())
      return base::fail(base::errorf("yaml: cannot read velto.yaml: the top level is not a mapping of profiles"));
    for (const auto& entry : root) {
      std::string name = entry.first.as<std::string>();
      const YAML::Node& body = entry.second;
      VeltoOption option;
      // A profile written as `name:` with no body keeps all four fields empty.
      if (!body.IsNull()) {
        if (!body.IsMap())
          return base::fail(base::errorf("yaml: line %d: profile %q is not a mapping", body.Mark().line + 1, name));
        // A missing or null key leaves the field empty; a list or map value fails, with Mark's
        // zero-based line shifted to count from 1.
        auto read = [&](const char* key, std::string& out) -> base::Status {
          const YAML::Node value = body[key];
          if (!value || value.IsNull()) return {};
          if (!value.IsScalar())
            return base::fail(
                base::errorf("yaml: line %d: %s of profile %q is not a text", value.Mark().line + 1, key, name));
          out = value.as<std::string>();
          return {};
        };
        // Keys other than these four are ignored.
        for (auto [key, field] :
             {std::pair{"game-id", &option.GameId}, std::pair{"build-key", &option.BuildKey},
              std::pair{"endpoint", &option.Endpoint}, std::pair{"sdk-release-url", &option.SdkReleaseUrl}}) {
          VELTO_TRY(read(key, *field));
        }
      }
      // A later entry with the same name replaces an earlier one.
      bool replaced = false;
      // Replacing in place keeps file order: for a, b, a the list is a, b, with a holding the last
      // body.
      for (auto& [existing, value] : profiles) {
        if (existing == name) {
          value = option;
          replaced = true;
        }
      }
      if (!replaced) profiles.emplace_back(name, option);
    }
  } catch (const YAML::Exception& e) {
    return base::fail(base::errorf("yaml: %s", std::string(e.what())));
  }
  return profiles;
}

// Reads and parses the profiles file; a file without profiles is an error.
Result<ProfileList> loadAll() {
  auto bytes = findConfigFile();
  if (!bytes) return base::fail(bytes.error());
  auto profiles = parseProfiles(*bytes);
  if (!profiles) return profiles;
  // This fixed message lets Save tell an empty file from other failures.
  if (profiles->empty()) return base::fail(kEmptyConfigMessage);
  return profiles;
}

Config toConfig(const VeltoOption& o) { return Config{o.GameId, o.BuildKey, o.Endpoint, o.SdkReleaseUrl}; }

}  // namespace

// Neither directory is checked for existence; Save creates it before writing.
Result<std::string> GetVeltoDir() {
  if (std::string home = env("VELTO_HOME"); !home.empty()) {
    base::printf("load config from VELTO_HOME, filepath = %s\n", home);
    return home;
  }
  std::string userHome = env("HOME");
  if (userHome.empty()) return base::fail("$HOME is not defined");
  return userHome + "/.velto";
}

Result<Config> Load(const std::string& profile) {
  // An explicit profile wins over VELTO_PROFILE; when both are empty the file's first profile is
  // used below.
  std::string name = profile.empty() ? env("VELTO_PROFILE") : profile;
  auto profiles = loadAll();
  if (!profiles) {
    // Only a NotExist from the last search step becomes the configure hint; any other failure
    // passes through unchanged.
    if (profiles.error().is(base::ErrorKind::NotExist)) return base::fail(kNoConfigMessage);
    return base::fail(profiles.error());
  }
  // Without a name the first profile of the file is the default. When there were others to pick from, say which
  // one is used: a profile added later by name can come first and silently take over.
  if (name.empty()) {
    // loadAll fails on an empty list, so front always has a profile here.
    const auto& [first, option] = profiles->front();
    if (profiles->size() > 1) {
      auto url = base::parseURL(option.Endpoint);
      // An endpoint that does not parse or has no host is shown whole; a URL shows only its host.
      std::string host = url && !url->host.empty() ? url->host : option.Endpoint;
      // Flushing stdout first keeps earlier buffered output ahead of this stderr notice.
      std::fflush(stdout);
      base::fprintf(stderr,
                    "using profile %s (game ID %s, endpoint host %s), the first of %d profiles in velto.yaml; "
                    "choose one with --profile or VELTO_PROFILE\n",
                    first, option.GameId, host, static_cast<int>(profiles->size()));
    }
    return toConfig(option);
  }
  // Names match exactly, case included.
  for (const auto& [n, option] : *profiles) {
    if (n == name) return toConfig(option);
  }
  std::string message = base::sprintf("invalid profile = %s, Please check velto.yaml", name);
  std::vector<std::string> names;
  for (const auto& [n, _] : *profiles) names.push_back(n);
  // The suggestion is added only when closestMatch returns a name from the file.
  if (auto near = base::closestMatch(name, names)) message += " (did you mean " + *near + "?)";
  return base::fail(message);
}

// std::map iterates by name, so the output is sorted by name rather than in the file's order.
std::string encodeProfiles(const std::map<std::string, VeltoOption>& profiles) {
  YAML::Emitter out;
  out.SetIndent(2);
  out << YAML::BeginMap;
  for (const auto& [name, o] : profiles) {
    out << YAML::Key << name << YAML::Value << YAML::BeginMap;
    out << YAML::Key << "game-id" << YAML::Value << o.GameId;
    out << YAML::Key << "build-key" << YAML::Value << o.BuildKey;
    out << YAML::Key << "endpoint" << YAML::Value << o.Endpoint;
    out << YAML::Key << "sdk-release-url" << YAML::Value << o.SdkReleaseUrl;
    out << YAML::EndMap;
  }
  out << YAML::EndMap;
  std::string text = out.c_str();
  // An empty map is written as {}, which parseProfiles reads back as a map with no profiles.
  if (profiles.empty()) text = "{}";
  return text + "\n";
}

Result<std::string> Save(const std::string& profile, const std::string& gameId, const std::string& buildKey,
                         const std::string& endpoint, const std::string& sdkReleaseUrl) {
  std::map<std::string, VeltoOption> profiles;
  auto existing = loadAll();
  // A missing file or one without profiles starts from nothing; any other error, parse errors
  // included, stops Save before anything is written.
  if (existing) {
    // Copying into the map sorts by name, so the first profile, and with it Load's default, can
    // change on save.
    for (auto& [name, option] : *existing) profiles[name] = option;
  } else if (!existing.error().is(base::ErrorKind::NotExist) && existing.error().message() != kEmptyConfigMessage) {
    return base::fail(existing.error());
  }
  // Replaces any profile of that name entirely, including fields passed as empty.
  profiles[profile] = VeltoOption{gameId, buildKey, endpoint, sdkReleaseUrl};
  std::string text = encodeProfiles(profiles);

  auto home = GetVeltoDir();
  if (!home) return base::fail(home.error());
  // The velto directory is created even when VELTO_CONFIG_FILE points somewhere else.
  VELTO_TRY(base::makeDirs(*home, utils::kDirMode));
  auto target = getYamlTargetPath();
  if (!target) return base::fail(target.error());
  // The file holds build keys: readable by its owner only.
  VELTO_TRY(base::writeFileAtomic(*target, text, utils::kSecretFileMode));
  return *target;
}

}  // namespace velto::config
