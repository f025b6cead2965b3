/*
 * Implements a scratch folder made by mkdtemp under the system temp folder and removed recursively
 * on destruction. It adds helpers that write and read files relative to it, plus a query of
 * permission bits.
 */
#include "support/temp_dir.hpp"

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace velto::testing {

ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "velto-test-XXXXXX").string();
  // mkdtemp fills in XXXXXX in place; a failure throws, because a constructor cannot return an
  // error.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  // Tests may leave read-only folders behind; make them writable so they can go.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec); !ec && it != decltype(it)();
       it.increment(ec)) {
    // owner_all is added, not replaced, so other bits stay; errors go into ec and are ignored, so
    // the destructor never throws.
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  }
  // Failures are ignored here too, so a folder that still cannot be removed stays behind.
  std::filesystem::remove_all(path_, ec);
}

void ScratchDir::write(const std::string& relative, const std::string& content) const {
  std::filesystem::path p = std::filesystem::path(path_) / relative;
  std::filesystem::create_directories(p.parent_path());
  // Binary mode writes the bytes unchanged; a failed open is not reported.
  std::ofstream(p, std::ios::binary) << content;
}

std::string ScratchDir::read(const std::string& relative) const {
  std::ifstream in(std::filesystem::path(path_) / relative, std::ios::binary);
  EXPECT_TRUE(in.good()) << "cannot read " << relative;
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

int fileMode(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return -1;
  // 07777 keeps the permission, setuid, setgid and sticky bits and drops the file type; for
  // example, a 0644 file gives 0644 (420).
  return static_cast<int>(st.st_mode & 07777);
}

}  // namespace velto::testing
