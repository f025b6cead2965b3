// The HarmonyOS build data: distros, MSA certificates, icons and the three signing key sets in <data dir>/harmonyos.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "core/config/config.hpp"
#include "core/http/client.hpp"
#include "core/provider/common.hpp"

namespace velto::harmonyos::provider {

// The record of <distro>/distro.json (the Android layout).
using Distro = ::velto::provider::FullDistro;

// The record of signing_key_<type>.json; file names are relative to the platform data directory.
struct SigningKey {
  std::string KeyAlias;     // key_alias
  std::string Profile;      // profile: "<game id>_<type>.p7b"
  std::string Certificate;  // certificate: "ostrel_<debug|release>.cer"
};

// The signing key types: "debug", "release", "internal_testing".
inline constexpr const char* kSigningKeyTypes[] = {"debug", "release", "internal_testing"};

// Receives one decoded distro; an error stops the walk.
using IteratorCallback = std::function<base::Status(const Distro&)>;

// "signing_key_<type>.json" for the three types; "unknown signing key type: %q" otherwise.
base::Result<std::string> getSigningKeyJsonFileName(const std::string& type);

// Fills and reads the HarmonyOS platform data directory.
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
  // Fetches the signing key of one type (all three when none is given) and the named distros (all when none).
  base::Status Setup(const std::vector<std::string>& distros,
                     const std::optional<core::SigningKeyType>& type = std::nullopt);
  // Reads signing_key_<type>.json.
  base::Result<SigningKey> GetSigningKey(const std::string& type) const;
  // Calls `callback` with each named distro's record, or each distro directory's in name order when none are named.
  base::Status IterateDistro(const std::vector<std::string>& distros, const IteratorCallback& callback) const;

 private:
  friend base::Result<DataProvider> NewDataProvider(const std::string& dataDir, const config::Config& cfg,
                                                    const http::HttpClient& client);
  DataProvider(http::HttpClient client, std::string dataDir, std::string gameId)
      : client_(std::move(client)), dataDir_(std::move(dataDir)), gameId_(std::move(gameId)) {}

  base::Status createSigningKeyWithPointer(const std::optional<core::SigningKeyType>& type);
  base::Status createSigningKey(const std::string& type);
  base::Result<core::HarmonyOSSigningKey> requestSigningKey(const std::string& type) const;
  base::Status createDistro(const core::Distro& distro, const ::velto::provider::Parameters& params);

  http::HttpClient client_;
  std::string dataDir_;
  std::string gameId_;
};

// Makes the provider over <dataDir>/harmonyos, working with the processor's client, and announces the data
// directory on standard output.
base::Result<DataProvider> NewDataProvider(const std::string& dataDir, const config::Config& cfg,
                                           const http::HttpClient& client);

}  // namespace velto::harmonyos::provider
