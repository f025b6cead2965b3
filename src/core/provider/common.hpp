// What the platforms' build data providers share: safe names, cleaning, the distro walk and JSON members.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/json.hpp"
#include "core/http/client.hpp"
#include "core/model.hpp"
#include "core/utils/file_util.hpp"

namespace velto::provider {

using Parameters = std::map<std::string, std::string>;

// Checks that a name from the server or the command line is one plain path element (not empty, ".", "..",
// and without '/', '\\' or NUL), so that it cannot change where files go. `what` names it in the error.
base::Status checkPathElement(const std::string& name, const std::string& what);

// Deletes the named distros' directories, or the whole platform data directory when the list is empty.
base::Status clean(const std::string& platformDir, const std::vector<std::string>& distros);

// Replaces a platform data directory with data that `fill` writes into a fresh staging folder beside it, so that a
// failed fetch loses nothing: on success the staging folder takes the place of `platformDir` (with `distros`
// named, only those distro folders and the top-level files it holds, such as the keystore, are swapped in); on
// any failure the staging folder is removed and `platformDir` stays as it was.
base::Status replacePlatformData(const std::string& platformDir, const std::vector<std::string>& distros,
                                 const std::function<base::Status(const std::string& stagingDir)>& fill);

// Keeps the account provider's application ID: drops every "ostrel_account_nvs_app_id*" key and, when
// "ostrel_account_nvs_provider" is P, stores "ostrel_account_nvs_app_id_P" as "ostrel_account_nvs_app_id".
Parameters filterNVSProviderParameters(const Parameters& parameters);

// The message for distro names that `known` lacks: "unknown distro %s" for each (with a near known name when there
// is one), then `knownLabel` and the known names, so that a mistyped name can be put right from the message alone.
std::string unknownDistroMessage(const std::vector<std::string>& names, std::vector<std::string> known,
                                 const std::string& knownLabel);

// Builds one distro from the server's record and its parameters.
using CreateDistroFunc = std::function<base::Status(const core::Distro&, const Parameters&)>;

// The init loop: lists the platform's distros once, then for each named distro (all when none are named)
// fetches its parameters, filters them when asked and creates it. Unknown names fail with "unknown distro %s" and
// the game's distros (unknownDistroMessage).
base::Status createDistros(const http::HttpClient& client, const core::Platform& platform,
                           const std::vector<std::string>& distros, bool filterProviderParameters,
                           const CreateDistroFunc& createDistro);

// Downloads the MSA certificates of a bundle ID (all when empty) into `<platformDir>/<bundle id>.cert.pem`.
base::Status createMsaCert(const http::HttpClient& client, const std::string& platformDir, const std::string& bundleId);

// The names of the distro directories of a platform data directory, in ascending order.
base::Result<std::vector<std::string>> distroDirectories(const std::string& platformDir);

// Reads `<platformDir>/<name>/distro.json` for each name, in order. Every name is checked first: names without a
// directory fail with unknownDistroMessage before any is read.
base::Status iterateDistroFiles(const std::string& platformDir, const std::vector<std::string>& names,
                                const std::function<base::Status(const base::Json&)>& visit);

// The domains member of distro.json: sorted ascending, or null when there are none.
base::OrderedJson sortedDomainsJson(std::vector<std::string> domains);
// A string map as a JSON object with keys in ascending order.
base::OrderedJson parametersJson(const Parameters& parameters);

// The full distro.json record of the Android and HarmonyOS data directories.
struct FullDistro {
  std::string Name;         // distro
  std::string FileVersion;  // file_version
  std::string CliVersion;   // cli_version
  std::string BundleId;     // bundle_id
  std::string Platform;     // platform
  std::string VariantMode;  // variant_mode
  std::string Description;  // description
  std::vector<std::string> Domains;
  std::string Icon;  // icon
  std::map<std::string, std::string> Parameters;
};
// distro.json text of a full record: members in file order, two-space indent, HTML characters as they are.
std::string encodeDistro(const FullDistro& distro);
// Decodes a full distro.json value; missing members read as empty.
base::Result<FullDistro> decodeDistro(const base::Json& value);

// The short distro.json record of WebGL and Windows.
struct PlainDistro {
  std::string Name;         // distro
  std::string FileVersion;  // file_version
  std::string CliVersion;   // cli_version
  std::string Platform;     // platform
  std::vector<std::string> Domains;
  std::map<std::string, std::string> Parameters;
};
std::string encodeDistro(const PlainDistro& distro);
base::Result<PlainDistro> decodePlainDistro(const base::Json& value);

// The build data of a setup or build command: the provider over `dataDir` when one is given (used as it is, nothing
// is fetched), else over a fresh temporary "velto_" folder, held by `temporary` (and removed with it), filled from
// the build server by the provider's Setup with the named distros and `setupArgs` (HarmonyOS's signing key type).
// `makeProvider` makes the platform's provider over a data directory.
template <class MakeProvider, class... SetupArgs>
auto setupData(const std::string& dataDir, const std::vector<std::string>& distros,
               std::optional<utils::TempDir>& temporary, MakeProvider makeProvider, const SetupArgs&... setupArgs)
    -> decltype(makeProvider(dataDir)) {
  if (!dataDir.empty()) return makeProvider(dataDir);
  auto made = utils::TempDir::Create();
  if (!made) return base::fail(made.error());
  temporary.emplace(std::move(*made));
  auto provider = makeProvider(temporary->path());
  if (!provider) return provider;
  if (auto s = provider->Setup(distros, setupArgs...); !s) return base::fail(s.error());
  return provider;
}

// Checks the data directory given to `init`: not empty, and present.
base::Status checkInitDataDir(const std::string& dataDir);

}  // namespace velto::provider
