/*
 * Creates the WebGL data provider as a plain provider over dataDir under the platform name
 * "webgl"; the configuration goes unused.
 */
#include "core/webgl/provider/data_provider.hpp"

namespace velto::webgl::provider {

base::Result<DataProvider> NewDataProvider(const std::string& dataDir, const config::Config&,
                                           const http::HttpClient& client) {
  return ::velto::provider::NewPlainDataProvider(dataDir, client, "webgl");
}

}  // namespace velto::webgl::provider
