// Unpacking a downloaded archive (zip, or gzip-compressed tar) into a cache folder.
#pragma once

#include <string>

#include "base/error.hpp"

namespace velto::sdk_download {

// Which archives extract() accepts and how it tells them apart.
enum class ArchiveFormats {
  // ".zip" or ".tar.gz", by a case-sensitive suffix of the archive path; anything else is refused with
  // "unsupported archive format: %s" naming the archive path. (Ruby runtime, iOS SDK.)
  ZipOrTarGzBySuffix,
  // ".zip" only, by the lower-cased last extension of the file name; anything else is refused with
  // "unsupported archive format: %s" naming that extension, so "x.tar.gz" is refused as ".gz". (WebGL SDK.)
  ZipByExtension,
};

// How extract() treats the formats, the destination and its own failures.
struct ExtractOptions {
  ArchiveFormats Formats = ArchiveFormats::ZipOrTarGzBySuffix;
  // Delete the destination folder before extracting, so that nothing of an earlier extraction stays. A
  // destination that is not a folder fails with "failed to clean destination directory: %w" wrapping "%s is not a
  // directory". Off: files of an earlier extraction that the archive lacks stay.
  bool CleanDestination = false;
  // Wrap failures with "failed to open zip: %w", "failed to create destination directory: %w" and, per entry,
  // "failed to extract file %s: %w" (the entry's name). Off: failures are returned unchanged.
  bool WrapErrors = false;
};

// Extracts `archive` into `destination` (created with its parents, 0755).
// - Zip entries land at their names; a tar's top-level folder is dropped (top/bin/ruby lands at bin/ruby, a name
//   without "/" is used whole).
// - Folders are created and files written with the entry's permission bits (less the file-creation mask).
// - An entry whose name leads outside the destination fails with "illegal file path: %s".
// - Symbolic links, hard links and device or other special entries are never created; each is skipped with a
//   "warning: ..." line on standard output.
base::Status extract(const std::string& archive, const std::string& destination, const ExtractOptions& options);

}  // namespace velto::sdk_download
