// A scratch folder standing for a Unity export: made the working directory, with the engine-library settings of the
// Unity layout. Both are restored when it goes away.
#pragma once

#include <filesystem>
#include <string>

#include "core/android/packer/manifest/manifest.hpp"
#include "support/temp_dir.hpp"

namespace velto::android::packer {

class ScopedUnityExport {
 public:
  ScopedUnityExport()
      : savedLibrary_(EngineLibrary),
        savedApplication_(ApplicationJavaFilepath),
        savedDir_(std::filesystem::current_path()) {
    EngineLibrary = UnityLibrary;
    ApplicationJavaFilepath = applicationJavaFilepathOf(UnityLibrary);
    std::filesystem::current_path(dir.path());
  }
  ~ScopedUnityExport() {
    std::filesystem::current_path(savedDir_);
    EngineLibrary = savedLibrary_;
    ApplicationJavaFilepath = savedApplication_;
  }
  ScopedUnityExport(const ScopedUnityExport&) = delete;
  ScopedUnityExport& operator=(const ScopedUnityExport&) = delete;

  testing::ScratchDir dir;

 private:
  EngineLibraryType savedLibrary_;
  std::string savedApplication_;
  std::filesystem::path savedDir_;
};

}  // namespace velto::android::packer
