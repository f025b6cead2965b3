/*
 * Implements the Android processor's operations: init of build data, listing the distros known to
 * the client, and setup and build, which share `_setup`. `_setup` first checks that the working
 * folder looks like an exported Android project. It then gets a data provider, fetching into a
 * temporary folder when no data directory is given, and reads the signing key. Each distro is then
 * packed. Build also finds Gradle, runs one clean after the first pack, builds each distro and
 * ends with a summary of the collected APKs.
 */
#include "core/android/android.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>

#include "base/file.hpp"
#include "base/text.hpp"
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

namespace {

// The closing lines of a build: every APK it collected, with its size.
void printBuildSummary(const std::vector<std::string>& apks) {
  base::printf("built %d APK%s:\n", apks.size(), apks.size() == 1 ? "" : "s");
  for (const auto& apk : apks) {
    std::error_code ec;
    // The error_code overload does not throw, so an unreadable or missing APK prints "size
    // unknown".
    std::uintmax_t size = std::filesystem::file_size(apk, ec);
    base::printf("  %s (%s)\n", apk,
                 ec ? std::string("size unknown") : base::formatByteSize(static_cast<double>(size)));
  }
}

// Setup and build rewrite the project in the working directory: refuse early where there is none.
base::Status checkProjectRoot() {
  // Any one marker in the working folder is enough.
  for (const char* marker : {"settings.gradle", "build.gradle", "unityLibrary", "tuanjieLibrary"}) {
    if (base::pathExists(marker)) return {};
  }
  // When the working folder cannot be read, the message names "." instead.
  auto cwd = base::workingDirectory();
  return base::fail(
      base::errorf("%s is not the root folder of an exported Android project (no settings.gradle, build.gradle or "
                   "unityLibrary): run velto from the folder that the engine exported the Android project to",
                   cwd ? *cwd : std::string(".")));
}

}  // namespace

// Example: {"upush", "vivo", "abc"} gains "upush_vivo" after "vivo", then loses "upush", then
// sorts to {"abc", "upush_vivo", "vivo"}. Duplicates are kept.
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
  // Every "upush" entry is removed, but only if at least one vendor was matched; otherwise "upush"
  // stays in the sorted list.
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
  // Domains without "upush" are copied in their original order, unsorted.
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
  VELTO_TRY(checkProjectRoot());
  // Without a data directory the build data is fetched into a temporary folder that goes away on every path.
  std::optional<utils::TempDir> temporary;
  auto dataProvider = ::velto::provider::setupData(dataDir, distros, temporary, [&](const std::string& dir) {
    return provider::NewDataProvider(dir, cfg_, client_);
  });
  if (!dataProvider) return base::fail(dataProvider.error());
  auto signingKey = dataProvider->GetSigningKey();
  if (!signingKey) return base::fail(signingKey.error());

  // Only builds look for Gradle. In setup it stays empty, and the dereference below is reached
  // only when `buildApk` is true.
  std::optional<builder::Gradle> gradle;
  if (buildApk) {
    auto found = builder::NewGradle();
    if (!found) return base::fail(found.error());
    gradle.emplace(std::move(*found));
  }
  // A build names its distros up front, so that each can be announced as "[i/N] distro".
  std::vector<std::string> names = distros;
  // Setup always passes one distro. A build with none named takes every distro directory under the
  // data directory.
  if (buildApk && names.empty()) {
    auto found = ::velto::provider::distroDirectories(dataProvider->GetDataDir());
    if (!found) return base::fail(found.error());
    names = std::move(*found);
  }
  // Gradle clean runs once per call, right after the first distro is packed and before its build.
  bool cleaned = false;
  std::size_t done = 0;
  std::vector<std::string> apks;
  VELTO_TRY(dataProvider->IterateDistro(names, [&](const provider::Distro& distro) -> base::Status {
    // With three distros, the lines read "[1/3] name", "[2/3] name" and "[3/3] name".
    if (buildApk) base::printf("[%d/%d] %s\n", ++done, names.size(), distro.Name);
    packer::PackRequest request = NewPackRequest(dataProvider->GetDataDir(), distro, *signingKey);
    VELTO_TRY(packer::Pack(request));
    // Setup stops after packing each distro.
    if (!buildApk) return {};
    if (!cleaned) {
      if (auto s = gradle->Run({"clean", "--quiet"}); !s)
        return base::fail(base::errorf("gradle clean failed: %w", s.error()));
      cleaned = true;
    }
    auto built = builder::Builder(*gradle).Build({distro.Name, debug, gradleOptions});
    if (!built) return base::fail(built.error());
    // The APKs of each distro are appended in iteration order.
    apks.insert(apks.end(), built->begin(), built->end());
    return {};
  }));
  // Reached only when every distro succeeded, because any failure returns early above.
  if (buildApk) printBuildSummary(apks);
  return {};
}

}  // namespace velto::android
