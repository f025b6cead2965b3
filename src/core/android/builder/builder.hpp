// Building one distro's APK with Gradle and collecting it into APKs/.
#pragma once

#include <string>
#include <vector>

#include "base/error.hpp"
#include "core/android/builder/gradle.hpp"

namespace velto::android::builder {

// What to build.
struct BuildRequest {
  std::string Distro;
  bool Debug = false;  // assembleDebug instead of assembleRelease
  std::vector<std::string> GradleOptions;
};

// Runs the assemble task of a distro and copies its APKs.
class Builder {
 public:
  explicit Builder(const Gradle& gradle) : gradle_(&gradle) {}
  // Runs assembleRelease (or assembleDebug) with --stacktrace and the request's options, then CopyAPK; returns
  // the paths of the copied APKs. A failing Gradle run is "gradle <task> failed for distro <distro>: <exit>".
  base::Result<std::vector<std::string>> Build(const BuildRequest& br) const;
  // Copies every .apk of the module's output folder to APKs/<distro>_<time>_<type>.apk; returns the copies' paths.
  base::Result<std::vector<std::string>> CopyAPK(const BuildRequest& br) const;

 private:
  const Gradle* gradle_;
};

// The application module folder: "app", else "launcher", else "" (the project root).
std::string getAppFolder();

}  // namespace velto::android::builder
