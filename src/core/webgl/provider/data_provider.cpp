#include "core/webgl/provider/data_provider.hpp"

namespace velto::webgl::provider {

base::Result<DataProvider> NewDataProvider(const std::string& dataDir, const config::Config& cfg) {
  return ::velto::provider::NewPlainDataProvider(dataDir, cfg, "webgl");
}

}  // namespace velto::webgl::provider
