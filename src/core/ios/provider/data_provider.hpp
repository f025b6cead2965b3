// The iOS build data: the "app_store" distro fetched into <data dir>/ios, and the signing key for the IPA check.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/json.hpp"
#include "core/config/config.hpp"
#include "core/http/client.hpp"

namespace velto::ios::provider {

// The record of <distro>/distro.json.
struct Distro {
  std::string Name;         // distro
  std::string BundleId;     // bundle_id
  std::string FileVersion;  // file_version
  std::string CliVersion;   // cli_version
  std::string Platform;     // platform
  std::vector<std::string> Domains;
  std::map<std::string, std::string> Parameters;
  std::string Icon;  // "game_icon.png" when the icon was downloaded, else empty
};

// distro.json text of a record.
std::string encodeDistro(const Distro& distro);
// Decodes a distro.json value; missing members read as empty.
base::Result<Distro> decodeDistro(const base::Json& value);

// Receives one decoded distro; an error stops the walk.
using IteratorCallback = std::function<base::Status(const Distro&)>;

// Fills and reads the iOS platform data directory (<data dir>/ios).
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
  // Fetches the named distros into the data directory.
  base::Status Setup(const std::vector<std::string>& distros);
  // Calls `callback` with each named distro's record; with no names it visits nothing.
  base::Status IterateDistro(const std::vector<std::string>& distros, const IteratorCallback& callback) const;
  // Fetches the game's iOS signing key (distribution certificate identity).
  base::Result<core::IOSSigningKey> RequestSigningKey() const;
  // Writes one distro from the server and returns its record with the bundle ID and without "sdk" and "game".
  base::Result<Distro> GetDistro(const std::string& distroName);

 private:
  friend base::Result<DataProvider> NewDataProvider(const std::string& dataDir, const config::Config& cfg,
                                                    const http::HttpClient& client);
  DataProvider(http::HttpClient client, std::string dataDir)
      : client_(std::move(client)), dataDir_(std::move(dataDir)) {}
  base::Status createDistro(const core::Distro& distro, const std::map<std::string, std::string>& params);

  http::HttpClient client_;
  std::string dataDir_;
};

// Makes the provider over <dataDir>/ios, working with the processor's client, and announces the data directory on
// standard output.
base::Result<DataProvider> NewDataProvider(const std::string& dataDir, const config::Config& cfg,
                                           const http::HttpClient& client);
// The same with a client of its own made from the profile, for a caller that holds no processor.
base::Result<DataProvider> NewDataProvider(const std::string& dataDir, const config::Config& cfg);

}  // namespace velto::ios::provider
