/*
 * Runs the Gradle assemble task for one distro, then collects the APKs it produced from the
 * application module's output folder into APKs/ under time-stamped names. Build ends by calling
 * CopyAPK. Both depend on the working directory being the project root, because getAppFolder and
 * the output path are relative.
 */
#include "core/android/builder/builder.hpp"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "base/file.hpp"
#include "core/utils/file_util.hpp"

namespace velto::android::builder {

using base::Status;

// The folders are checked in this order, so a project with both uses "app". With neither, the APKs
// are looked for under the root's own build/outputs.
std::string getAppFolder() {
  if (base::pathExists("app")) return "app";
  if (base::pathExists("launcher")) return "launcher";
  return "";
}

base::Result<std::vector<std::string>> Builder::Build(const BuildRequest& br) const {
  base::printf("build apk for distro: `%s`\n", br.Distro);
  const std::string task = br.Debug ? "assembleDebug" : "assembleRelease";
  std::vector<std::string> args{task, "--stacktrace"};
  // Caller options go after the task and --stacktrace, e.g. ["assembleRelease", "--stacktrace",
  // "-Pfoo=1"].
  args.insert(args.end(), br.GradleOptions.begin(), br.GradleOptions.end());
  if (auto s = gradle_->Run(args); !s)
    return base::fail(base::errorf("gradle %s failed for distro %s: %w", task, br.Distro, s.error()));
  return CopyAPK(br);
}

base::Result<std::vector<std::string>> Builder::CopyAPK(const BuildRequest& br) const {
  std::string type = br.Debug ? "debug" : "release";
  // E.g. a debug build in an "app" project reads app/build/outputs/apk/debug.
  std::string outputDir = base::joinPath(base::joinPath(getAppFolder(), "build/outputs/apk"), type);
  std::error_code ec;
  std::vector<std::string> names;
  // Iteration stops at the first error, and the error left in ec makes the function fail. This
  // includes an output folder that does not exist.
  for (std::filesystem::directory_iterator it(outputDir, ec), end; !ec && it != end; it.increment(ec))
    names.push_back(it->path().filename().string());
  if (ec) return base::fail(base::sysError("open", outputDir, ec.value()));
  // This counts every entry, not only .apk files, so a folder holding only other files passes here
  // and an empty list is returned.
  if (names.empty()) return base::fail(base::errorf("missing apk in %s", outputDir));
  // Sorting makes the copy order, and so which file gets the _2 or _3 suffix, independent of
  // directory order.
  std::sort(names.begin(), names.end());

  char stamp[32];
  std::time_t now = std::time(nullptr);
  // Local time is read once, so every APK copied by one call shares the same stamp.
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H-%M-%S", std::localtime(&now));
  std::vector<std::string> copied;
  for (const auto& name : names) {
    if (!name.ends_with(".apk")) continue;
    std::string stem = base::sprintf("APKs/%s_%s_%s", br.Distro, std::string(stamp), type);
    // APKs copied within the same second (split APKs, or a quick rebuild) keep distinct names.
    std::string target = stem + ".apk";
    // E.g. for distro "demo" the first target is APKs/demo_<stamp>_release.apk. A second APK
    // becomes demo_<stamp>_release_2.apk, a third _3.
    for (int n = 2; base::pathExists(target); ++n) target = base::sprintf("%s_%d.apk", stem, n);
    std::string source = base::joinPath(outputDir, name);
    base::printf("copy apk from `%s` to `%s`\n", source, target);
    // A failed copy stops the loop; files already copied stay in APKs/, but their paths are not
    // returned.
    if (auto s = utils::CopyFile(source, target); !s) return base::fail(s.error());
    copied.push_back(target);
  }
  return copied;
}

}  // namespace velto::android::builder
