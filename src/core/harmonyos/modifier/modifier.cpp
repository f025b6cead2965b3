/*
 * Edits the HarmonyOS project in the working directory so that it builds with the SDK for one
 * distro. Run calls the step methods in a fixed order; most of them read one project file (JSON5
 * or .ohpmrc), change only the keys they own and write it back, and the first failing step ends
 * the run. After the file edits it runs `ohpm install` and then adds the domain permissions. Every
 * step reads the same request (Options) and the same tool set (clts_). ValidateRequest is meant to
 * run before Modify, so that missing values fail before any file is touched.
 */
#include "core/harmonyos/modifier/modifier.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>

#include <re2/re2.h>

#include "base/file.hpp"
#include "base/text.hpp"
#include "base/version.hpp"
#include "core/harmonyos/modifier/project_json.hpp"
#include "core/settings.hpp"
#include "core/utils/file_util.hpp"

namespace velto::harmonyos::modifier {

using base::Json;
using base::Result;
using base::Status;

namespace {

// The SDK packages that only some domains bring, and the domain of each.
struct DomainPackage {
  const char* domain;
  const char* package;
};
// Each package is written into velto-dep.json5 when the distro has its domain and erased from it
// when it does not, so dropping a domain removes its package on the next run.
constexpr DomainPackage kDomainPackages[] = {
    {"solar_engine", "@ostrel-sdk/solar-engine"},
    {"appconvert", "@ostrel-sdk/appconvert"},
    {"weixin", "@ostrel-sdk/weixin"},
    {"weibo", "@ostrel-sdk/weibo"},
    {"douyin_open", "@ostrel-sdk/douyin-open"},
    {"qq", "@ostrel-sdk/qq"},
};
// These packages are declared for every distro, whatever its domains.
constexpr const char* kCorePackages[] = {"@ostrel-sdk/core", "@ostrel-sdk/huawei-harmonyos"};
// The package the project modules depend on; the root project resolves it through velto-dep.json5.
constexpr const char* kUmbrellaPackage = "@ostrel-sdk/velto";

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Removes the first occurrence of `part`; false when there is none.
bool eraseFirst(std::string& text, std::string_view part) {
  // Only the first match goes; callers that must remove all of them call this in a loop until it
  // returns false.
  size_t at = text.find(part);
  if (at == std::string::npos) return false;
  text.erase(at, part.size());
  return true;
}

// The repository URL without its scheme, ending in "/": how .ohpmrc names it in the auth line.
std::string authPrefixOf(const std::string& repository) {
  std::string rest = repository;
  if (size_t scheme = rest.find("://"); scheme != std::string::npos) rest = rest.substr(scheme + 3);
  if (!rest.ends_with('/')) rest += '/';
  return "//" + rest + ":_read_auth=";
}

// The stat of a path: nullopt when nothing is there, an error when it cannot be inspected.
Result<std::optional<struct stat>> statPath(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return std::optional<struct stat>(st);
  // Only ENOENT counts as absent. Other errors, such as a denied permission or a path component
  // that is not a directory, become failures.
  if (errno == ENOENT) return std::optional<struct stat>();
  return base::fail(base::sysError("stat", path, errno));
}

// A compatibleSdkVersion as (API level, version): "5.1.0(18)" or an API level alone (18 or "18").
std::optional<std::pair<long, base::VersionNumber>> sdkVersionOf(const Json& value) {
  // Compiled once per process; it matches a dotted version followed by the API level in
  // parentheses.
  static const RE2 full(R"((\d+(?:\.\d+)*)\((\d+)\))");
  long api = 0;
  std::string version;
  // A bare integer has no version segments, so it is compared on the API level alone.
  if (value.is_number_integer()) return std::pair{value.get<long>(), base::VersionNumber{}};
  if (!value.is_string()) return std::nullopt;
  const std::string& text = value.get_ref<const std::string&>();
  // For example "5.1.0(18)" gives version "5.1.0" and api 18. A version that parseVersion rejects
  // makes the whole value uncomparable.
  if (RE2::FullMatch(text, full, &version, &api)) {
    auto parsed = base::parseVersion(version);
    if (!parsed) return std::nullopt;
    return std::pair{api, *parsed};
  }
  // "18" gives api 18 with no version. A string such as "5.1.0" without an API level matches
  // neither pattern and is uncomparable.
  if (RE2::FullMatch(text, R"(\d+)", &api)) return std::pair{api, base::VersionNumber{}};
  return std::nullopt;
}

// True when a product's compatibleSdkVersion is below 5.1.0(18) or is not one that can be compared.
bool belowCompatibleSdkVersion(const Json& product) {
  auto it = product.find("compatibleSdkVersion");
  // A product without the key counts as below, so the key gets added.
  if (it == product.end()) return true;
  auto current = sdkVersionOf(*it);
  // The constant "5.1.0(18)" always parses, so minimum is dereferenced without a check.
  auto minimum = sdkVersionOf(Json(kCompatibleSdkVersion));
  if (!current) return true;
  // The API level decides first: "6.0.0(20)" is kept (20 > 18) and "4.0.0(17)" is raised.
  if (current->first != minimum->first) return current->first < minimum->first;
  // With the same level, a value that has no version, such as 18 or "18", counts as not below.
  // "5.0.5(18)" is below 5.1.0, so it is replaced.
  return !current->second.segments.empty() && base::compareVersions(current->second, minimum->second) < 0;
}

// Reads and decodes a JSON5 file; the step's own words start the two failures ("<readFailure>: <cause>").
Result<Json> readObjectFile(const std::string& path, const char* readFailure, const char* parseFailure) {
  auto text = base::readFile(path);
  if (!text) return base::fail(base::errorf("%s: %w", readFailure, text.error()));
  // On failure the messages read "<readFailure>: <cause>" or "<parseFailure>: <cause>", with the
  // cause wrapped by %w.
  auto value = decodeObject(*text);
  if (!value) return base::fail(base::errorf("%s: %w", parseFailure, value.error()));
  return value;
}

}  // namespace

// clts_ holds a reference to the tools, so the modifier must not outlive them.
HarmonyOSModifier::HarmonyOSModifier(const ModifyRequest& request, const command_line_tools::CommandLineTools& clts)
    : Distro(request.DistroName),
      DistroDir(base::joinPath(request.DataDir, request.DistroName)),
      Options(request),
      clts_(clts) {}

HarmonyOSModifier NewHarmonyOSModifier(const ModifyRequest& request, const command_line_tools::CommandLineTools& clts) {
  return HarmonyOSModifier(request, clts);
}

// The modifier is a temporary that lives only for this one run.
Status Modify(const ModifyRequest& request, const command_line_tools::CommandLineTools& clts) {
  return NewHarmonyOSModifier(request, clts).Run();
}

Status ValidateRequest(const ModifyRequest& request) {
  // A bundle ID made only of whitespace is rejected as well.
  if (base::trimAsciiSpace(request.BundleId).empty())
    return base::fail(base::errorf("the bundle ID of distro %s is empty", request.DistroName));
  // Each accessor returns a Result that is discarded here; only its failure matters, and the first
  // failure is returned.
  VELTO_TRY(ohpmAccessToken(request));
  VELTO_TRY(sdkPackageVersion(request));
  VELTO_TRY(huaweiIds(request));
  VELTO_TRY(universalLink(request));
  VELTO_TRY(customScheme(request));
  // The QQ app ID is required only when "qq" is among the domains.
  if (std::find(request.Domains.begin(), request.Domains.end(), "qq") != request.Domains.end()) {
    VELTO_TRY(qqAppId(request));
  }
  return {};
}

std::string HarmonyOSModifier::parameter(const std::string& name) const {
  auto it = Options.Parameters.find(name);
  // An absent parameter and an empty one both come back as "".
  return it == Options.Parameters.end() ? "" : it->second;
}

bool HarmonyOSModifier::hasDomain(const std::string& domain) const {
  return std::find(Options.Domains.begin(), Options.Domains.end(), domain) != Options.Domains.end();
}

Status HarmonyOSModifier::Run() const {
  // The list sets the order. The .ohpmrc and dependency files are written before `ohpm install`
  // runs, because install reads them.
  const std::vector<Status (HarmonyOSModifier::*)() const> steps = {
      &HarmonyOSModifier::downloadIconFile,         &HarmonyOSModifier::setEntryModule,
      &HarmonyOSModifier::setNetworkSecurityConfig, &HarmonyOSModifier::setCompatibleSdkVersion,
      &HarmonyOSModifier::setEntryNativeOptions,    &HarmonyOSModifier::setBundleId,
      &HarmonyOSModifier::setOhpmConfigFile,        &HarmonyOSModifier::setVeltoSDKDependencyFile,
      &HarmonyOSModifier::addVeltoDependencies,
  };
  for (auto step : steps) {
    VELTO_TRY((this->*step)());
  }
  // Flushes buffered step output so that it appears before the output of the ohpm child process.
  std::fflush(stdout);
  VELTO_TRY(clts_.ohpm.Run({"install"}));
  return appendPermissionsForDomains();
}

Status HarmonyOSModifier::downloadIconFile() const {
  // A distro without an icon is not an error; the step only prints and succeeds.
  if (Options.Icon.empty()) {
    std::fputs("skip generated icon\n", stdout);
    return {};
  }
  // Three outcomes: the stat fails (error), the path is absent (error), or the path is not a
  // directory (error). Only an existing directory goes on to the copy.
  auto media = statPath(kMediaDir);
  if (!media) return base::fail(media.error());
  if (!*media) return base::fail(base::errorf("target directory %s does not exist", kMediaDir));
  if (!S_ISDIR((*media)->st_mode))
    return base::fail(base::errorf("target path %s exists but is not a directory", kMediaDir));
  return utils::CopyFile(base::joinPath(DistroDir, Options.Icon), base::joinPath(kMediaDir, "game_icon.png"));
}

Status HarmonyOSModifier::setNetworkSecurityConfig() const {
  // When the file is absent, an empty object starts a new file.
  Json config = Json::object();
  if (base::pathExists(kNetworkConfigFile)) {
    auto text = base::readFile(kNetworkConfigFile);
    if (!text) return base::fail(base::errorf("failed to read %s: %w", kNetworkConfigFile, text.error()));
    auto decoded = decodeObject(*text);
    if (!decoded) return base::fail(base::errorf("failed to parse %s: %w", kNetworkConfigFile, decoded.error()));
    config = std::move(*decoded);
  }
  // operator[] creates missing keys. A value that is present but not an object is replaced, and
  // its contents are lost.
  Json& security = config["network-security-config"];
  if (!security.is_object()) security = Json::object();
  Json& baseConfig = security["base-config"];
  if (!baseConfig.is_object()) baseConfig = Json::object();
  baseConfig["cleartextTrafficPermitted"] = true;
  // The parent directories are created in case the file did not exist.
  if (auto s = base::makeDirs(base::parentDir(kNetworkConfigFile), utils::kDirMode); !s)
    return base::fail(base::errorf("failed to write %s: %w", kNetworkConfigFile, s.error()));
  if (auto s = writeProjectFile(kNetworkConfigFile, encodeProjectJson(config, "  ")); !s)
    return base::fail(base::errorf("failed to write %s: %w", kNetworkConfigFile, s.error()));
  std::puts("setNetworkSecurityConfig: configured base-config.cleartextTrafficPermitted=true in network_config.json");
  return {};
}

Status HarmonyOSModifier::setCompatibleSdkVersion() const {
  auto profile = readObjectFile(kBuildProfileFile, "read file error", "json5 unmarshal error");
  if (!profile) return base::fail(profile.error());
  Json& app = (*profile)["app"];
  if (!app.is_object()) return base::fail("invalid or missing 'app' section");
  auto products = app.find("products");
  if (products == app.end() || !products->is_array()) return base::fail("invalid or missing 'products' array");
  // Entries that are not objects are left untouched.
  for (Json& product : *products) {
    if (!product.is_object()) continue;
    // The SDK needs 5.1.0(18); a project that already targets a later SDK keeps its version.
    if (belowCompatibleSdkVersion(product)) product["compatibleSdkVersion"] = kCompatibleSdkVersion;
    // A buildOption or strictMode that exists but is not an object stops the edits for that
    // product. Its compatibleSdkVersion has already been raised by then.
    if (!product.contains("buildOption")) product["buildOption"] = Json::object();
    Json& buildOption = product["buildOption"];
    if (!buildOption.is_object()) continue;
    if (!buildOption.contains("strictMode")) buildOption["strictMode"] = Json::object();
    Json& strictMode = buildOption["strictMode"];
    if (!strictMode.is_object()) continue;
    // Any value other than true, including a string such as "true", is overwritten.
    if (strictMode["useNormalizedOHMUrl"] != true) strictMode["useNormalizedOHMUrl"] = true;
  }
  // This file is written with four-space indentation; the other project files in this file use two
  // spaces.
  if (auto s = writeProjectFile(kBuildProfileFile, encodeProjectJson(*profile, "    ")); !s)
    return base::fail(base::errorf("write file error: %w", s.error()));
  return {};
}

Status HarmonyOSModifier::setEntryNativeOptions() const {
  // Without the CMake file the entry has no native part, so nothing changes and the step succeeds.
  if (!base::pathExists(kEntryCMakeLists)) {
    std::puts("setEntryNativeOptions: entry/src/main/cpp/CMakeLists.txt not found, skipping HTTPDNS native config");
    return {};
  }
  auto profile = readObjectFile(kEntryBuildProfileFile, "read file error", "json5 unmarshal error");
  if (!profile) return base::fail(profile.error());
  if (!profile->contains("buildOption")) (*profile)["buildOption"] = Json::object();
  Json& buildOption = (*profile)["buildOption"];
  if (!buildOption.is_object()) return base::fail("invalid 'buildOption' section in entry/build-profile.json5");
  // The path is what the bridge needs; ABI filters, arguments and flags the project set stay.
  Json& native = buildOption["externalNativeOptions"];
  if (!native.is_object()) native = Json::object();
  native["path"] = "./src/main/cpp/CMakeLists.txt";
  // Empty arguments and cppFlags are added only when the keys are missing.
  if (!native.contains("arguments")) native["arguments"] = "";
  if (!native.contains("cppFlags")) native["cppFlags"] = "";
  if (auto s = writeProjectFile(kEntryBuildProfileFile, encodeProjectJson(*profile, "  ")); !s)
    return base::fail(base::errorf("write file error: %w", s.error()));
  std::puts("setEntryNativeOptions: configured externalNativeOptions in entry/build-profile.json5 for HTTPDNS bridge");
  return {};
}

Status HarmonyOSModifier::setBundleId() const {
  auto text = base::readFile(kAppFile);
  if (!text) return base::fail(base::errorf("failed to read %s: %w", kAppFile, text.error()));
  auto document = decodeObject(*text);
  if (!document) return base::fail(base::errorf("json5 unmarshal error: %w", document.error()));
  // A missing "app" becomes null through operator[] and fails the check below.
  Json& app = (*document)["app"];
  if (!app.is_object()) return base::fail("'app' section not found or not a map");
  app["bundleName"] = Options.BundleId;
  if (auto s = writeProjectFile(kAppFile, encodeProjectJson(*document, "  ")); !s)
    return base::fail(base::errorf("failed to write %s: %w", kAppFile, s.error()));
  return {};
}

// Example with S, P and D (D the ByteDance repository): without "appconvert", "registry=S,P,D"
// becomes "registry=S,P". With it, "registry=S,P" becomes "registry=S,P,D", and a line that
// already contains D is kept as it is.
std::string setAppconvert(const std::vector<std::string>& domains, const std::string& registryLine) {
  std::string bytedance = settings::HarmonyOSOhpmRepositories().Bytedance;
  std::string line = registryLine;
  if (std::find(domains.begin(), domains.end(), "appconvert") == domains.end()) {
    // The ",D" form is removed first so that no comma is left behind. The bare loop then catches D
    // when it directly follows "registry=".
    while (eraseFirst(line, "," + bytedance)) {
    }
    while (eraseFirst(line, bytedance)) {
    }
    return line;
  }
  if (!contains(line, bytedance)) line += "," + bytedance;
  return line;
}

Status HarmonyOSModifier::setOhpmConfigFile() const {
  auto token = ohpmAccessToken(Options);
  if (!token) return base::fail(token.error());
  const settings::OhpmRepositories repositories = settings::HarmonyOSOhpmRepositories();
  const std::string authPrefix = authPrefixOf(repositories.Sdk);
  const std::string authLine = authPrefix + *token;
  // The SDK repository comes before the public one.
  const std::string defaultRegistry = "registry=" + repositories.Sdk + "," + repositories.Public;
  // The file holds the repository's read token: it is for the owner only.
  auto write = [](const std::string& content) -> Status {
    if (auto s = base::rewriteFile(kOhpmrcFile, content, utils::kSecretFileMode, base::ExistingMode::Replace); !s)
      return base::fail(base::errorf("failed to write %s: %w", kOhpmrcFile, s.error()));
    return {};
  };

  auto existing = statPath(kOhpmrcFile);
  if (!existing) return base::fail(base::errorf("failed to stat .ohpmrc: %w", existing.error()));
  // A new file holds the registry line and the auth line, each ending in a newline.
  if (!*existing) return write(setAppconvert(Options.Domains, defaultRegistry) + "\n" + authLine + "\n");
  auto text = base::readFile(kOhpmrcFile);
  if (!text) return base::fail(base::errorf("failed to read .ohpmrc: %w", text.error()));

  std::vector<std::string> lines;
  // The split keeps a final empty element when the text ends in "\n": "a\n" gives ["a", ""], so
  // joining again restores the trailing newline. A "\r" stays inside the line.
  for (size_t start = 0;;) {
    size_t end = text->find('\n', start);
    lines.push_back(text->substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  bool changed = false;

  // Only the first registry line is edited; leading whitespace is allowed when matching.
  auto registry = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
    return base::trimAsciiSpace(line).starts_with("registry=");
  });
  if (registry == lines.end()) {
    lines.push_back(setAppconvert(Options.Domains, defaultRegistry));
    changed = true;
  } else {
    std::string line = *registry;
    // The SDK repository is appended when missing, and the rebuilt line loses its surrounding
    // whitespace.
    if (!contains(line, repositories.Sdk)) line = std::string(base::trimAsciiSpace(line)) + "," + repositories.Sdk;
    if (!hasDomain("appconvert")) {
      // Unlike setAppconvert, only one occurrence is removed here, with its preceding comma when
      // there is one.
      if (!eraseFirst(line, "," + repositories.Bytedance)) eraseFirst(line, repositories.Bytedance);
    } else if (!contains(line, repositories.Bytedance)) {
      line = std::string(base::trimAsciiSpace(line)) + "," + repositories.Bytedance;
    }
    // The line counts as changed only if its text actually differs.
    if (line != *registry) {
      *registry = line;
      changed = true;
    }
  }

  // The auth line is matched by its prefix, so a new token replaces the old line instead of adding
  // a second one.
  auto auth = std::find_if(lines.begin(), lines.end(),
                           [&](const std::string& line) { return base::trimAsciiSpace(line).starts_with(authPrefix); });
  if (auth == lines.end()) {
    lines.push_back(authLine);
    changed = true;
  } else if (base::trimAsciiSpace(*auth) != authLine) {
    *auth = authLine;
    changed = true;
  }
  // When nothing changed, the file is not rewritten and its mode is left as it is.
  if (!changed) return {};
  std::string content;
  for (size_t i = 0; i < lines.size(); ++i) content += (i ? "\n" : "") + lines[i];
  return write(content);
}

Status HarmonyOSModifier::setVeltoSDKDependencyFile() const {
  auto existing = statPath(kDependencyFile);
  if (!existing) return base::fail(base::errorf("error checking if %s exists: %w", kDependencyFile, existing.error()));
  // A missing file is created as "{}" and then read back along the same path as an existing one.
  if (!*existing) {
    if (auto s = writeProjectFile(kDependencyFile, "{}"); !s)
      return base::fail(base::errorf("failed to create %s: %w", kDependencyFile, s.error()));
  }
  auto text = base::readFile(kDependencyFile);
  if (!text) return base::fail(base::errorf("failed to read %s: %w", kDependencyFile, text.error()));
  auto document = decodeObject(*text);
  // Every member is an object of versions; null reads as an empty one.
  if (document) {
    for (auto& [name, member] : document->items()) {
      if (member.is_null()) member = Json::object();
      bool versions = member.is_object() && std::all_of(member.begin(), member.end(),
                                                        [](const Json& v) { return v.is_string() || v.is_null(); });
      if (!versions) {
        // The failure is stored into document so that it leaves through the single parse-error
        // return below.
        document = base::fail(base::errorf("member %q is not an object of version strings", name));
        break;
      }
    }
  }
  if (!document) return base::fail(base::errorf("failed to parse %s: %w", kDependencyFile, document.error()));
  // Missing sections are added as empty objects; existing ones keep their entries.
  for (const char* member : {"dependencies", "devDependencies", "dynamicDependencies"}) {
    if (!document->contains(member)) (*document)[member] = Json::object();
  }
  // Absent, this version is "", and that empty string is written for every package.
  std::string version = parameter("sdk_harmonyos_version_huawei");
  Json& dependencies = (*document)["dependencies"];
  for (const char* package : kCorePackages) dependencies[package] = version;
  for (const auto& [domain, package] : kDomainPackages) {
    if (hasDomain(domain))
      dependencies[package] = version;
    else
      dependencies.erase(package);
  }
  if (auto s = writeProjectFile(kDependencyFile, encodeProjectJson(*document, "")); !s)
    return base::fail(base::errorf("failed to write %s: %w", kDependencyFile, s.error()));
  return {};
}

Status HarmonyOSModifier::addVeltoDependencies() const {
  // Order: root project, then tuanjieLib, then entry. A failure skips the rest.
  VELTO_TRY(addVeltoDependenciesForProject());
  VELTO_TRY(addVeltoDependenciesForTuanjieLib());
  return addVeltoDependenciesForEntry();
}

Status HarmonyOSModifier::addVeltoDependenciesForProject() const {
  auto package =
      readObjectFile("oh-package.json5", "failed to read oh-package.json5", "failed to parse root oh-package.json5");
  if (!package) return base::fail(package.error());
  Json& overrides = (*package)["overrideDependencyMap"];
  if (!overrides.is_object()) overrides = Json::object();
  // The override points the umbrella package at the local velto-dep.json5, which is how the
  // modules' dependency on it resolves.
  overrides[kUmbrellaPackage] = kDependencyFile;
  if (auto s = writeProjectFile("oh-package.json5", encodeProjectJson(*package, "  ")); !s)
    return base::fail(base::errorf("failed to write oh-package.json5: %w", s.error()));
  return {};
}

namespace {

// Makes a module's oh-package.json5 depend on the umbrella package in the SDK's version.
Status addUmbrellaDependency(const std::string& path, const char* parseFailure, const std::string& version) {
  // Both modules share the read message; only the parse message names the module.
  auto package = readObjectFile(path, "failed to read oh-package.json5", parseFailure);
  if (!package) return base::fail(package.error());
  Json& dependencies = (*package)["dependencies"];
  // A missing or non-object dependencies section is replaced with an empty object before the entry
  // is set.
  if (!dependencies.is_object()) dependencies = Json::object();
  dependencies[kUmbrellaPackage] = version;
  if (auto s = writeProjectFile(path, encodeProjectJson(*package, "  ")); !s)
    return base::fail(base::errorf("failed to write oh-package.json5: %w", s.error()));
  return {};
}

}  // namespace

Status HarmonyOSModifier::addVeltoDependenciesForTuanjieLib() const {
  return addUmbrellaDependency("tuanjieLib/oh-package.json5", "failed to parse tuanjieLib oh-package.json5",
                               parameter("sdk_harmonyos_version_huawei"));
}

Status HarmonyOSModifier::addVeltoDependenciesForEntry() const {
  return addUmbrellaDependency("entry/oh-package.json5", "failed to parse entry oh-package.json5",
                               parameter("sdk_harmonyos_version_huawei"));
}

}  // namespace velto::harmonyos::modifier
