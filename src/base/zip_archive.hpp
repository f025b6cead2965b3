// Zip archives from outside (IPAs, SDK archives) read through libzip, ZIP64 included: the entries' names and kinds,
// and their bytes written to a file under a size limit.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

struct zip;

namespace velto::base {

// One entry of an archive.
struct ZipEntry {
  std::uint64_t Index = 0;
  std::string Name;        // the name's bytes as stored (no character-set conversion)
  bool Directory = false;  // named with a trailing "/", or a folder in its attributes
  bool Symlink = false;    // a symbolic link in its Unix attributes
  mode_t Mode = 0;         // the Unix permission bits; 0755 for folders and 0644 for files when there are none
  std::uint64_t Size = 0;  // uncompressed, as the directory records it
};

// An archive opened for reading.
class ZipReader {
 public:
  // Opens a regular file (anything else is refused without being read) and lists its entries in archive order.
  // Errors: "open <path>: <reason>", "open <path>: not a regular file", libzip's reason ("Not a zip archive").
  static Result<ZipReader> open(const std::string& path);
  ZipReader(ZipReader&&) noexcept;
  ZipReader& operator=(ZipReader&&) noexcept;
  ~ZipReader();

  const std::vector<ZipEntry>& entries() const { return entries_; }
  // Writes the entry's bytes to `target` (created, or truncated, with `mode`; a symbolic link there is not
  // followed). Fails without writing when the entry records more than `limit` bytes, and when its data is not
  // what the directory records (length, CRC-32). On failure the target is removed.
  Status extract(const ZipEntry& entry, const std::string& target, mode_t mode, std::uint64_t limit) const;

 private:
  struct Closer {
    void operator()(zip* archive) const;
  };
  ZipReader(std::unique_ptr<zip, Closer> archive, std::vector<ZipEntry> entries);
  std::unique_ptr<zip, Closer> archive_;
  std::vector<ZipEntry> entries_;
};

// Where an entry's name places it below the folder it is unpacked into: the name cleaned lexically ("a/./b/../c"
// gives "a/c", without a trailing "/"), or nullopt when the name is absolute, holds a NUL byte, or climbs out of
// the folder through "..". An empty result is the folder itself.
std::optional<std::string> entryPathBelow(std::string_view name);

}  // namespace velto::base
