/*
 * Opens a zip archive with libzip and reads its central directory once into a list of entries.
 * Each entry carries its index, raw name, kind, permissions and recorded size. extract later
 * streams one entry into a file by that index, under a size limit. entryPathBelow turns an entry
 * name into a relative path that cannot climb out of the target folder.
 */
#include "base/zip_archive.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <zip.h>

#include <algorithm>
#include <cerrno>

#include "base/file.hpp"

namespace velto::base {

namespace {

// The folder bit of the DOS attributes, in the low byte of the external attributes.
constexpr std::uint8_t kAttributesDosDirectory = 0x10;

// Turns a libzip error code, as set by zip_fdopen, into libzip's own message.
std::string libzipError(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

}  // namespace

// zip_discard closes the archive without writing anything back, as suits a reader.
void ZipReader::Closer::operator()(zip* archive) const { zip_discard(archive); }

ZipReader::ZipReader(std::unique_ptr<zip, Closer> archive, std::vector<ZipEntry> entries)
    : archive_(std::move(archive)), entries_(std::move(entries)) {}
ZipReader::ZipReader(ZipReader&&) noexcept = default;
ZipReader& ZipReader::operator=(ZipReader&&) noexcept = default;
ZipReader::~ZipReader() = default;

Result<ZipReader> ZipReader::open(const std::string& path) {
  auto opened = openRegularFile(path);
  if (!opened) return fail(opened.error());
  const int fd = *opened;
  int code = 0;
  // ZIP_CHECKCONS asks libzip for extra consistency checks of the archive structure on open.
  std::unique_ptr<zip, Closer> archive(zip_fdopen(fd, ZIP_CHECKCONS, &code));
  if (!archive) {
    ::close(fd);
    return fail(libzipError(code));
  }
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  std::vector<ZipEntry> entries;
  // A negative count, libzip's error value, reserves nothing and the loop below does not run.
  entries.reserve(static_cast<std::size_t>(std::max<zip_int64_t>(count, 0)));
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    zip_stat_t stat;
    zip_stat_init(&stat);
    // ZIP_FL_ENC_RAW keeps the name's stored bytes. An entry without a name fails the whole open,
    // numbered from 1 in the message.
    if (zip_stat_index(archive.get(), index, ZIP_FL_ENC_RAW, &stat) != 0 || !(stat.valid & ZIP_STAT_NAME))
      return fail(sprintf("zip entry #%d: %s", i + 1, zip_strerror(archive.get())));
    ZipEntry entry;
    entry.Index = index;
    entry.Name = stat.name;
    entry.Size = (stat.valid & ZIP_STAT_SIZE) ? stat.size : 0;
    // A trailing '/' marks a folder before the attributes are read; the attributes can only add to
    // this, never clear it.
    entry.Directory = entry.Name.ends_with('/');
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    bool unixMode = false;
    if (zip_file_get_external_attributes(archive.get(), index, 0, &system, &attributes) == 0) {
      // A Unix mode sits in the high 16 bits. Example: 0x41ED0000 gives 040755, a folder with Mode
      // 0755.
      if (system == ZIP_OPSYS_UNIX && (attributes >> 16) != 0) {
        const mode_t mode = static_cast<mode_t>(attributes >> 16);
        unixMode = true;
        // 07777 keeps the setuid, setgid and sticky bits along with the permissions, and drops the
        // file-type bits.
        entry.Mode = mode & 07777;
        entry.Symlink = S_ISLNK(mode);
        entry.Directory = entry.Directory || S_ISDIR(mode);
      } else if (attributes & kAttributesDosDirectory) {
        entry.Directory = true;
      }
    }
    // Without a Unix mode, folders get 0755 and everything else 0644.
    if (!unixMode) entry.Mode = entry.Directory ? 0755 : 0644;
    entries.push_back(std::move(entry));
  }
  return ZipReader(std::move(archive), std::move(entries));
}

Status ZipReader::extract(const ZipEntry& entry, const std::string& target, mode_t mode, std::uint64_t limit) const {
  // The recorded size is checked first, so an oversized entry fails before the target is created.
  if (entry.Size > limit)
    return fail(sprintf("zip entry %q holds %d bytes, more than the %d bytes allowed", entry.Name, entry.Size, limit));
  zip_file_t* file = zip_fopen_index(archive_.get(), entry.Index, 0);
  if (!file) return fail(sprintf("zip entry %q: %s", entry.Name, zip_strerror(archive_.get())));
  // O_NOFOLLOW makes the open fail when target is a symbolic link.
  const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) {
    const int err = errno;
    zip_fclose(file);
    return fail(sysError("open", target, err));
  }
  Status status;
  std::uint64_t written = 0;
  char buffer[64 * 1024];
  while (status) {
    const zip_int64_t n = zip_fread(file, buffer, sizeof buffer);
    if (n < 0) {
      status = fail(sprintf("zip entry %q: %s", entry.Name, zip_file_strerror(file)));
      break;
    }
    if (n == 0) break;
    written += static_cast<std::uint64_t>(n);
    // Guards against data longer than the recorded size, which the limit check above relied on.
    if (written > entry.Size) {
      status = fail(sprintf("zip entry %q is longer than its recorded %d bytes", entry.Name, entry.Size));
      break;
    }
    // write may write fewer bytes than asked, so the loop continues from `at`, retrying on EINTR.
    for (zip_int64_t at = 0; at < n;) {
      const ssize_t w = ::write(fd, buffer + at, static_cast<std::size_t>(n - at));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) {
        status = fail(sysError("write", target, errno));
        // This break leaves only the write loop; the failed status then ends the read loop.
        break;
      }
      at += w;
    }
  }
  zip_fclose(file);
  // A close error is reported only when nothing failed before it.
  if (::close(fd) != 0 && status) status = fail(sysError("close", target, errno));
  // Any failure removes the partly written target.
  if (!status) ::unlink(target.c_str());
  return status;
}

std::optional<std::string> entryPathBelow(std::string_view name) {
  // An absolute name or a NUL byte is refused before any splitting.
  if (name.starts_with('/') || name.find('\0') != std::string_view::npos) return std::nullopt;
  std::vector<std::string_view> parts;
  while (!name.empty()) {
    const std::size_t slash = name.find('/');
    const std::string_view part = name.substr(0, slash);
    name = slash == std::string_view::npos ? std::string_view() : name.substr(slash + 1);
    // Empty parts from "//" or a trailing '/' and "." parts are skipped.
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // ".." with nothing left to undo would leave the folder: "../x" and "a/../../x" give
      // nullopt, while "a/.." gives "".
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string out;
  for (const auto& part : parts) {
    if (!out.empty()) out += '/';
    out += part;
  }
  return out;
}

}  // namespace velto::base
