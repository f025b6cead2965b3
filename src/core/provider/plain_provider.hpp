// The build data of the platforms whose distros carry only domains and parameters (WebGL, Windows).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/config/config.hpp"
#include "core/http/client.hpp"
#include "core/provider/common.hpp"

namespace velto::provider {

// Fills and reads one platform data directory of plain distros: no keys, certificates or icons.
class PlainDataProvider {
 public:
  // Receives one decoded distro; an error stops the walk.
  using IteratorCallback = std::function<base::Status(const PlainDistro&)>;

  // The platform data directory.
  const std::string& GetDataDir() const { return dataDir_; }
  // The same provider over another platform data directory (init fills a staging folder through it).
  PlainDataProvider over(std::string platformDir) const {
    PlainDataProvider copy = *this;
    copy.dataDir_ = std::move(platformDir);
    return copy;
  }
  // Fetches the named distros (all when none are named) into the data directory.
  base::Status Setup(const std::vector<std::string>& distros);
  // Calls `callback` with each named distro's record; with no names it visits nothing.
  base::Status IterateDistro(const std::vector<std::string>& distros, const IteratorCallback& callback) const;

 private:
  friend base::Result<PlainDataProvider> NewPlainDataProvider(const std::string&, const http::HttpClient&,
                                                              const std::string&);
  PlainDataProvider(http::HttpClient client, std::string dataDir, std::string platform)
      : client_(std::move(client)), dataDir_(std::move(dataDir)), platform_(std::move(platform)) {}

  http::HttpClient client_;
  std::string dataDir_;
  std::string platform_;
};

// Makes a provider over <dataDir>/<platform>, working with the processor's client, and announces the data directory
// on standard output.
base::Result<PlainDataProvider> NewPlainDataProvider(const std::string& dataDir, const http::HttpClient& client,
                                                     const std::string& platform);

}  // namespace velto::provider
