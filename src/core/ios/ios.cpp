#include "core/ios/ios.hpp"

#include "core/ios/provider/data_provider.hpp"

namespace velto::ios {

base::Status IOSProcesser::Init(const std::string& dataDir, const std::vector<std::string>& distros) const {
  return core::InitBuildData(provider::NewDataProvider(dataDir, cfg_, client_), distros);
}

}  // namespace velto::ios
