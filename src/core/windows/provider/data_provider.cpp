#include "core/windows/provider/data_provider.hpp"

namespace velto::windows::provider {

base::Result<DataProvider> NewDataProvider(const std::string& dataDir, const config::Config& cfg) {
  return ::velto::provider::NewPlainDataProvider(dataDir, cfg, "windows");
}

}  // namespace velto::windows::provider
