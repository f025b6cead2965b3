// The Android build data: fetching a game's distros, keys and certificates into a data directory, and reading them
// back.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/json.hpp"
#include "core/config/config.hpp"
#include "core/http/client.hpp"
#include "core/provider/common.hpp"

namespace velto::android::provider {

// The record of <distro>/distro.json (the full layout, shared with HarmonyOS).
using Distro = ::velto::provider::FullDistro;
using ::velto::provider::decodeDistro;
using ::velto::provider::encodeDistro;

// The record of signing_key.json.
struct SigningKey {
  std::string KeyAlias;  // key_alias
  std::string Keystore;  // keystore: the keystore's file name, relative to the platform data directory
  std::string Password;  // password
};

// Where a freshly fetched keystore was written, for the artifact check.
struct KeyStoreConfig {
  std::string KeyAlias;
  std::string KeystorePath;
  std::string Password;
};

// Receives one decoded distro; an error stops the walk.
using IteratorCallback = std::function<base::Status(const Distro&)>;

// Keeps the distro's parameters: every parameter not starting with "sdk_android_version", plus the version
// parameters of the distro's own domains. Fails for a domain the registry lacks.
base::Result<std::map<std::string, std::string>> getSortedParameters(
    const std::vector<std::string>& distroDomains, const std::string& distro,
    const std::map<std::string, std::string>& allParameters);

// Fills and reads the Android platform data directory (<data dir>/android).
class DataProvider {
 public:
  // The platform data directory.
  const std::string& GetDataDir() const { return dataDir_; }
  // The same provider over another platform data directory (init fills a staging folder through it).
  DataProvider over(std::string platformDir) const {
    DataProvider copy = *this;
    copy.dataDir_ = std::move(platformDir);
    return copy;
  }
  // Fetches the signing key and the named distros (all when none are named) into the data directory.
  base::Status Setup(const std::vector<std::string>& distros);
  // Reads signing_key.json.
  base::Result<SigningKey> GetSigningKey() const;
  // Calls `callback` with each named distro's record, or each distro directory's in name order when none are named.
  base::Status IterateDistro(const std::vector<std::string>& distros, const IteratorCallback& callback) const;
  // Fetches the signing key afresh and writes the keystore into `targetPath`.
  base::Result<KeyStoreConfig> GetKeystoreConfig(const std::string& targetPath) const;

 private:
  friend base::Result<DataProvider> NewDataProvider(const std::string& dataDir, const config::Config& cfg,
                                                    const http::HttpClient& client);
  DataProvider(http::HttpClient client, std::string dataDir, std::string gameId)
      : client_(std::move(client)), dataDir_(std::move(dataDir)), gameId_(std::move(gameId)) {}

  base::Status createSignKey();
  base::Status createDistro(const core::Distro& distro, const std::map<std::string, std::string>& params);

  http::HttpClient client_;
  std::string dataDir_;
  std::string gameId_;
};

// Makes the provider over <dataDir>/android, working with the processor's client, and announces the data directory
// on standard output.
base::Result<DataProvider> NewDataProvider(const std::string& dataDir, const config::Config& cfg,
                                           const http::HttpClient& client);
// The same with a client of its own made from the profile, for a caller that holds no processor (the artifact
// check).
base::Result<DataProvider> NewDataProvider(const std::string& dataDir, const config::Config& cfg);

}  // namespace velto::android::provider
