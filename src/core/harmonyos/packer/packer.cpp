/*
 * Packs one distro into the project in the working directory. NewDistroPacker copies the request
 * and builds the SDK config from its domains and its parameters, leaving out repository
 * credentials. Run first writes AppScope/resources/rawfile/VeltoSDK.json, creating rawfile when it
 * is absent. Run then copies the signing profile and certificate from the data directory into
 * ./signing-keys.
 */
#include "core/harmonyos/packer/packer.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "base/file.hpp"
#include "core/provider/common.hpp"
#include "core/utils/file_util.hpp"

namespace velto::harmonyos::packer {

using base::Status;

namespace {

// Fails unless `path` is a directory.
Status requireDirectory(const std::string& path) {
  struct stat st {};
  // A missing path gets its own message; any other stat failure carries the errno.
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return base::fail(base::errorf("directory %s does not exist", path));
    return base::fail(base::sysError("stat", path, errno));
  }
  if (!S_ISDIR(st.st_mode)) return base::fail(base::errorf("%s exists but is not a directory", path));
  return {};
}

}  // namespace

// Example: sdk_ohpm_repo_access_token ends with the suffix, so it is dropped from the packed
// config.
bool isRepositoryCredential(const std::string& parameter) { return parameter.ends_with("_repo_access_token"); }

DistroPacker NewDistroPacker(const PackRequest& request) {
  DistroPacker packer;
  packer.Distro = request.DistroName;
  packer.Config.Distro = request.DistroName;
  packer.Config.Domains = sdk_config::WithoutSdkAndGame(request.Domains);
  for (const auto& [key, value] : request.Parameters) {
    if (!isRepositoryCredential(key)) packer.Config.Parameters[key] = value;
  }
  packer.DistroDir = base::joinPath(request.DataDir, request.DistroName);
  packer.Options = request;
  return packer;
}

Status Pack(const PackRequest& request) { return NewDistroPacker(request).Run(); }

Status DistroPacker::Run() const {
  VELTO_TRY(packConfig());
  return packSigningConfigs();
}

Status DistroPacker::packConfig() const {
  char cwd[4096];
  // The working directory is read into a fixed 4096-byte buffer, and a failure reports errno.
  if (::getcwd(cwd, sizeof cwd) == nullptr) return base::fail(base::sysError("getwd", ".", errno));
  std::string resources = base::joinPath(cwd, "AppScope/resources");
  // The resources directory must already exist; only rawfile below it is created.
  VELTO_TRY(requireDirectory(resources));
  std::string rawfile = base::joinPath(resources, "rawfile");
  if (!base::pathExists(rawfile)) {
    if (::mkdir(rawfile.c_str(), utils::kDirMode) != 0)
      return base::fail(
          base::errorf("failed to create directory %s: %w", rawfile, base::sysError("mkdir", rawfile, errno)));
  } else if (auto s = requireDirectory(rawfile); !s) {
    return s;
  }
  std::string file = base::joinPath(rawfile, "VeltoSDK.json");
  // A VeltoSDK.json that is already there keeps its file mode.
  if (auto s =
          base::rewriteFile(file, sdk_config::EncodeVeltoSDKJson(Config), utils::kFileMode, base::ExistingMode::Keep);
      !s)
    return s;
  base::printf("finished setup VeltoSDK.json for %s, filepath=%s\n", Distro, file);
  return {};
}

Status DistroPacker::packSigningConfigs() const {
  // Signing is skipped unless both names are set; one name alone is also skipped.
  if (Options.Profile.empty() || Options.Certificate.empty()) {
    std::fputs("skip generate harmonyos signing key\n", stdout);
    return {};
  }
  // The names come from the data directory's signing key record and must not lead out of ./signing-keys.
  VELTO_TRY(provider::checkPathElement(Options.Profile, "signing profile"));
  VELTO_TRY(provider::checkPathElement(Options.Certificate, "signing certificate"));
  if (auto s = base::makeDirs("./signing-keys", utils::kDirMode); !s)
    return base::fail(base::errorf("failed to create signing-keys directory: %w", s.error()));
  for (const std::string* name : {&Options.Profile, &Options.Certificate}) {
    // Each file keeps its name: DataDir/name is copied to ./signing-keys/name.
    VELTO_TRY(utils::CopyFile(base::joinPath(Options.DataDir, *name), "./signing-keys/" + *name));
  }
  return {};
}

}  // namespace velto::harmonyos::packer
