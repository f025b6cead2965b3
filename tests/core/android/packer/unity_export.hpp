// A scratch folder standing for a Unity export, made the working directory (the tests name their files relative to
// it) and restored when it goes away.
#pragma once

#include <filesystem>

#include "support/temp_dir.hpp"

namespace velto::android::packer {

class ScopedUnityExport {
 public:
  ScopedUnityExport() : savedDir_(std::filesystem::current_path()) { std::filesystem::current_path(dir.path()); }
  ~ScopedUnityExport() { std::filesystem::current_path(savedDir_); }
  ScopedUnityExport(const ScopedUnityExport&) = delete;
  ScopedUnityExport& operator=(const ScopedUnityExport&) = delete;

  testing::ScratchDir dir;

 private:
  std::filesystem::path savedDir_;
};

}  // namespace velto::android::packer
