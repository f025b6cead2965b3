/*
 * Creates the Windows data provider as a plain provider over dataDir under the platform name
 * "windows"; the configuration goes unused.
 */
#include "core/windows/provider/data_provider.hpp"

namespace velto::windows::provider {

base::Result<DataProvider> NewDataProvider(const std::string& dataDir, const config::Config&,
                                           const http::HttpClient& client) {
  return ::velto::provider::NewPlainDataProvider(dataDir, client, "windows");
}

}  // namespace velto::windows::provider
