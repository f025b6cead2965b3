// The IPA check: unpacks what the checks read from an IPA, learns the distro from the bundle's VeltoSDK.json and
// runs the catalogue E1 to E17 against that distro's build data, collecting the results for the report.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/interrupt.hpp"
#include "core/check_reportor/reportor.hpp"
#include "core/ios/checker/json_checker.hpp"
#include "core/ios/checker/mach_checker.hpp"
#include "core/ios/checker/plist_checker.hpp"
#include "core/ios/checker/profile_checker.hpp"
#include "core/ios/provider/data_provider.hpp"
#include "core/model.hpp"

namespace velto::ios::checker {

// The largest Info.plist, VeltoSDK.json, UOPSDKConfig.json or provisioning profile unpacked, and the largest
// executable; an IPA whose entries say more is refused before anything is written.
inline constexpr std::uint64_t kMaxBundleFileSize = 64ull << 20;
inline constexpr std::uint64_t kMaxExecutableSize = 4ull << 30;

// One check run over an IPA.
class IPAChecker {
 public:
  ~IPAChecker();
  IPAChecker(const IPAChecker&) = delete;
  IPAChecker& operator=(const IPAChecker&) = delete;

  std::string TempDir;  // the extraction folder
  std::string IpaPath;  // the IPA path as given
  std::string AppPath;  // the .app folder inside the extraction folder
  std::int64_t StartTime = 0;
  std::int64_t EndTime = 0;
  bool CheckPassed = true;
  std::vector<check_reportor::CheckResult> Errors;
  std::vector<check_reportor::CheckResult> Warnings;  // stays empty: the catalogue has no warnings
  std::vector<std::string> NoErrors;                  // codes to skip (E4 to E17)
  std::vector<std::string> NoWarnings;                // kept; selects nothing

  // Whether the bundle has VeltoSDK.json; when not, the failed E1 is recorded. Error: ".app path not initialized".
  base::Result<bool> ContainsVeltoSDKJson();
  // E1: records and returns the result of comparing VeltoSDK.json with the distro.
  base::Result<check_reportor::CheckResult> CheckVeltoSDKJson(const provider::Distro& distro);
  // E2: Info.plist's bundle ID.
  base::Status CheckBundleID(const std::string& bundleId);
  // E3: the provisioning profile's certificate against the game's signing key.
  base::Status CheckSigning(const core::IOSSigningKey& key);
  // E4 to E7: usage descriptions, each when not disabled and its domains are in the bundle's VeltoSDK.json.
  base::Status CheckPermissions();
  // E8 to E13: query schemes, likewise.
  base::Status CheckSchemes();
  // E14 to E16: the executable's entitlements; a distro without "game_universal_link" fails E14 and ends here.
  base::Status CheckCapabilities(const provider::Distro& distro);
  // E17: UOPSDKConfig.json, for Douyin bundles.
  base::Status CheckUOPSDKConfigJson(const provider::Distro& distro);

  // The executable: the .app folder joined with the bundle's name without ".app"; it must be a file. Error:
  // "executable not found at expected path: %s".
  base::Result<std::string> FindExecutable() const;
  // True when the bundle's VeltoSDK.json lists the domain.
  bool containsDomain(std::string_view domain) const;
  // The bundle's VeltoSDK.json, when it has been read.
  const VeltoConfigData* veltoConfig() const;
  // Removes the extraction folder, when there is one.
  base::Status Cleanup();

 private:
  friend base::Result<std::unique_ptr<IPAChecker>> NewIPAChecker(const std::string& ipaPath,
                                                                 std::vector<std::string> noErrors,
                                                                 std::vector<std::string> noWarnings);
  IPAChecker() = default;

  // Appends a result; a failed one turns the verdict false.
  void record(check_reportor::CheckResult result);
  bool disabled(std::string_view code) const;
  // Whether an entry runs: not skipped with --no-errors, and one of its domains (when it names any) is in the
  // bundle's VeltoSDK.json.
  bool runs(const CheckItem& item) const;
  base::Result<JsonChecker*> jsonChecker();
  base::Result<PlistChecker*> plistChecker();
  base::Result<ProvisionChecker*> provisionChecker();

  std::optional<base::RemoveOnInterrupt> removeOnInterrupt_;
  std::optional<JsonChecker> jsonChecker_;
  std::optional<PlistChecker> plistChecker_;
  std::optional<ProvisionChecker> provisionChecker_;
  std::optional<MachChecker> machChecker_;
};

// Makes the extraction folder ("ipa_inspect_" and a random suffix in the working directory), unpacks the IPA's
// bundle files into it and finds the .app folder. Errors: "failed to create temp dir: %v", those of extractIPA,
// "failed to find .app bundle: %v"; the folder is gone after an error.
base::Result<std::unique_ptr<IPAChecker>> NewIPAChecker(const std::string& ipaPath, std::vector<std::string> noErrors,
                                                        std::vector<std::string> noWarnings);

// The associated-domains entry of a universal link: "applinks:" and its host (with the port, if any); a bare host
// without a scheme is read as "https://" and the text. Errors: "invalid URL: %v", "invalid URL after adding
// schema: %v", "URL doesn't contain a valid host".
base::Result<std::string> convertToAppLinks(const std::string& url);

}  // namespace velto::ios::checker
