#include "core/windows/windows.hpp"

#include "core/windows/provider/data_provider.hpp"

namespace velto::windows {

base::Status WindowsProcesser::Init(const std::string& dataDir, const std::vector<std::string>& distros) const {
  return core::InitBuildData(provider::NewDataProvider(dataDir, cfg_, client_), distros);
}

}  // namespace velto::windows
