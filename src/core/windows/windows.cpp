/*
 * Init and Setup each make a data provider over a data directory with the processor's config and
 * client. Setup may first fill a temporary folder through setupData, then packs only the named
 * distro's name, domains and parameters.
 */
#include "core/windows/windows.hpp"

#include <cstdio>

#include "core/windows/packer/packer.hpp"
#include "core/windows/provider/data_provider.hpp"

namespace velto::windows {

base::Status WindowsProcesser::Init(const std::string& dataDir, const std::vector<std::string>& distros) const {
  return core::InitBuildData(provider::NewDataProvider(dataDir, cfg_, client_), distros);
}

base::Status WindowsProcesser::Setup(const std::string& distro, const std::string& dataDir) const {
  std::printf("start setup %s\n", distro.c_str());
  // Declared before the provider, so it is destroyed after the provider that reads from it.
  std::optional<utils::TempDir> temporary;
  auto dataProvider = ::velto::provider::setupData(dataDir, {distro}, temporary, [&](const std::string& dir) {
    return provider::NewDataProvider(dir, cfg_, client_);
  });
  if (!dataProvider) return base::fail(dataProvider.error());
  return dataProvider->IterateDistro({distro}, [](const provider::Distro& d) {
    return packer::Pack({d.Name, d.Domains, d.Parameters});
  });
}

}  // namespace velto::windows
