#include "core/harmonyos/harmonyos.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <optional>

#include "base/file.hpp"
#include "core/harmonyos/builder/builder.hpp"
#include "core/harmonyos/command_line_tools/command_line_tools.hpp"
#include "core/harmonyos/modifier/modifier.hpp"
#include "core/harmonyos/packer/packer.hpp"
#include "core/harmonyos/provider/data_provider.hpp"
#include "core/utils/file_util.hpp"

namespace velto::harmonyos {

using base::Status;

namespace {

// What the distro walk of setup and build works with.
struct BuildData {
  const provider::DataProvider& provider;
  const provider::SigningKey& signingKey;
};

// The distro's icon file name when init downloaded the icon; a distro without one is set up without an icon.
std::string iconOf(const std::string& platformDir, const provider::Distro& distro) {
  if (distro.Icon.empty()) return "";
  return base::pathExists(base::joinPath(base::joinPath(platformDir, distro.Name), distro.Icon)) ? distro.Icon : "";
}

// The members that the packer's and the modifier's requests share, filled from the distro record.
template <class Request>
Request distroRequest(const config::Config& cfg, const std::string& platformDir, const provider::Distro& distro) {
  Request request;
  request.DataDir = platformDir;
  request.GameId = cfg.GameId;
  request.DistroName = distro.Name;
  request.Icon = iconOf(platformDir, distro);
  request.Domains = distro.Domains;
  request.Parameters = distro.Parameters;
  request.BundleId = distro.BundleId;
  return request;
}

// Packs and modifies the project for one distro, after checking that the distro has what the project needs.
Status setupDistro(const config::Config& cfg, const BuildData& data, const provider::Distro& distro,
                   const command_line_tools::CommandLineTools& tools) {
  const std::string& platformDir = data.provider.GetDataDir();
  auto pack = distroRequest<packer::PackRequest>(cfg, platformDir, distro);
  pack.Profile = data.signingKey.Profile;
  pack.Certificate = data.signingKey.Certificate;
  pack.KeystoreAlias = data.signingKey.KeyAlias;
  auto modify = distroRequest<modifier::ModifyRequest>(cfg, platformDir, distro);
  // A distro that lacks what the project files need is refused before any of them is written.
  VELTO_TRY(modifier::ValidateRequest(modify));
  VELTO_TRY(packer::Pack(pack));
  return modifier::Modify(modify, tools);
}

}  // namespace

Status HarmonyOSProcesser::Init(const std::string& dataDir, const std::vector<std::string>& distros) const {
  return core::InitBuildData(provider::NewDataProvider(dataDir, cfg_, client_), distros);
}

Status HarmonyOSProcesser::Setup(const std::string& distro, const std::string& dataDir,
                                 const std::string& signingKeyType) const {
  return _setup({distro}, dataDir, signingKeyType);
}

Status HarmonyOSProcesser::Build(const BuildOptions& options) const { return _build({options.Distro}, options); }

namespace {

// Runs `walk` over the build data: the given data directory as it is, or a temporary folder filled from the
// server with the one signing key type and the distros, removed when the walk ends on every path.
Status withBuildData(const config::Config& cfg, const http::HttpClient& client, const std::vector<std::string>& distros,
                     const std::string& dataDir, const std::string& signingKeyType,
                     const std::function<Status(const BuildData&)>& walk) {
  std::optional<utils::TempDir> temporary;
  auto dataProvider = ::velto::provider::setupData(
      dataDir, distros, temporary, [&](const std::string& dir) { return provider::NewDataProvider(dir, cfg, client); },
      std::optional<core::SigningKeyType>(signingKeyType));
  if (!dataProvider) return base::fail(dataProvider.error());
  auto signingKey = dataProvider->GetSigningKey(signingKeyType);
  if (!signingKey) return base::fail(signingKey.error());
  return walk(BuildData{*dataProvider, *signingKey});
}

}  // namespace

Status HarmonyOSProcesser::_setup(const std::vector<std::string>& distros, const std::string& dataDir,
                                  const std::string& signingKeyType) const {
  return withBuildData(cfg_, client_, distros, dataDir, signingKeyType, [&](const BuildData& data) -> Status {
    // The modifier runs ohpm: a missing tool stops the setup before the project is touched.
    auto tools = command_line_tools::NewCommandLineTools();
    if (!tools) return base::fail(tools.error());
    return data.provider.IterateDistro(distros, [&](const provider::Distro& distro) -> Status {
      VELTO_TRY(setupDistro(cfg_, data, distro, *tools));
      base::printf("finished setup for %s\n", distro.Name);
      return {};
    });
  });
}

Status HarmonyOSProcesser::_build(const std::vector<std::string>& distros, const BuildOptions& options) const {
  // The keystore signs at the very end of a long build: a missing one is reported first.
  if (::access(options.P12File.c_str(), R_OK) != 0) {
    return base::fail(base::errorf("failed to read the p12 file: %w", base::sysError("open", options.P12File, errno)));
  }
  return withBuildData(cfg_, client_, distros, options.DataDir, options.SigningKeyType,
                       [&](const BuildData& data) -> Status {
                         auto tools = command_line_tools::NewCommandLineTools();
                         if (!tools) return base::fail(tools.error());
                         builder::Builder builder(*tools);
                         return data.provider.IterateDistro(distros, [&](const provider::Distro& distro) -> Status {
                           VELTO_TRY(setupDistro(cfg_, data, distro, *tools));
                           std::fflush(stdout);
                           VELTO_TRY(tools->hvigorw.Run({"clean"}));
                           builder::BuildRequest request;
                           request.GameId = cfg_.GameId;
                           request.Distro = distro.Name;
                           request.P12File = options.P12File;
                           request.P12Pass = options.P12Pass;
                           request.KeyAlias = data.signingKey.KeyAlias;
                           request.Profile = data.signingKey.Profile;
                           request.Certificate = data.signingKey.Certificate;
                           request.Type = options.SigningKeyType;
                           request.PackageFormat = options.PackageFormat;
                           request.BuildMode = options.BuildMode;
                           request.HvigorwOptions = options.HvigorwOptions;
                           return builder.Build(request);
                         });
                       });
}

}  // namespace velto::harmonyos
