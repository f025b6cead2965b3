/*
 * Fetches HarmonyOS signing keys and distros through the client into <dataDir>/harmonyos. Setup
 * checks the game ID and type, cleans the data directory for the distros, writes one signing key
 * or each of kSigningKeyTypes, and then has common::createDistros call createDistro per distro.
 * Each key leaves a profile, a certificate and a signing_key_<type>.json record naming both;
 * GetSigningKey later reads that record back. IterateDistro decodes the distro.json files of the
 * named distros, or of every distro directory.
 */
#include "core/harmonyos/provider/data_provider.hpp"

#include <algorithm>
#include <cstdio>

#include "base/file.hpp"
#include "base/text.hpp"
#include "core/utils/file_util.hpp"
#include "core/version/version.hpp"

namespace velto::harmonyos::provider {

using base::Result;
using base::Status;
namespace common = ::velto::provider;

namespace {

bool isSigningKeyType(const std::string& type) {
  return std::find(std::begin(kSigningKeyTypes), std::end(kSigningKeyTypes), type) != std::end(kSigningKeyTypes);
}

// The certificate of the internal-testing key shares the release certificate's file.
std::string certificateName(const std::string& type) {
  // internal_testing and release both give ostrel_release.cer, so both key types write the same
  // certificate file.
  return base::sprintf("ostrel_%s.cer", type == "internal_testing" ? std::string("release") : type);
}

}  // namespace

Result<std::string> getSigningKeyJsonFileName(const std::string& type) {
  if (!isSigningKeyType(type)) return base::fail(base::errorf("unknown signing key type: %q", type));
  return "signing_key_" + type + ".json";
}

Result<DataProvider> NewDataProvider(const std::string& dataDir, const config::Config& cfg,
                                     const http::HttpClient& client) {
  base::printf("Velto CLI is using the following directory for data: %s\n", dataDir);
  return DataProvider(client, base::joinPath(dataDir, "harmonyos"), cfg.GameId);
}

Status DataProvider::Setup(const std::vector<std::string>& distros, const std::optional<core::SigningKeyType>& type) {
  // The game ID names the profile files: check it before anything is deleted.
  VELTO_TRY(common::checkPathElement(gameId_, "game ID"));
  // The type is validated before clean runs, so an invalid type deletes nothing.
  if (type && !isSigningKeyType(*type)) return base::fail(base::errorf("invalid signing key type: %q", *type));
  VELTO_TRY(common::clean(dataDir_, distros));
  VELTO_TRY(createSigningKeyWithPointer(type));
  return common::createDistros(client_, "harmonyos", distros, /*filterProviderParameters=*/true,
                               [this](const core::Distro& d, const auto& p) { return createDistro(d, p); });
}

Status DataProvider::createSigningKeyWithPointer(const std::optional<core::SigningKeyType>& type) {
  if (type) {
    if (!isSigningKeyType(*type)) return base::fail(base::errorf("invalid signing key type: %q", *type));
    return createSigningKey(*type);
  }
  for (const char* t : kSigningKeyTypes) {
    VELTO_TRY(createSigningKey(t));
  }
  return {};
}

Result<core::HarmonyOSSigningKey> DataProvider::requestSigningKey(const std::string& type) const {
  auto key = client_.GetSigningKey("harmonyos", type);
  if (!key) return base::fail(key.error());
  // std::get throws std::bad_variant_access if the returned key is not the HarmonyOS alternative.
  return std::get<core::HarmonyOSSigningKey>(*key);
}

Status DataProvider::createSigningKey(const std::string& type) {
  auto key = requestSigningKey(type);
  if (!key) return base::fail(key.error());
  std::vector<std::string> missing;
  if (key->Certificate.empty()) missing.push_back("Certificate");
  if (key->Profile.empty()) missing.push_back("Profile");
  if (key->KeyAlias.empty()) missing.push_back("KeyAlias");
  // Every missing field is listed, e.g. missing Certificate, KeyAlias.
  if (!missing.empty()) {
    return base::fail(base::errorf("signing key is not ready: missing %s", base::join(missing, ", ")));
  }
  // Example: game ID g1 and type release give g1_release.p7b.
  std::string profile = base::sprintf("%s_%s.p7b", gameId_, type);
  std::string certificate = certificateName(type);
  auto jsonName = getSigningKeyJsonFileName(type);
  if (!jsonName) return base::fail(jsonName.error());
  // Key material is for the owner only.
  VELTO_TRY(utils::WriteFile(base::joinPath(dataDir_, profile), key->Profile, utils::kSecretFileMode));
  VELTO_TRY(utils::WriteFile(base::joinPath(dataDir_, certificate), key->Certificate, utils::kSecretFileMode));
  base::OrderedJson j;
  j["key_alias"] = key->KeyAlias;
  j["profile"] = profile;
  j["certificate"] = certificate;
  return utils::WriteFile(base::joinPath(dataDir_, *jsonName), base::dumpJson(j, "", "  ", base::HtmlEscape::On),
                          utils::kSecretFileMode);
}

Status DataProvider::createDistro(const core::Distro& distro, const common::Parameters& params) {
  std::string distroDir = base::joinPath(dataDir_, distro.Name);
  for (const auto& domain : distro.Domains) {
    // Only applog and kwaimonitor trigger the MSA certificate, which downloads once per matching
    // domain. A failure is printed as a warning and does not stop the distro.
    if (domain != "applog" && domain != "kwaimonitor") continue;
    base::printf("download MSA Cert, distro = %s, bundle_id = %s\n", distro.Name, distro.BundleId);
    if (auto s = common::createMsaCert(client_, dataDir_, distro.BundleId); !s)
      base::printf("warning: %s\n", s.error().message());
  }
  // The icon is downloaded only when a URL is set, but the record below always names
  // game_icon.png.
  if (!distro.IconURL.empty()) {
    VELTO_TRY(
        utils::DownloadFile(base::joinPath(distroDir, "game_icon.png"), distro.IconURL, settings::AnswerKind::Icon));
  }
  Distro record{distro.Name,        "1.0",          version::Version, distro.BundleId, "harmonyos", distro.VariantMode,
                distro.Description, distro.Domains, "game_icon.png",  params};
  // Domains are sorted in the written record only; distro.Domains keeps its order.
  std::sort(record.Domains.begin(), record.Domains.end());
  return utils::WriteFile(base::joinPath(distroDir, "distro.json"), common::encodeDistro(record));
}

Result<SigningKey> DataProvider::GetSigningKey(const std::string& type) const {
  auto name = getSigningKeyJsonFileName(type);
  if (!name) return base::fail(name.error());
  auto json = utils::LoadJSON(base::joinPath(dataDir_, *name));
  if (!json) return base::fail(json.error());
  VELTO_TRY(base::expectObject(*json, *name));
  SigningKey key;
  for (auto [member, field] : {std::pair{"key_alias", &key.KeyAlias}, std::pair{"profile", &key.Profile},
                               std::pair{"certificate", &key.Certificate}}) {
    // The three members are read in turn, and each one fills the matching SigningKey field.
    VELTO_TRY(base::readMember(*json, member, *field));
  }
  return key;
}

Status DataProvider::IterateDistro(const std::vector<std::string>& distros, const IteratorCallback& callback) const {
  std::vector<std::string> names = distros;
  // An empty list means every distro directory under the data directory.
  if (names.empty()) {
    auto found = common::distroDirectories(dataDir_);
    if (!found) return base::fail(found.error());
    names = std::move(*found);
  }
  return common::iterateDistroFiles(dataDir_, names, [&](const base::Json& json) -> Status {
    auto distro = common::decodeDistro(json);
    if (!distro) return base::fail(distro.error());
    return callback(*distro);
  });
}

}  // namespace velto::harmonyos::provider
