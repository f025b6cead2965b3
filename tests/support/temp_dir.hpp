// A scratch folder for one test, removed with its content at the end of the test.
#pragma once

#include <string>

namespace velto::testing {

class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  // `path()/relative`.
  std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }
  // Writes a file below the folder, creating its parents.
  void write(const std::string& relative, const std::string& content) const;
  // Reads a file below the folder; fails the test when it cannot.
  std::string read(const std::string& relative) const;

 private:
  std::string path_;
};

// The permission bits of a path (e.g. 0644), or -1 when it is missing.
int fileMode(const std::string& path);

}  // namespace velto::testing
