#include "core/android/builder/builder.hpp"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "base/file.hpp"
#include "core/utils/file_util.hpp"

namespace velto::android::builder {

using base::Status;

std::string getAppFolder() {
  if (base::pathExists("app")) return "app";
  if (base::pathExists("launcher")) return "launcher";
  return "";
}

Status Builder::Build(const BuildRequest& br) const {
  base::printf("build apk for distro: `%s`\n", br.Distro);
  std::vector<std::string> args{br.Debug ? "assembleDebug" : "assembleRelease", "--stacktrace"};
  args.insert(args.end(), br.GradleOptions.begin(), br.GradleOptions.end());
  VELTO_TRY(gradle_->Run(args));
  return CopyAPK(br);
}

Status Builder::CopyAPK(const BuildRequest& br) const {
  std::string type = br.Debug ? "debug" : "release";
  std::string outputDir = base::joinPath(base::joinPath(getAppFolder(), "build/outputs/apk"), type);
  std::error_code ec;
  std::vector<std::string> names;
  for (std::filesystem::directory_iterator it(outputDir, ec), end; !ec && it != end; it.increment(ec))
    names.push_back(it->path().filename().string());
  if (ec) return base::fail(base::sysError("open", outputDir, ec.value()));
  if (names.empty()) return base::fail(base::errorf("missing apk in %s", outputDir));
  std::sort(names.begin(), names.end());

  char stamp[32];
  std::time_t now = std::time(nullptr);
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H-%M-%S", std::localtime(&now));
  for (const auto& name : names) {
    if (!name.ends_with(".apk")) continue;
    std::string stem = base::sprintf("APKs/%s_%s_%s", br.Distro, std::string(stamp), type);
    // APKs copied within the same second (split APKs, or a quick rebuild) keep distinct names.
    std::string target = stem + ".apk";
    for (int n = 2; base::pathExists(target); ++n) target = base::sprintf("%s_%d.apk", stem, n);
    std::string source = base::joinPath(outputDir, name);
    base::printf("copy apk from `%s` to `%s`\n", source, target);
    VELTO_TRY(utils::CopyFile(source, target));
  }
  return {};
}

}  // namespace velto::android::builder
