/*
 * Runs the three iOS commands over the one build server client and profile the processor holds.
 * Init hands a data provider to the shared init. Check opens the IPA with the checker, fetches the
 * distro its VeltoSDK.json names into a temporary folder, runs the checks in a fixed order and
 * turns the checker's recorded results into a report. Setup resolves the project folder and gets
 * build data, then lets the packer write the one distro's files. With autoconf it also runs the
 * SDK assembler with the parameters the packer left.
 */
#include "core/ios/ios.hpp"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <iostream>

#include "base/file.hpp"
#include "core/ios/assembler/assembler.hpp"
#include "core/ios/checker/checker.hpp"
#include "core/ios/packer/packer.hpp"
#include "core/ios/provider/data_provider.hpp"
#include "core/provider/common.hpp"
#include "core/utils/file_util.hpp"

namespace velto::ios {

// A failed provider is passed into InitBuildData as a failed result, which returns its error
// before anything is fetched.
base::Status IOSProcesser::Init(const std::string& dataDir, const std::vector<std::string>& distros) const {
  return core::InitBuildData(provider::NewDataProvider(dataDir, cfg_, client_), distros);
}

base::Status IOSProcesser::Check(const std::string& ipaPath, const std::string& output, bool verbose, bool /*strict*/,
                                 std::vector<std::string> noErrors, std::vector<std::string> noWarnings) const {
  std::printf("start check %s\n", ipaPath.c_str());
  std::fflush(stdout);
  // The checker removes its extraction folder when it goes away, on every way out of here.
  auto run = checker::NewIPAChecker(ipaPath, std::move(noErrors), std::move(noWarnings));
  if (!run) return base::fail(run.error());
  checker::IPAChecker& ipa = **run;

  auto hasVeltoSDKJson = ipa.ContainsVeltoSDKJson();
  if (!hasVeltoSDKJson) return base::fail(hasVeltoSDKJson.error());
  if (!*hasVeltoSDKJson) return checkReport(ipa, output, verbose);

  // The distro's build data goes into a folder of its own, removed when this returns.
  auto dataDir = utils::TempDir::Create();
  if (!dataDir) return base::fail(dataDir.error());
  auto dataProvider = provider::NewDataProvider(dataDir->path(), cfg_, client_);
  if (!dataProvider) return base::fail(dataProvider.error());
  // The distro name comes from the IPA's own config; GetDistro also writes that distro's data into
  // the temporary folder.
  auto distro = dataProvider->GetDistro(ipa.veltoConfig()->Distro);
  if (!distro) return base::fail(distro.error());

  auto veltoSDKJson = ipa.CheckVeltoSDKJson(*distro);
  if (!veltoSDKJson) return base::fail(veltoSDKJson.error());
  // The bundle ID, signing, permission, scheme, capability and Douyin config checks run in this
  // order and only on a passed VeltoSDK.json. A step that returns an error ends Check with that
  // error instead of a report.
  if (veltoSDKJson->Passed) {
    VELTO_TRY(ipa.CheckBundleID(distro->BundleId));
    auto signingKey = dataProvider->RequestSigningKey();
    if (!signingKey) return base::fail(signingKey.error());
    VELTO_TRY(ipa.CheckSigning(*signingKey));
    VELTO_TRY(ipa.CheckPermissions());
    VELTO_TRY(ipa.CheckSchemes());
    VELTO_TRY(ipa.CheckCapabilities(*distro));
    VELTO_TRY(ipa.CheckUOPSDKConfigJson(*distro));
  }
  return checkReport(ipa, output, verbose);
}

base::Status IOSProcesser::checkReport(const checker::IPAChecker& run, const std::string& output, bool verbose) const {
  // Counts the results whose Passed is false: for three error checks with one failure,
  // TotalErrorChecks is 3 and ErrorsCount is 1.
  auto failed = [](const std::vector<check_reportor::CheckResult>& list) {
    return static_cast<std::int64_t>(std::count_if(list.begin(), list.end(), [](const auto& r) { return !r.Passed; }));
  };
  check_reportor::CheckReportData report;
  report.GameId = cfg_.GameId;
  report.Platform = "ios";
  // Without a parsed config the report keeps an empty distro and empty SDK versions; a missing
  // version parameter also reads as empty.
  if (const checker::VeltoConfigData* config = run.veltoConfig()) {
    report.Distro = config->Distro;
    if (config->Parameters) {
      auto param = [&](const char* key) {
        auto it = config->Parameters->find(key);
        return it == config->Parameters->end() ? std::string() : it->second;
      };
      report.SdkVersion.Unity = param("sdk_unity_version");
      report.SdkVersion.IOS = param("sdk_ios_version");
    }
  }
  report.Artifact = base::baseName(run.IpaPath);
  report.StartTime = run.StartTime;
  // StartTime is the checker's own; the end is stamped here, when the report is built.
  report.EndTime = std::time(nullptr);
  report.CheckPassed = run.CheckPassed;
  report.TotalErrorChecks = static_cast<std::int32_t>(run.Errors.size());
  report.TotalWarningChecks = static_cast<std::int32_t>(run.Warnings.size());
  report.Errors = run.Errors;
  report.Warnings = run.Warnings;
  report.ErrorsCount = failed(run.Errors);
  report.WarningsCount = failed(run.Warnings);
  // The JSON report goes to the stream set by setReportOutput, or else to standard output, and the
  // verdict comes back as this call's status.
  return check_reportor::Report(output, verbose, report, reportOut_ ? *reportOut_ : std::cout, std::cerr);
}

base::Result<std::string> SetupFolder(bool autoconf, const std::string& xcodeProject) {
  // Without autoconf no project is looked for and the working folder is used as given.
  if (!autoconf) return std::string(".");
  auto dir = assembler::absoluteProjectDir(xcodeProject);
  if (!dir) return base::fail(dir.error());
  // Only the check's failure matters here; the project it found is not kept.
  if (auto found = assembler::findXcodeProject(*dir); !found) return base::fail(found.error());
  return *dir;
}

base::Status IOSProcesser::Setup(const std::string& distro, const std::string& dataDir, bool autoconf,
                                 const std::string& xcodeProject, bool forceDownload) const {
  // A folder without an Xcode project is refused before VeltoSDK/ is made in it.
  if (auto folder = SetupFolder(autoconf, xcodeProject); !folder) return base::fail(folder.error());
  std::printf("start setup %s\n", distro.c_str());
  std::printf("start setup VeltoSDK.json %s\n", distro.c_str());
  // Holds any temporary data folder setupData makes, so that folder lasts until Setup returns.
  std::optional<utils::TempDir> temporary;
  auto dataProvider = ::velto::provider::setupData(dataDir, {distro}, temporary, [&](const std::string& dir) {
    return provider::NewDataProvider(dir, cfg_, client_);
  });
  if (!dataProvider) return base::fail(dataProvider.error());

  std::vector<std::string> domains;
  std::map<std::string, std::string> parameters;
  std::string iconPath;
  // Only the one named distro is visited, so the captured domains, parameters and icon path are
  // that distro's.
  auto packed = dataProvider->IterateDistro({distro}, [&](const provider::Distro& d) -> base::Status {
    packer::PackRequest request{d.Name, d.Domains, d.Parameters};
    VELTO_TRY(packer::Pack(request, autoconf, xcodeProject));
    domains = d.Domains;
    parameters = std::move(request.Parameters);  // with the defaults the domains' steps added
    if (!d.Icon.empty()) iconPath = base::joinPath(base::joinPath(dataProvider->GetDataDir(), d.Name), d.Icon);
    return {};
  });
  if (!packed) return packed;
  // Without autoconf the packer's files are the whole result; the assembler runs only with
  // autoconf.
  if (!autoconf) return {};
  // The icon is read from wherever the project setup runs: a relative data folder is taken from here.
  if (!iconPath.empty() && !iconPath.starts_with('/')) {
    auto cwd = base::workingDirectory();
    if (!cwd) return base::fail(cwd.error());
    // With a data folder named data and a distro app_store, data/ios/app_store/game_icon.png
    // becomes <cwd>/data/ios/app_store/game_icon.png.
    iconPath = base::cleanPath(base::joinPath(*cwd, iconPath));
  }

  // The version is read after the packer's domain steps, so a default they added counts. An empty
  // value fails like a missing one.
  auto version = parameters.find("sdk_ios_version");
  if (version == parameters.end() || version->second.empty())
    return base::fail(base::errorf("sdk_ios_version parameter is missing for distro %s", distro));
  auto assembler = assembler::NewAssembler(cfg_.SdkReleaseUrl, version->second, domains, parameters, xcodeProject,
                                           cfg_.GameId, iconPath, forceDownload);
  if (auto s = assembler.Run(); !s) return base::fail(base::errorf("assemble sdk failed: %v", s.error()));
  return {};
}

}  // namespace velto::ios
