/*
 * Fetches iOS distros from the build server into <data dir>/ios and reads them back, one folder
 * per distro holding distro.json and an optional game_icon.png. Setup clears the named distros and
 * writes each listed one through createDistro. IterateDistro decodes each folder's distro.json for
 * a callback. GetDistro writes one distro and returns a record for the IPA check, and
 * RequestSigningKey asks the server for the iOS key.
 */
#include "core/ios/provider/data_provider.hpp"

#include <algorithm>
#include <cstdio>

#include "base/file.hpp"
#include "core/provider/common.hpp"
#include "core/utils/file_util.hpp"
#include "core/version/version.hpp"

namespace velto::ios::provider {

using base::Result;
using base::Status;
namespace common = ::velto::provider;

std::string encodeDistro(const Distro& d) {
  base::OrderedJson j;
  j["distro"] = d.Name;
  j["bundle_id"] = d.BundleId;
  j["file_version"] = d.FileVersion;
  j["cli_version"] = d.CliVersion;
  j["platform"] = d.Platform;
  // Domains are written sorted, or as null when there are none.
  j["domains"] = common::sortedDomainsJson(d.Domains);
  j["parameters"] = common::parametersJson(d.Parameters);
  j["icon"] = d.Icon;
  return utils::MarshalJSONIndent(j, "", "  ");
}

Result<Distro> decodeDistro(const base::Json& value) {
  Distro d;
  // The string members are read through one list of key and field pairs; domains and parameters
  // need their own types.
  for (auto [key, field] :
       {std::pair{"distro", &d.Name}, std::pair{"bundle_id", &d.BundleId}, std::pair{"file_version", &d.FileVersion},
        std::pair{"cli_version", &d.CliVersion}, std::pair{"platform", &d.Platform}, std::pair{"icon", &d.Icon}}) {
    VELTO_TRY(base::readMember(value, key, *field));
  }
  VELTO_TRY(base::readMember(value, "domains", d.Domains));
  VELTO_TRY(base::readMember(value, "parameters", d.Parameters));
  return d;
}

Result<DataProvider> NewDataProvider(const std::string& dataDir, const config::Config&,
                                     const http::HttpClient& client) {
  base::printf("Velto CLI is using the following directory for data: %s\n", dataDir);
  // Everything this provider reads and writes lies under the ios subfolder; the profile is not
  // used here.
  return DataProvider(client, base::joinPath(dataDir, "ios"));
}

Result<DataProvider> NewDataProvider(const std::string& dataDir, const config::Config& cfg) {
  auto client = http::NewClientForProfile(cfg);
  if (!client) return base::fail(client.error());
  return NewDataProvider(dataDir, cfg, *client);
}

Status DataProvider::Setup(const std::vector<std::string>& distros) {
  // The named folders, or with no names the whole platform folder, are removed before the fetch.
  // Parameters are filtered to the chosen NVS app ID.
  VELTO_TRY(common::clean(dataDir_, distros));
  return common::createDistros(client_, "ios", distros, /*filterProviderParameters=*/true,
                               [this](const core::Distro& d, const auto& p) { return createDistro(d, p); });
}

Status DataProvider::createDistro(const core::Distro& distro, const std::map<std::string, std::string>& params) {
  std::string distroDir = base::joinPath(dataDir_, distro.Name);
  Distro record;
  record.Name = distro.Name;
  record.FileVersion = "1.0";
  record.CliVersion = version::Version;
  record.Platform = "ios";
  record.Domains = distro.Domains;
  record.Parameters = params;
  // A missing icon only means the project keeps its own.
  if (!distro.IconURL.empty()) {
    if (auto s =
            utils::DownloadFile(base::joinPath(distroDir, "game_icon.png"), distro.IconURL, settings::AnswerKind::Icon);
        !s)
      base::printf("warning: download app icon failed, skip icon assembly: %s\n", s.error().message());
    else
      record.Icon = "game_icon.png";
  }
  return utils::WriteFile(base::joinPath(distroDir, "distro.json"), encodeDistro(record));
}

Status DataProvider::IterateDistro(const std::vector<std::string>& distros, const IteratorCallback& callback) const {
  return common::iterateDistroFiles(dataDir_, distros, [&](const base::Json& json) -> Status {
    auto distro = decodeDistro(json);
    if (!distro) return base::fail(distro.error());
    return callback(*distro);
  });
}

Result<core::IOSSigningKey> DataProvider::RequestSigningKey() const {
  auto key = client_.GetSigningKey("ios");
  if (!key) return base::fail(key.error());
  // The server's answer holds one of several key kinds; the iOS one is taken from it.
  return std::get<core::IOSSigningKey>(*key);
}

Result<Distro> DataProvider::GetDistro(const std::string& distroName) {
  auto listed = client_.ListDistros("ios");
  if (!listed) return base::fail(listed.error());
  // The name must be listed for iOS and be a plain name before anything is written.
  auto it = listed->Distros.find(distroName);
  if (it == listed->Distros.end()) return base::fail(base::errorf("unknown distro %s", distroName));
  VELTO_TRY(common::checkPathElement(distroName, "distro name"));
  auto parameters = client_.ListParameters(distroName);
  if (!parameters) return base::fail(parameters.error());
  auto filtered = common::filterNVSProviderParameters(parameters->Parameters);
  VELTO_TRY(createDistro(it->second, filtered));

  Distro record;
  record.Name = distroName;
  record.FileVersion = "1.0";
  record.CliVersion = version::Version;
  record.Platform = "ios";
  record.BundleId = it->second.BundleId;
  // Unlike the written distro.json, the returned record drops "sdk" and "game", sorts the rest and
  // carries the bundle ID: game, sdk, douyin give just douyin.
  for (const auto& d : it->second.Domains) {
    if (d != "sdk" && d != "game") record.Domains.push_back(d);
  }
  std::sort(record.Domains.begin(), record.Domains.end());
  record.Parameters = std::move(filtered);
  return record;
}

}  // namespace velto::ios::provider
