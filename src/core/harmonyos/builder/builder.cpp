/*
 * Turns a BuildRequest into one hvigorw assemble run and one signing run. Build normalises the
 * mode, creates velto-build/<format>/<mode>, takes the product name from the working directory,
 * and runs the assemble arguments followed by the caller's HvigorwOptions. It then signs the
 * unsigned package path given by prepareAssembleArgs into a timestamped file. A failure of either
 * tool ends the build at that step.
 */
#include "core/harmonyos/builder/builder.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "base/file.hpp"

namespace velto::harmonyos::builder {

namespace {

// The local time as year-month-day_hour-minute-second.
std::string buildTime() {
  std::time_t now = std::time(nullptr);
  // localtime_r fills this local struct instead of shared static storage.
  std::tm local{};
  ::localtime_r(&now, &local);
  // The format yields 19 characters, well inside 32 bytes.
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d_%H-%M-%S", &local);
  return buf;
}

// Certificate and profile names are resolved against ./signing-keys in the working directory.
std::string signingKeyPath(const std::string& name) { return base::sprintf("./signing-keys/%s", name); }

}  // namespace

std::string normalizeBuildMode(const std::string& packageFormat, const std::string& buildMode) {
  if (buildMode == "debug" || buildMode == "release") return buildMode;
  // Any other value, empty included, falls back by format: ("hap", "") gives debug, ("app",
  // "fast") gives release.
  return packageFormat == "hap" ? "debug" : "release";
}

base::Result<std::string> getProductName() {
  char buf[4096];
  // A working directory longer than the 4096-byte buffer makes getcwd fail and is returned as an
  // error.
  if (::getcwd(buf, sizeof buf) == nullptr) return base::fail(base::sysError("getwd", ".", errno));
  std::string cwd = buf;
  // /home/u/MyGame gives MyGame; the root stays /.
  return cwd == "/" ? cwd : cwd.substr(cwd.find_last_of('/') + 1);
}

AssembleArgs prepareAssembleArgs(const std::string& packageFormat, const std::string& mode,
                                 const std::string& productName) {
  std::string modeArg = base::sprintf("buildMode=%s", mode);
  if (packageFormat == "hap") {
    std::puts("Running assembleHap...");
    // These unsigned paths are fixed; signing reads the package from them, so they must match
    // where the assemble task writes.
    return {{"assembleHap", "--mode", "module", "-p", "product=default", "-p", modeArg, "--no-daemon"},
            "./entry/build/default/outputs/default/entry-default-unsigned.hap"};
  }
  std::puts("Running assembleApp...");
  return {{"assembleApp", "--mode", "project", "-p", "product=default", "-p", modeArg, "--no-daemon"},
          base::sprintf("./build/outputs/default/%s-default-unsigned.app", productName)};
}

std::string getOutputFilePath(const std::string& outputDir, const std::string& gameId, const std::string& mode,
                              const std::string& packageFormat, const std::string& time) {
  // For game g1 in release mode as an app this gives <outputDir>/g1_<time>_release.app.
  return base::joinPath(outputDir,
                        base::sprintf("%s_%s_%s%s", gameId, time, mode, packageFormat == "hap" ? ".hap" : ".app"));
}

std::vector<std::string> prepareSignArgs(const BuildRequest& request, const std::string& inFile,
                                         const std::string& outFile) {
  // The one password fills both -keyPwd and -keystorePwd.
  return {"sign-app",
          "-keyAlias",
          request.KeyAlias,
          "-signAlg",
          "SHA256withECDSA",
          "-mode",
          "localSign",
          "-appCertFile",
          signingKeyPath(request.Certificate),
          "-profileFile",
          signingKeyPath(request.Profile),
          "-inFile",
          inFile,
          "-keystoreFile",
          request.P12File,
          "-outFile",
          outFile,
          "-keyPwd",
          request.P12Pass,
          "-keystorePwd",
          request.P12Pass,
          "-signCode",
          "1"};
}

base::Status Builder::Build(const BuildRequest& request) const {
  base::printf("build %s for distro: `%s`\n", request.PackageFormat, request.Distro);
  std::string mode = normalizeBuildMode(request.PackageFormat, request.BuildMode);
  std::string outputDir = base::sprintf("./velto-build/%s/%s", request.PackageFormat, mode);
  if (auto s = base::makeDirs(outputDir, 0777); !s)
    return base::fail(base::errorf("failed to create output dir %s: %w", outputDir, s.error()));
  auto productName = getProductName();
  if (!productName) return base::fail(productName.error());

  AssembleArgs assemble = prepareAssembleArgs(request.PackageFormat, mode, *productName);
  // Caller options come after the fixed ones.
  assemble.args.insert(assemble.args.end(), request.HvigorwOptions.begin(), request.HvigorwOptions.end());
  // Flushing before the child writes keeps this program's buffered lines ahead of the tool's
  // output.
  std::fflush(stdout);
  VELTO_TRY(clts_.hvigorw.Run(assemble.args));

  // The time is taken after assembly, so it marks when signing starts.
  std::string outFile = getOutputFilePath(outputDir, request.GameId, mode, request.PackageFormat, buildTime());
  std::vector<std::string> signArgs = prepareSignArgs(request, assemble.unsignedPackage, outFile);
  std::puts("Signing output...");
  std::fflush(stdout);
  VELTO_TRY(clts_.hapSignTool.Run(signArgs));
  base::printf("Build and signing for %s completed successfully.\n", request.PackageFormat);
  return {};
}

}  // namespace velto::harmonyos::builder
