// Archives and SDK release folders made for a test: zip (libzip) and gzip-compressed tar (libarchive).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace velto::testing {

// One entry of an archive to make.
struct ArchiveEntry {
  enum class Kind { File, Folder, SymbolicLink, HardLink };
  std::string name;
  std::string content;  // the file's bytes, or the link's target
  Kind kind = Kind::File;
  mode_t mode = 0644;
};

// Writes a zip archive with the entries in order (Unix modes, links marked as links).
void writeZip(const std::string& path, const std::vector<ArchiveEntry>& entries);
// Writes a gzip-compressed tar archive with the entries in order.
void writeTarGz(const std::string& path, const std::vector<ArchiveEntry>& entries);

// The SHA-256 of a file as lower-case hexadecimal.
std::string sha256Of(const std::string& path);

// Writes <releaseDir>/SHA256SUMS with one "<digest>  <name>" line per archive of the folder.
void writeSha256Sums(const std::string& releaseDir, const std::vector<std::string>& archiveNames);

}  // namespace velto::testing
