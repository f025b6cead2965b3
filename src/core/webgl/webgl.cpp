#include "core/webgl/webgl.hpp"

#include "core/webgl/provider/data_provider.hpp"

namespace velto::webgl {

base::Status WebGLProcesser::Init(const std::string& dataDir, const std::vector<std::string>& distros) const {
  return core::InitBuildData(provider::NewDataProvider(dataDir, cfg_, client_), distros);
}

}  // namespace velto::webgl
