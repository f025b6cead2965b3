// Helpers of the packer tests: a scratch project that is the working directory while it lives, and
// environment overrides that are undone at the end of a test.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/scoped.hpp"
#include "support/temp_dir.hpp"

namespace velto::testing {

// A scratch folder that is the working directory until the object goes away.
class ProjectDir {
 public:
  ProjectDir() : old_(std::filesystem::current_path()) { std::filesystem::current_path(dir_.path()); }
  ~ProjectDir() { std::filesystem::current_path(old_); }
  ProjectDir(const ProjectDir&) = delete;
  ProjectDir& operator=(const ProjectDir&) = delete;

  const std::string& path() const { return dir_.path(); }
  void write(const std::string& relative, const std::string& content) const { dir_.write(relative, content); }
  std::string read(const std::string& relative) const { return dir_.read(relative); }

  // Root scripts of a project in the layout before Gradle 7.
  void writeGradle6() const {
    write("build.gradle",
          "buildscript {\n    repositories {\n        google()\n    }\n    dependencies {\n"
          "        classpath 'com.android.tools.build:gradle:4.0.1'\n    }\n}\n");
    write("settings.gradle", "include ':launcher', ':unityLibrary'\n");
  }

 private:
  ScratchDir dir_;
  std::filesystem::path old_;
};

// Short test hosts for every Maven repository, and no Xiaomi credentials, for as long as the result lives.
inline ScopedEnvVars testRepositoryHosts() {
  return ScopedEnvVars({{"VELTO_MAVEN_OSTREL_HOST", "https://ostrel.test"},
                        {"VELTO_MAVEN_JITPACK_HOST", "https://jitpack.test"},
                        {"VELTO_MAVEN_XIAOMI_HOST", "https://xiaomi.test"},
                        {"VELTO_MAVEN_HUAWEI_HOST", "https://huawei.test"},
                        {"VELTO_MAVEN_HONOR_HOST", "https://honor.test"},
                        {"VELTO_MAVEN_4399_HOST", "https://4399.test"},
                        {"VELTO_MAVEN_BYTEDANCE_HOST", "https://bytedance.test"},
                        {"VELTO_MAVEN_SOLAR_ENGINE_HOST", "https://solar-engine.test"},
                        {"VELTO_MAVEN_MUMU_HOST", "https://mumu.test"},
                        {"VELTO_MAVEN_ANYTHINK_HOST", "https://anythink.test"},
                        {"VELTO_MAVEN_VIVO_HOST", "https://vivo.test"},
                        {"VELTO_XIAOMI_MAVEN_USERNAME", std::nullopt},
                        {"VELTO_XIAOMI_MAVEN_PASSWORD", std::nullopt}});
}

}  // namespace velto::testing
