/*
 * Fetches the game's Android signing key and distro records from the server into
 * <dataDir>/android, and reads them back for later commands. Setup checks the game ID, runs the
 * shared clean for the named distros, and writes the keystore with signing_key.json. It then has
 * the shared distro creation call createDistro for each distro, which trims the parameters,
 * fetches MSA certificates and the icon, and writes distro.json. GetSigningKey and IterateDistro
 * read those files back, while GetKeystoreConfig asks the server again and writes the keystore
 * into a given directory.
 */
#include "core/android/provider/data_provider.hpp"

#include <algorithm>
#include <cstdio>

#include "base/file.hpp"
#include "core/android/packer/domains.hpp"
#include "core/provider/common.hpp"
#include "core/utils/file_util.hpp"
#include "core/version/version.hpp"

namespace velto::android::provider {

using base::Result;
using base::Status;

namespace {

// Written as the FileVersion of every distro.json this provider creates.
constexpr const char* kFileVersion = "1.0";
// This is both the download target inside the distro directory and the Icon of every record, even
// when the distro has no icon URL and nothing was downloaded.
constexpr const char* kIconFile = "game_icon.png";
// Written by createSignKey next to the keystore, and read back by GetSigningKey.
constexpr const char* kSigningKeyFile = "signing_key.json";

// The game's keystore and password, fetched from the server; a key without them cannot sign anything.
Result<core::AndroidSigningKey> requestSigningKey(const http::HttpClient& client) {
  // A failed request is returned unchanged; only a received key is checked.
  auto key = client.GetAndroidSigningKey();
  if (!key) return key;
  std::string missing;
  // Every empty field is named, in this order. For example, an empty Password and KeyAlias give
  // "missing Password, KeyAlias".
  for (auto [name, value] : {std::pair{"Keystore", &key->Keystore}, std::pair{"Password", &key->Password},
                             std::pair{"KeyAlias", &key->KeyAlias}}) {
    if (value->empty()) missing += (missing.empty() ? "" : ", ") + std::string(name);
  }
  if (!missing.empty()) return base::fail(base::errorf("signing key is not ready: missing %s", missing));
  return key;
}

}  // namespace

// Drops each parameter starting with "sdk_android_version" unless it is the version key of one of
// this distro's domains, and keeps all other parameters, ordered by key. So the version key of a
// selected domain stays, and that of a domain the distro lacks goes.
Result<std::map<std::string, std::string>> getSortedParameters(
    const std::vector<std::string>& distroDomains, const std::string& distro,
    const std::map<std::string, std::string>& allParameters) {
  auto domains = packer::GetDistroDomains(distroDomains, distro, allParameters);
  if (!domains) return base::fail(domains.error());
  std::vector<std::string> versionKeys;
  for (const auto& [key, domain] : *domains) versionKeys.push_back(domain->GetVersionKey());
  std::map<std::string, std::string> kept;
  for (const auto& [key, value] : allParameters) {
    bool ownVersion = std::find(versionKeys.begin(), versionKeys.end(), key) != versionKeys.end();
    if (ownVersion || !key.starts_with("sdk_android_version")) kept[key] = value;
  }
  return kept;
}

Result<DataProvider> NewDataProvider(const std::string& dataDir, const config::Config& cfg,
                                     const http::HttpClient& client) {
  base::printf("Velto CLI is using the following directory for data: %s\n", dataDir);
  // The provider works in the data directory's "android" folder.
  return DataProvider(client, base::joinPath(dataDir, "android"), cfg.GameId);
}

Result<DataProvider> NewDataProvider(const std::string& dataDir, const config::Config& cfg) {
  auto client = http::NewClientForProfile(cfg);
  if (!client) return base::fail(client.error());
  return NewDataProvider(dataDir, cfg, *client);
}

Status DataProvider::Setup(const std::vector<std::string>& distros) {
  // The game ID names the keystore file: check it before anything is deleted.
  VELTO_TRY(::velto::provider::checkPathElement(gameId_, "game ID"));
  VELTO_TRY(::velto::provider::clean(dataDir_, distros));
  // The key is written before any distro, so a missing or incomplete key ends Setup after the
  // clean and before any distro.json.
  VELTO_TRY(createSignKey());
  return ::velto::provider::createDistros(client_, "android", distros, /*filterProviderParameters=*/true,
                                          [this](const core::Distro& d, const auto& p) { return createDistro(d, p); });
}

Status DataProvider::createSignKey() {
  auto key = requestSigningKey(client_);
  if (!key) return base::fail(key.error());
  // The file is named by the game ID, which Setup checked as a path element beforehand.
  std::string keystoreName = gameId_ + ".jks";
  // The keystore and its password are secrets: owner-only files.
  if (auto s = utils::WriteFile(base::joinPath(dataDir_, keystoreName), key->Keystore, utils::kSecretFileMode); !s)
    return s;
  // The members keep this order with a two-space indent. The keystore is recorded by file name
  // only, which is relative to the data directory.
  base::OrderedJson j;
  j["key_alias"] = key->KeyAlias;
  j["keystore"] = keystoreName;
  j["password"] = key->Password;
  return utils::WriteFile(base::joinPath(dataDir_, kSigningKeyFile), base::dumpJson(j, "", "  ", base::HtmlEscape::On),
                          utils::kSecretFileMode);
}

Status DataProvider::createDistro(const core::Distro& distro, const std::map<std::string, std::string>& params) {
  std::string distroDir = base::joinPath(dataDir_, distro.Name);
  auto parameters = getSortedParameters(distro.Domains, distro.Name, params);
  if (!parameters) return base::fail(parameters.error());
  // Each "applog" or "kwaimonitor" entry fetches the certificate, so a distro with both fetches it
  // twice. A failed fetch only prints a warning, and the distro is still written.
  for (const auto& domain : distro.Domains) {
    if (domain != "applog" && domain != "kwaimonitor") continue;
    base::printf("download MSA Cert, distro = %s, bundle_id = %s\n", distro.Name, distro.BundleId);
    if (auto s = ::velto::provider::createMsaCert(client_, dataDir_, distro.BundleId); !s)
      base::printf("warning: %s\n", s.error().message());
  }
  // A failed icon download stops this distro; without a URL, nothing is fetched.
  if (!distro.IconURL.empty()) {
    VELTO_TRY(utils::DownloadFile(base::joinPath(distroDir, kIconFile), distro.IconURL, settings::AnswerKind::Icon));
  }
  Distro record;
  record.Name = distro.Name;
  record.FileVersion = kFileVersion;
  record.CliVersion = version::Version;
  record.BundleId = distro.BundleId;
  record.Platform = "android";
  record.VariantMode = distro.VariantMode;
  record.Description = distro.Description;
  record.Domains = distro.Domains;
  // Sorted, so the recorded domain list does not depend on the server's order.
  std::sort(record.Domains.begin(), record.Domains.end());
  record.Icon = kIconFile;
  record.Parameters = std::move(*parameters);
  // Written last, so a distro whose parameters or icon failed gets no distro.json.
  return utils::WriteFile(base::joinPath(distroDir, "distro.json"), encodeDistro(record));
}

Result<SigningKey> DataProvider::GetSigningKey() const {
  auto json = utils::LoadJSON(base::joinPath(dataDir_, kSigningKeyFile));
  if (!json) return base::fail(json.error());
  // The file must hold a JSON object, and the first member that readMember rejects ends the read
  // with its error.
  VELTO_TRY(base::expectObject(*json, kSigningKeyFile));
  SigningKey key;
  for (auto [name, field] : {std::pair{"key_alias", &key.KeyAlias}, std::pair{"keystore", &key.Keystore},
                             std::pair{"password", &key.Password}}) {
    VELTO_TRY(base::readMember(*json, name, *field));
  }
  return key;
}

Status DataProvider::IterateDistro(const std::vector<std::string>& distros, const IteratorCallback& callback) const {
  std::vector<std::string> names = distros;
  // An empty list means every distro directory found under the data directory.
  if (names.empty()) {
    auto found = ::velto::provider::distroDirectories(dataDir_);
    if (!found) return base::fail(found.error());
    names = std::move(*found);
  }
  // Each distro.json is decoded before the callback sees it, and a decode error is returned in
  // place of the callback's result.
  return ::velto::provider::iterateDistroFiles(dataDir_, names, [&](const base::Json& json) -> Status {
    auto distro = decodeDistro(json);
    if (!distro) return base::fail(distro.error());
    return callback(*distro);
  });
}

Result<KeyStoreConfig> DataProvider::GetKeystoreConfig(const std::string& targetPath) const {
  // The directory is created before the key is requested, so a failed request can leave it behind
  // empty.
  if (auto s = base::makeDirs(targetPath, utils::kDirMode); !s)
    return base::fail(base::errorf("failed to create target directory: %v", s.error()));
  // The key comes fresh from the server, not from signing_key.json, and goes through the same
  // completeness check.
  auto key = requestSigningKey(client_);
  if (!key) return base::fail(base::errorf("failed to request signing key: %v", key.error()));
  // The game ID names the file, so it is checked before anything is written.
  if (auto s = ::velto::provider::checkPathElement(gameId_, "game ID"); !s)
    return base::fail(base::errorf("failed to write keystore file: %v", s.error()));
  std::string path = base::joinPath(targetPath, gameId_ + ".jks");
  if (auto s = utils::WriteFile(path, key->Keystore, utils::kSecretFileMode); !s)
    return base::fail(base::errorf("failed to write keystore file: %v", s.error()));
  // The path here is the full keystore path inside targetPath, unlike the bare file name in
  // signing_key.json.
  return KeyStoreConfig{key->KeyAlias, path, key->Password};
}

}  // namespace velto::android::provider
