#include "core/android/android.hpp"

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>

#include "core/android/builder/builder.hpp"
#include "core/android/provider/data_provider.hpp"
#include "core/utils/file_util.hpp"

namespace velto::android {

base::Status AndroidProcesser::Init(const std::string& dataDir, const std::vector<std::string>& distros) const {
  return core::InitBuildData(provider::NewDataProvider(dataDir, cfg_, client_), distros);
}

base::Status AndroidProcesser::ListDistros() const {
  auto distros = client_.ListDistros("android");
  if (!distros) return base::fail(distros.error());
  // The map is keyed by name, so it is walked in ascending byte order.
  for (const auto& [name, distro] : distros->Distros) {
    if (distro.Description.empty())
      base::printf("%s\n", name);
    else
      base::printf("%s (%s)\n", name, distro.Description);
  }
  return {};
}

}  // namespace velto::android

namespace velto::android {

std::vector<std::string> replaceUPush(const std::vector<std::string>& domains) {
  static const std::map<std::string, std::string> pushVendors = {
      {"xiaomi", "upush_xiaomi"}, {"honor", "upush_honor"}, {"huawei", "upush_huawei"},
      {"oppo", "upush_oppo"},     {"vivo", "upush_vivo"},   {"meizu", "upush_meizu"},
  };
  std::vector<std::string> out;
  bool added = false;
  for (const auto& d : domains) {
    out.push_back(d);
    if (auto it = pushVendors.find(d); it != pushVendors.end()) {
      out.push_back(it->second);
      added = true;
    }
  }
  if (added) std::erase(out, std::string("upush"));
  std::sort(out.begin(), out.end());
  return out;
}

packer::PackRequest AndroidProcesser::NewPackRequest(const std::string& dataDir, const provider::Distro& distro,
                                                     const provider::SigningKey& signingKey) const {
  packer::PackRequest pr;
  pr.DataDir = dataDir;
  pr.GameId = cfg_.GameId;
  pr.DistroName = distro.Name;
  pr.Icon = distro.Icon;
  pr.Domains = std::find(distro.Domains.begin(), distro.Domains.end(), "upush") != distro.Domains.end()
                   ? replaceUPush(distro.Domains)
                   : distro.Domains;
  pr.BundleId = distro.BundleId;
  pr.Parameters = distro.Parameters;
  pr.VariantMode = distro.VariantMode;
  pr.Keystore = signingKey.Keystore;
  pr.KeystoreAlias = signingKey.KeyAlias;
  pr.KeystorePassword = signingKey.Password;
  return pr;
}

base::Status AndroidProcesser::Setup(const std::string& distro, const std::string& dataDir) const {
  return _setup({distro}, dataDir, /*buildApk=*/false, /*debug=*/false, {});
}

base::Status AndroidProcesser::Build(const std::vector<std::string>& distros, const std::string& dataDir, bool debug,
                                     const std::vector<std::string>& gradleOptions) const {
  return _setup(distros, dataDir, /*buildApk=*/true, debug, gradleOptions);
}

base::Status AndroidProcesser::_setup(const std::vector<std::string>& distros, const std::string& dataDir,
                                      bool buildApk, bool debug, const std::vector<std::string>& gradleOptions) const {
  // Without a data directory the build data is fetched into a temporary folder that goes away on every path.
  std::optional<utils::TempDir> temporary;
  std::string dir = dataDir;
  if (dir.empty()) {
    auto made = utils::TempDir::Create();
    if (!made) return base::fail(made.error());
    temporary.emplace(std::move(*made));
    dir = temporary->path();
  }
  auto dataProvider = provider::NewDataProvider(dir, cfg_, client_);
  if (!dataProvider) return base::fail(dataProvider.error());
  if (temporary) {
    VELTO_TRY(dataProvider->Setup(distros));
  }
  auto signingKey = dataProvider->GetSigningKey();
  if (!signingKey) return base::fail(signingKey.error());

  std::optional<builder::Gradle> gradle;
  if (buildApk) {
    auto found = builder::NewGradle();
    if (!found) return base::fail(found.error());
    gradle.emplace(std::move(*found));
  }
  bool cleaned = false;
  return dataProvider->IterateDistro(distros, [&](const provider::Distro& distro) -> base::Status {
    packer::PackRequest request = NewPackRequest(dataProvider->GetDataDir(), distro, *signingKey);
    VELTO_TRY(packer::Pack(request));
    if (!buildApk) return {};
    if (!cleaned) {
      VELTO_TRY(gradle->Run({"clean", "--quiet"}));
      cleaned = true;
    }
    return builder::Builder(*gradle).Build({distro.Name, debug, gradleOptions});
  });
}

}  // namespace velto::android
