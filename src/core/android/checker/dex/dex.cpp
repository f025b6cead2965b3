/*
 * Finds advertising SDKs in a decoded APK by folder names. LoadCodePackages walks the decoder
 * output and hands each folder named "smali..." to collectPackagesFromSmaliDir, which records the
 * dotted name of every folder below it that passes hasPreservedPrefix. The set is built once and
 * cached in CodePackages. checkPackage, which serves CheckUnityAds and CheckGoogleAds, first asks
 * shouldCheckDomain whether a store domain is involved, and only then loads the set and looks the
 * package up.
 */
#include "core/android/checker/dex/dex.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <vector>

#include "base/file.hpp"

namespace velto::android::checker::dex {
namespace {

using base::fail;
using base::sysError;

// Skip leaves the folder's subtree unwalked, as LoadCodePackages does after scanning a smali
// folder itself.
enum class Visit { Descend, Skip };
using DirVisitor = std::function<Visit(const std::string& path, const std::string& name)>;

// Calls `visit` for every folder below `dir`, depth first in name order, without following links; a folder it
// answers Skip for is not entered. The first error (a folder that cannot be read) ends the walk.
base::Status walkFoldersBelow(const std::string& dir, const DirVisitor& visit) {
  DIR* handle = ::opendir(dir.c_str());
  if (!handle) return fail(sysError("open", dir, errno));
  std::vector<std::string> names;
  // readdir returns null both at the end and on failure, so errno is cleared first and read
  // afterwards to tell the two apart.
  errno = 0;
  while (const dirent* entry = ::readdir(handle)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  // errno is saved before closedir, which may change it.
  const int readErr = errno;
  ::closedir(handle);
  if (readErr != 0) return fail(sysError("readdirent", dir, readErr));
  // Sorting gives the same visit order on every file system, whatever order readdir returns.
  std::sort(names.begin(), names.end());

  for (const auto& name : names) {
    const std::string path = base::joinPath(dir, name);
    struct stat st {};
    // lstat reports a link as a link, so S_ISDIR is false for a link to a folder and links are
    // never entered.
    if (::lstat(path.c_str(), &st) != 0) return fail(sysError("lstat", path, errno));
    if (!S_ISDIR(st.st_mode)) continue;
    if (visit(path, name) == Visit::Skip) continue;
    VELTO_TRY(walkFoldersBelow(path, visit));
  }
  return {};
}

bool hasPreservedPrefix(std::string_view package) {
  return std::any_of(PreservedPrefixes.begin(), PreservedPrefixes.end(),
                     [&](std::string_view prefix) { return package.starts_with(prefix); });
}

}  // namespace

CheckerDexProcessor NewCheckDexProcessor(std::string decompiledPath) {
  CheckerDexProcessor processor;
  processor.DecompiledPath = std::move(decompiledPath);
  return processor;
}

base::Status collectPackagesFromSmaliDir(const std::string& smaliDir, std::set<std::string>& packages) {
  // With smaliDir "/out/smali" (10 characters) the prefix is 11, so a folder path
  // "/out/smali/com/unity3d" becomes "com/unity3d", then "com.unity3d". A trailing slash is not
  // counted twice.
  const std::size_t prefixLength = smaliDir.size() + (smaliDir.ends_with('/') ? 0 : 1);
  return walkFoldersBelow(smaliDir, [&](const std::string& path, const std::string&) {
    std::string package = path.substr(prefixLength);
    std::replace(package.begin(), package.end(), '/', '.');
    // Every level is tested on its own, so "com", "com.unity3d" and "com.unity3d.ads" all enter
    // the set. Folders outside the prefixes are still descended into.
    if (hasPreservedPrefix(package)) packages.insert(std::move(package));
    return Visit::Descend;
  });
}

void recordPackageFolders(std::string_view folder, std::set<std::string>& packages) {
  // Each pass takes the text up to the next slash, and the last pass takes the whole text:
  // "com/unity3d/ads" gives "com", "com/unity3d", then "com/unity3d/ads".
  for (std::size_t end = folder.find('/');; end = folder.find('/', end + 1)) {
    std::string package(folder.substr(0, end));
    std::replace(package.begin(), package.end(), '/', '.');
    if (hasPreservedPrefix(package)) packages.insert(std::move(package));
    if (end == std::string_view::npos) break;
  }
}

bool shouldCheckDomain(const std::set<std::string>& domains) {
  return std::any_of(AdPluginCheckChannels.begin(), AdPluginCheckChannels.end(),
                     [&](std::string_view channel) { return domains.contains(std::string(channel)); });
}

base::Status CheckerDexProcessor::LoadCodePackages() {
  struct stat st {};
  // stat follows a link, so the root may be a link even though the walk below never follows links.
  if (::stat(DecompiledPath.c_str(), &st) != 0) return fail(sysError("lstat", DecompiledPath, errno));
  if (!S_ISDIR(st.st_mode)) return fail(base::sprintf("%s is not a directory", DecompiledPath));

  // Found packages are kept only when the whole tree was walked, so that a failed load is tried again rather than
  // leaving a partial set that would let an advertising SDK pass.
  std::set<std::string> found;
  auto walked = walkFoldersBelow(DecompiledPath, [&](const std::string& path, const std::string& name) {
    if (!name.starts_with("smali")) return Visit::Descend;
    (void)collectPackagesFromSmaliDir(path, found);  // a damaged smali folder costs only its own packages
    return Visit::Skip;
  });
  if (!walked) return walked;
  // merge adds to a set that is already present and keeps the names already in it.
  if (!CodePackages) CodePackages.emplace();
  CodePackages->merge(found);
  return {};
}

CheckReturn CheckerDexProcessor::checkPackage(CheckResult result, const std::set<std::string>& domains,
                                              std::string_view package) {
  if (!shouldCheckDomain(domains)) {
    result.Passed = true;
    return {std::move(result), {}};
  }
  if (!CodePackages) {
    // On a failed load the result goes back with Passed as it came in. CodePackages stays absent,
    // so a later check tries again.
    if (auto loaded = LoadCodePackages(); !loaded) return {std::move(result), loaded};
  }
  // Only an exact dotted name matches. Because every level is recorded, code under
  // "com/unity3d/ads/x" also makes "com.unity3d.ads" present.
  result.Passed = !CodePackages->contains(std::string(package));
  return {std::move(result), {}};
}

CheckReturn CheckerDexProcessor::CheckUnityAds(CheckResult result, const std::set<std::string>& domains) {
  return checkPackage(std::move(result), domains, kUnityAdsPackage);
}

CheckReturn CheckerDexProcessor::CheckGoogleAds(CheckResult result, const std::set<std::string>& domains) {
  return checkPackage(std::move(result), domains, kGoogleAdsPackage);
}

}  // namespace velto::android::checker::dex
