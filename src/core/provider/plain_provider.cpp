/*
 * Fills and reads the distro.json files of a plain platform: NewPlainDataProvider points a
 * provider at <dataDir>/<platform>, Setup clears the named distros and writes one record per
 * distro fetched from the server, and IterateDistro decodes those records and hands each to a
 * callback.
 */
#include "core/provider/plain_provider.hpp"

#include <cstdio>

#include "base/file.hpp"
#include "core/utils/file_util.hpp"
#include "core/version/version.hpp"

namespace velto::provider {

using base::Status;

base::Result<PlainDataProvider> NewPlainDataProvider(const std::string& dataDir, const http::HttpClient& client,
                                                     const std::string& platform) {
  base::printf("Velto CLI is using the following directory for data: %s\n", dataDir);
  return PlainDataProvider(client, base::joinPath(dataDir, platform), platform);
}

Status PlainDataProvider::Setup(const std::vector<std::string>& distros) {
  // Clearing first drops old records; with no names the whole platform directory goes, so distros
  // the server no longer lists do not linger.
  VELTO_TRY(clean(dataDir_, distros));
  return createDistros(client_, platform_, distros, /*filterProviderParameters=*/false,
                       [this](const core::Distro& distro, const Parameters& parameters) -> Status {
                         // Parameters are stored unfiltered; file_version is fixed at "1.0" and
                         // cli_version records the running CLI.
                         PlainDistro record{distro.Name, "1.0",          version::Version,
                                            platform_,   distro.Domains, parameters};
                         return utils::WriteFile(base::joinPath(base::joinPath(dataDir_, distro.Name), "distro.json"),
                                                 encodeDistro(record));
                       });
}

Status PlainDataProvider::IterateDistro(const std::vector<std::string>& distros,
                                        const IteratorCallback& callback) const {
  return iterateDistroFiles(dataDir_, distros, [&](const base::Json& json) -> Status {
    // A record that fails to decode ends the walk with that error before the callback sees it.
    auto distro = decodePlainDistro(json);
    if (!distro) return base::fail(distro.error());
    return callback(*distro);
  });
}

}  // namespace velto::provider
