/*
 * Unpacks a zip or a gzip-compressed tar into a destination folder with libarchive. extract picks
 * the format from the path and the options, empties the destination when asked, opens the archive
 * with only that format's readers, creates the destination and then walks the headers in order.
 * Each entry goes through extractEntry, which maps its name below the destination with safeJoin
 * and then creates a folder, streams a regular file through writeEntry, or skips anything else
 * with a warning. The first failing entry stops the walk, and entries already written stay.
 */
#include "core/sdk_download/extract.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "base/file.hpp"
#include "base/text.hpp"
#include "core/sdk_download/file_util.hpp"
#include "core/utils/file_util.hpp"

namespace velto::sdk_download {
namespace {

enum class Format { Zip, TarGz };

// With ZipOrTarGzBySuffix the case-sensitive suffix of the whole path decides; otherwise only the
// lower-cased last extension of the file name counts: "A.ZIP" gives ".zip" and passes, "x.tar.gz"
// gives ".gz" and a name without a dot gives "", both refused.
base::Result<Format> formatOf(const std::string& archive, ArchiveFormats formats) {
  if (formats == ArchiveFormats::ZipOrTarGzBySuffix) {
    if (archive.ends_with(".zip")) return Format::Zip;
    if (archive.ends_with(".tar.gz")) return Format::TarGz;
    return base::fail(base::errorf("unsupported archive format: %s", archive));
  }
  // The file name is what follows the last "/"; a path without "/" is taken whole.
  std::string name = archive.substr(archive.find_last_of('/') == std::string::npos ? 0 : archive.rfind('/') + 1);
  auto dot = name.rfind('.');
  std::string ext = dot == std::string::npos ? "" : base::asciiLower(name.substr(dot));
  if (ext == ".zip") return Format::Zip;
  return base::fail(base::errorf("unsupported archive format: %s", ext));
}

// Empties the way for a fresh extraction: a folder is deleted with its content, anything else is refused.
base::Status cleanExtract(const std::string& destination) {
  struct stat st {};
  // A missing destination is already clean; any other stat failure is returned with its errno.
  if (::stat(destination.c_str(), &st) != 0) {
    if (errno == ENOENT) return {};
    return base::fail(base::sysError("stat", destination, errno));
  }
  if (!S_ISDIR(st.st_mode)) return base::fail(base::errorf("%s is not a directory", destination));
  return base::removeAll(destination);
}

using ArchivePtr = std::unique_ptr<archive, decltype(&archive_read_free)>;

// archive_error_string can return null when libarchive recorded no message, which gives e.g. "read
// x.zip: unknown archive error".
base::Error archiveError(archive* a, std::string_view what, const std::string& path) {
  const char* reason = archive_error_string(a);
  return base::errorf("%s %s: %s", what, path, reason ? reason : "unknown archive error");
}

// The name an entry lands at below the destination.
std::string entryName(archive_entry* entry, Format format) {
  // The UTF-8 form of the name is preferred, then the raw one; a missing name becomes "", which
  // safeJoin resolves to the destination itself.
  const char* utf8 = archive_entry_pathname_utf8(entry);
  const char* raw = utf8 ? utf8 : archive_entry_pathname(entry);
  std::string name = raw ? raw : "";
  // Only the text up to the first "/" goes: "top/bin/ruby" becomes "bin/ruby", the folder entry
  // "top/" becomes "" (the destination), and "README" stays whole.
  if (format == Format::TarGz) {
    // The archive's top-level folder is dropped.
    if (auto slash = name.find('/'); slash != std::string::npos) name = name.substr(slash + 1);
  }
  return name;
}

// Writes one regular entry's bytes to `target`.
base::Status writeEntry(archive* a, const std::string& archivePath, const std::string& target, mode_t perm) {
  // The parent folders are created first, so a file extracts even when its folder has no entry of
  // its own or a later one.
  if (auto s = base::makeDirs(base::parentDir(target), utils::kDirMode); !s) return s;
  // The bytes stream into writeFile, so a read error part-way through an entry leaves no truncated
  // file at target.
  return writeFile(target, perm, [&](const FileWriter& write) -> base::Status {
    char buf[65536];
    for (;;) {
      // archive_read_data gives the bytes read into the 64 KiB buffer, 0 at the entry's end, or a
      // negative value on error.
      la_ssize_t n = archive_read_data(a, buf, sizeof buf);
      if (n < 0) return base::fail(archiveError(a, "read", archivePath));
      if (n == 0) return {};
      if (auto s = write(std::string_view(buf, static_cast<size_t>(n))); !s) return s;
    }
  });
}

// The hard-link test comes before the file type, because the type of such an entry can be that of
// a regular file.
std::string_view kindOf(archive_entry* entry) {
  if (archive_entry_hardlink(entry)) return "hard link";
  switch (archive_entry_filetype(entry)) {
    case AE_IFLNK: return "symbolic link";
    case AE_IFCHR:
    case AE_IFBLK: return "device";
    case AE_IFIFO: return "named pipe";
    case AE_IFSOCK: return "socket";
    default: return "special";
  }
}

base::Status extractEntry(archive* a, archive_entry* entry, const std::string& archivePath,
                          const std::string& destination, Format format) {
  std::string name = entryName(entry, format);
  // A name that climbs out, such as "../x", fails here before anything is written.
  auto target = safeJoin(destination, name);
  if (!target) return base::fail(target.error());
  // Only the read, write and execute bits for owner, group and others are kept; setuid, setgid and
  // sticky bits are dropped.
  const mode_t perm = archive_entry_perm(entry) & 0777;
  const bool hardLink = archive_entry_hardlink(entry) != nullptr;
  const auto type = archive_entry_filetype(entry);
  if (!hardLink && type == AE_IFDIR) return base::makeDirs(*target, perm);
  if (!hardLink && type == AE_IFREG) return writeEntry(a, archivePath, *target, perm);
  // A link written as a file would hold the link text; a real link could lead later entries outside the cache.
  std::printf("warning: skipped %s entry %s in %s\n", std::string(kindOf(entry)).c_str(), name.c_str(),
              archivePath.c_str());
  return {};
}

}  // namespace

base::Status extract(const std::string& archivePath, const std::string& destination, const ExtractOptions& options) {
  auto wrap = [&](base::Error e, base::FormatString<base::Error> format) -> base::Status {
    if (!options.WrapErrors) return base::fail(std::move(e));
    return base::fail(base::errorf(format, e));
  };
  auto format = formatOf(archivePath, options.Formats);
  if (!format) return base::fail(format.error());
  if (options.CleanDestination) {
    if (auto s = cleanExtract(destination); !s)
      return base::fail(base::errorf("failed to clean destination directory: %w", s.error()));
  }

  // archive_read_free is the deleter, so every return from here on frees the reader.
  ArchivePtr a(archive_read_new(), archive_read_free);
  if (!a) return base::fail("failed to start reading an archive");
  // Only the chosen format's readers are enabled, so an archive of the other kind fails instead of
  // being read.
  if (*format == Format::Zip) {
    archive_read_support_format_zip(a.get());
  } else {
    archive_read_support_filter_gzip(a.get());
    archive_read_support_format_tar(a.get());
  }
  // 64 * 1024 is the read block size in bytes.
  if (archive_read_open_filename(a.get(), archivePath.c_str(), 64 * 1024) != ARCHIVE_OK)
    return wrap(archiveError(a.get(), "open", archivePath), "failed to open zip: %w");
  if (auto s = base::makeDirs(destination, utils::kDirMode); !s)
    return wrap(s.error(), "failed to create destination directory: %w");

  for (;;) {
    archive_entry* entry = nullptr;
    int rc = archive_read_next_header(a.get(), &entry);
    // ARCHIVE_EOF after the last header is the only successful end of the walk.
    if (rc == ARCHIVE_EOF) return {};
    // An entry read with ARCHIVE_WARN is still extracted; only the codes below it stop the walk.
    if (rc < ARCHIVE_WARN) return base::fail(archiveError(a.get(), "read", archivePath));
    if (auto s = extractEntry(a.get(), entry, archivePath, destination, *format); !s) {
      if (!options.WrapErrors) return s;
      // The name is recomputed for the message, so a tar entry shows without its top-level folder.
      return base::fail(base::errorf("failed to extract file %s: %w", entryName(entry, *format), s.error()));
    }
  }
}

}  // namespace velto::sdk_download
