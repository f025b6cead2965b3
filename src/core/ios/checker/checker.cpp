/*
 * Opens an IPA, checks the whole archive's layout before writing anything, and unpacks into a
 * private scratch folder only the few bundle files the checks read. NewIPAChecker makes the
 * folder, picks the .app bundle and extracts; the Check methods then build the JSON, plist,
 * provisioning and Mach-O sub-checkers on first use and cache them. Each recorded result goes into
 * Errors, and any failure clears CheckPassed. Domain-gated entries only run once the JSON checker
 * exists and its config lists a domain, so ContainsVeltoSDKJson or CheckVeltoSDKJson is called
 * before the other checks. The destructor removes the scratch folder through Cleanup.
 */
#include "core/ios/checker/checker.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <map>
#include <set>

#include "base/file.hpp"
#include "base/url.hpp"
#include "base/zip_archive.hpp"
#include "core/ios/checker/catalogue.hpp"

namespace velto::ios::checker {

using base::Result;
using base::Status;

namespace {

// Scratch files are the run's own: private to the user, and removable whatever the archive said.
constexpr mode_t kScratchDirMode = 0700;
constexpr mode_t kScratchFileMode = 0600;

// What the archive holds, by path below the extraction folder: the folders (named or implied by a longer path)
// and the last file entry of each path.
struct ArchiveLayout {
  std::set<std::string> Folders;
  // Holds pointers to the reader's entries rather than copies, so the layout is used only
  // alongside the reader it was built from.
  std::map<std::string, const base::ZipEntry*> Files;
};

// Lays out every entry as the extraction would place it, refusing entries that would land outside the folder and
// symbolic links, so that a hostile archive is refused before anything is written.
Result<ArchiveLayout> layOut(const base::ZipReader& reader) {
  ArchiveLayout layout;
  for (const base::ZipEntry& entry : reader.entries()) {
    // An empty optional means the entry name would resolve outside the extraction folder.
    const auto path = base::entryPathBelow(entry.Name);
    if (!path)
      return base::fail(base::errorf("refusing zip entry %q: it leads outside the extraction folder", entry.Name));
    if (entry.Symlink) return base::fail(base::errorf("refusing zip entry %q: it is a symbolic link", entry.Name));
    // An empty path is accepted only for a directory entry, which then names the extraction folder
    // itself and adds nothing below it.
    if (path->empty() && !entry.Directory)
      return base::fail(base::errorf("refusing zip entry %q: it has no name", entry.Name));
    // Each prefix that ends before a slash becomes a folder, so the single entry
    // "Payload/A.app/Info.plist" also implies "Payload" and "Payload/A.app".
    for (std::size_t slash = path->find('/'); slash != std::string::npos; slash = path->find('/', slash + 1))
      layout.Folders.insert(path->substr(0, slash));
    if (entry.Directory) {
      if (!path->empty()) layout.Folders.insert(*path);
    } else {
      // A later entry with the same path replaces an earlier one. A path may also end up both here
      // and in Folders.
      layout.Files[*path] = &entry;
    }
  }
  return layout;
}

// Splits on every slash and keeps empty parts: "a//b" gives "a", "", "b", and "" gives one empty
// part. The result is never empty, which findAppBundle relies on.
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t slash = path.find('/', start);
    parts.push_back(path.substr(start, slash - start));
    if (slash == std::string_view::npos) return parts;
    start = slash + 1;
  }
}

// The .app folder a lexical walk of the unpacked tree settles on: folders whose path holds "__MACOSX" are passed
// over, a .app folder is not entered, and the last one visited wins. A walk visits paths in the order of their
// components, so that is the greatest such folder in that order.
Result<std::string> findAppBundle(const ArchiveLayout& layout) {
  std::optional<std::vector<std::string_view>> found;
  std::string foundPath;
  for (const std::string& folder : layout.Folders) {
    if (!folder.ends_with(".app") || folder.find("__MACOSX") != std::string::npos) continue;
    auto parts = components(folder);
    // All components but the last are checked, so "Payload/A.app/PlugIns/B.app" is skipped because
    // it lies inside A.app.
    const bool insideApp =
        std::any_of(parts.begin(), parts.end() - 1, [](std::string_view p) { return p.ends_with(".app"); });
    if (insideApp) continue;
    // Comparing component lists differs from comparing whole strings. As strings "a/b.app" is
    // greater than "a-x.app" ('/' sorts after '-'), but by components "a" is less than "a-x.app",
    // so "a-x.app" wins, as a folder walk would have it.
    if (!found || *found < parts) {
      found = std::move(parts);
      foundPath = folder;
    }
  }
  if (!found) return base::fail("no .app bundle found in IPA");
  return foundPath;
}

// Writes one file entry below the extraction folder.
Status extractFile(const base::ZipReader& reader, const base::ZipEntry& entry, const std::string& target,
                   std::uint64_t limit) {
  // Missing parent folders are made private first; the limit caps how many bytes the entry may
  // unpack to.
  VELTO_TRY(base::makeDirs(base::parentDir(target), kScratchDirMode));
  return reader.extract(entry, target, kScratchFileMode, limit);
}

// The bundle's name without ".app": the name of its executable.
std::string executableName(const std::string& appPath) {
  // When the path holds no slash, rfind gives npos and npos + 1 wraps to 0, so the whole path is
  // taken.
  std::string name = appPath.substr(appPath.rfind('/') + 1);
  // Relies on the name ending in ".app", which findAppBundle guarantees: "Game.app" gives "Game".
  return name.substr(0, name.size() - 4);
}

// Unpacks what the checks read from the bundle: its Info.plist, provisioning profile, SDK config files and
// executable. Entries of those names that are folders become folders.
Status extractBundleFiles(const base::ZipReader& reader, const ArchiveLayout& layout, const std::string& appRelative,
                          const std::string& tempDir) {
  const std::string appPath = base::joinPath(tempDir, appRelative);
  // The bundle folder is made even when none of the listed files is in the archive, so AppPath
  // always names an existing folder.
  VELTO_TRY(base::makeDirs(appPath, kScratchDirMode));
  const std::string executable = executableName(appPath);
  for (const std::string& name : {std::string("Info.plist"), std::string("embedded.mobileprovision"),
                                  std::string("VeltoSDK.json"), std::string("UOPSDKConfig.json"), executable}) {
    const std::string relative = appRelative + "/" + name;
    const std::string target = base::joinPath(tempDir, relative);
    // A folder of that name wins over a file entry of the same path. The checks then find a
    // folder, and isFile, for one, rejects it.
    if (layout.Folders.contains(relative)) {
      VELTO_TRY(base::makeDirs(target, kScratchDirMode));
      continue;
    }
    auto file = layout.Files.find(relative);
    // Names the archive lacks are skipped here, and the checks that read them deal with their
    // absence.
    if (file == layout.Files.end()) continue;
    // The executable gets its own size cap, and the smaller bundle files share another.
    const std::uint64_t limit = name == executable ? kMaxExecutableSize : kMaxBundleFileSize;
    VELTO_TRY(extractFile(reader, *file->second, target, limit));
  }
  return {};
}

bool isFile(const std::string& path) {
  struct stat st {};
  // stat follows symbolic links, and anything that exists and is not a directory counts as a file.
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

}  // namespace

Result<std::unique_ptr<IPAChecker>> NewIPAChecker(const std::string& ipaPath, std::vector<std::string> noErrors,
                                                  std::vector<std::string> noWarnings) {
  // The relative pattern puts the folder in the current working directory. mkdtemp fills in the Xs
  // in place, so the pattern then holds the real name.
  std::string pattern = "ipa_inspect_XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr)
    return base::fail(base::errorf("failed to create temp dir: %v", base::sysError("mkdirtemp", pattern, errno)));
  std::unique_ptr<IPAChecker> checker(new IPAChecker());
  checker->TempDir = pattern;
  // Set as soon as the folder exists. After this, every return, failing or not, leaves the folder
  // owned by the checker, whose destructor removes it.
  checker->removeOnInterrupt_.emplace(pattern);
  checker->IpaPath = ipaPath;
  checker->StartTime = std::time(nullptr);
  checker->NoErrors = std::move(noErrors);
  checker->NoWarnings = std::move(noWarnings);

  // extractIPA: everything is laid out and checked first; only the bundle files the checks read are written.
  auto reader = base::ZipReader::open(ipaPath);
  if (!reader) return base::fail(base::errorf("failed to open IPA file: %v", reader.error()));
  // The whole archive is vetted before the bundle is looked for or anything is written, so a
  // refused entry leaves only the empty scratch folder.
  auto layout = layOut(*reader);
  if (!layout) return base::fail(layout.error());
  auto app = findAppBundle(*layout);
  if (!app) return base::fail(base::errorf("failed to find .app bundle: %v", app.error()));
  VELTO_TRY(extractBundleFiles(*reader, *layout, *app, checker->TempDir));
  // AppPath is set only after extraction succeeds. Until then the checks that test it report ".app
  // path not initialized".
  checker->AppPath = base::joinPath(checker->TempDir, *app);
  return checker;
}

// A failed removal is ignored here; an explicit Cleanup call can report it.
IPAChecker::~IPAChecker() { (void)Cleanup(); }

Status IPAChecker::Cleanup() {
  // An empty TempDir means the folder is already gone, so a second call does nothing.
  if (TempDir.empty()) return {};
  VELTO_TRY(base::removeAll(TempDir));
  // Cleared only after removal succeeds, so a failed Cleanup can be retried, and the destructor
  // tries again.
  TempDir.clear();
  removeOnInterrupt_.reset();
  return {};
}

// Every result, passed or failed, goes into Errors. CheckPassed can only go from true to false.
void IPAChecker::record(check_reportor::CheckResult result) {
  if (!result.Passed) CheckPassed = false;
  Errors.push_back(std::move(result));
}

// Codes are matched exactly, so "E4" disables E4 but "e4" does not.
bool IPAChecker::disabled(std::string_view code) const {
  return std::find(NoErrors.begin(), NoErrors.end(), code) != NoErrors.end();
}

// NoErrors applies only to skippable entries, so E1 to E3 always run. Empty domain slots are
// ignored, and an entry runs when it names no domain or any of its domains is listed. For example,
// E7 runs when VeltoSDK.json lists "topon", but not when it lists only "weixin".
bool IPAChecker::runs(const CheckItem& item) const {
  if (item.skip == Skip::Allowed && disabled(item.CheckId)) return false;
  bool named = false, listed = false;
  for (std::string_view domain : item.domains) {
    if (domain.empty()) continue;
    named = true;
    listed = listed || containsDomain(domain);
  }
  return !named || listed;
}

const VeltoConfigData* IPAChecker::veltoConfig() const {
  // Null until jsonChecker() has built the checker and that checker holds a parsed config. Until
  // then containsDomain is false and domain-gated entries do not run.
  return jsonChecker_ && jsonChecker_->ConfigData ? &*jsonChecker_->ConfigData : nullptr;
}

bool IPAChecker::containsDomain(std::string_view domain) const {
  const VeltoConfigData* config = veltoConfig();
  if (!config || !config->Domain) return false;
  return std::find(config->Domain->begin(), config->Domain->end(), domain) != config->Domain->end();
}

// Built on first use and kept. A failure is not cached, so the next call tries again.
Result<JsonChecker*> IPAChecker::jsonChecker() {
  if (!jsonChecker_) {
    auto made = NewJsonChecker(AppPath);
    if (!made) return base::fail(made.error());
    jsonChecker_ = std::move(*made);
  }
  return &*jsonChecker_;
}

Result<PlistChecker*> IPAChecker::plistChecker() {
  if (!plistChecker_) {
    auto made = NewPlistChecker(base::joinPath(AppPath, "Info.plist"));
    if (!made) return base::fail(made.error());
    plistChecker_ = std::move(*made);
  }
  return &*plistChecker_;
}

Result<ProvisionChecker*> IPAChecker::provisionChecker() {
  if (!provisionChecker_) {
    auto made = NewProvisionChecker(base::joinPath(AppPath, "embedded.mobileprovision"));
    if (!made) return base::fail(made.error());
    provisionChecker_ = std::move(*made);
  }
  return &*provisionChecker_;
}

Result<bool> IPAChecker::ContainsVeltoSDKJson() {
  if (AppPath.empty()) return base::fail(".app path not initialized");
  auto json = jsonChecker();
  if (!json) return base::fail(json.error());
  // A set PreResult means VeltoSDK.json itself is at fault. That result is recorded as the E1
  // outcome, and false tells the caller to stop before the JSON checks.
  if ((*json)->PreResult) {
    record(*(*json)->PreResult);
    return false;
  }
  return true;
}

Result<check_reportor::CheckResult> IPAChecker::CheckVeltoSDKJson(const provider::Distro& distro) {
  if (AppPath.empty()) return base::fail(".app path not initialized");
  auto json = jsonChecker();
  if (!json) return base::fail(json.error());
  // The same result is both recorded and handed back to the caller.
  check_reportor::CheckResult result = (*json)->CheckVeltoSDKJson(distro);
  record(result);
  return result;
}

Status IPAChecker::CheckBundleID(const std::string& bundleId) {
  auto plist = plistChecker();
  if (!plist) return base::fail(plist.error());
  record((*plist)->CheckBundleID(bundleId));
  return {};
}

Status IPAChecker::CheckSigning(const core::IOSSigningKey& key) {
  auto profile = provisionChecker();
  if (!profile) return base::fail(profile.error());
  record((*profile)->CheckSigning(key));
  return {};
}

Status IPAChecker::CheckPermissions() {
  auto plist = plistChecker();
  if (!plist) return base::fail(plist.error());
  for (const CheckItem* item : kCatalogue) {
    // Of the catalogue, only E4 to E7 carry a permission key, and they are checked in catalogue
    // order.
    if (item->permissionKey.empty() || !runs(*item)) continue;
    CheckResult result = (*plist)->CheckPermission(std::string(item->permissionKey), *item);
    // Only each result's Errors list is kept here, and CheckPassed follows the result's own flag.
    for (auto& r : result.Errors) Errors.push_back(std::move(r));
    if (!result.CheckPassed) CheckPassed = false;
  }
  return {};
}

Status IPAChecker::CheckSchemes() {
  auto plist = plistChecker();
  if (!plist) return base::fail(plist.error());
  for (const CheckItem* item : kCatalogue) {
    // Only E8 to E13 carry scheme lists.
    if (item->schemes.empty() || !runs(*item)) continue;
    record((*plist)->CheckScheme(item->schemes, *item));
  }
  return {};
}

Result<std::string> IPAChecker::FindExecutable() const {
  // The executable must sit at the bundle root under the bundle's own name, as in "Game.app/Game".
  const std::string path = base::joinPath(AppPath, executableName(AppPath));
  if (!isFile(path)) return base::fail(base::errorf("executable not found at expected path: %s", path));
  return path;
}

Status IPAChecker::CheckCapabilities(const provider::Distro& distro) {
  auto executable = FindExecutable();
  if (!executable) return base::fail(executable.error());
  // The Mach-O checker is built once and reused, but the executable's presence is checked on every
  // call.
  if (!machChecker_) {
    auto made = NewMachChecker(*executable);
    if (!made) return base::fail(made.error());
    machChecker_ = std::move(*made);
  }
  if (runs(ErrCapabilityAssociatedDomains)) {
    auto link = distro.Parameters.find("game_universal_link");
    if (link == distro.Parameters.end()) {
      // Without the link the other capabilities are not looked at either.
      record(failedResult(ErrCapabilityAssociatedDomains, "Unable to find \"game_universal_link\" in VeltoSDK.json"));
      return {};
    }
    auto entry = convertToAppLinks(link->second);
    // A link that cannot be turned into an applinks entry is returned as an error rather than
    // recorded as a failed E14.
    if (!entry) return base::fail(entry.error());
    record(machChecker_->CheckAssociatedDomains(*entry));
  }
  if (runs(ErrCapabilitySignInWithApple)) {
    // The key being present is enough to pass; its value is not looked at here.
    record(machChecker_->Entitlements.find("com.apple.developer.applesignin")
               ? passedResult(ErrCapabilitySignInWithApple)
               : failedResult(ErrCapabilitySignInWithApple, "Missing 'com.apple.developer.applesignin' entitlement"));
  }
  if (runs(ErrCapabilityPush)) record(machChecker_->CheckAPSEnvironment());
  return {};
}

Status IPAChecker::CheckUOPSDKConfigJson(const provider::Distro& distro) {
  // Tested before the JSON checker is fetched, so a skipped E17 never builds it.
  if (!runs(ErrUOPConfig)) return {};
  auto json = jsonChecker();
  if (!json) return base::fail(json.error());
  record((*json)->CheckUOPSDKConfigJson(distro));
  return {};
}

Result<std::string> convertToAppLinks(const std::string& url) {
  auto parsed = base::parseURL(url);
  if (!parsed) return base::fail(base::errorf("invalid URL: %v", parsed.error()));
  std::string host = parsed->host;
  if (host.empty() && !url.starts_with("http")) {
    auto withScheme = base::parseURL("https://" + url);
    if (!withScheme) return base::fail(base::errorf("invalid URL after adding schema: %v", withScheme.error()));
    host = withScheme->host;
  }
  if (host.empty()) return base::fail("URL doesn't contain a valid host");
  return "applinks:" + host;
}

}  // namespace velto::ios::checker
