/*
 * Gives bounds-checked random reads over three kinds of byte source: a file read with pread, a
 * buffer the caller holds, and a read-only memory mapping that reuses the buffer path. The shared
 * read() checks the range with contains(), sizes a string and hands the copy to the subclass's
 * readAt(). MappedFile::open borrows a FileSource only for its descriptor and size, and that
 * source closes the descriptor when open returns, while the mapping stays valid. The integer
 * helpers decode from a string_view without bounds checks.
 */
#include "base/apk/byte_source.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

#include "base/file.hpp"

namespace velto::base::apk {

namespace {
Error outOfBounds(std::uint64_t offset, std::uint64_t n, std::uint64_t size) {
  return Error(sprintf("read of %d bytes at offset %d is beyond the end of the file (%d bytes)", n, offset, size));
}
}  // namespace

Result<std::string> ByteSource::read(std::uint64_t offset, std::uint64_t n) const {
  // Checking before sizing the string keeps a huge `n`, for example from a corrupt header, from
  // allocating memory it could never fill.
  if (!contains(offset, n)) return fail(outOfBounds(offset, n, size()));
  std::string out(static_cast<std::size_t>(n), '\0');
  VELTO_TRY(readAt(offset, out.data(), out.size()));
  return out;
}

Result<std::unique_ptr<FileSource>> FileSource::open(const std::string &path) {
  auto fd = openRegularFile(path);
  if (!fd) return fail(fd.error());
  struct stat st {};
  // The size is taken once here, so later growth of the file is never seen and shrinking shows up
  // as an unexpected end in readAt.
  if (::fstat(*fd, &st) != 0) {
    // errno is saved first because close may overwrite it; the descriptor is closed here because
    // no FileSource owns it yet.
    const int err = errno;
    ::close(*fd);
    return fail(sysError("stat", path, err));
  }
  return std::unique_ptr<FileSource>(new FileSource(path, *fd, static_cast<std::uint64_t>(st.st_size)));
}

FileSource::~FileSource() { ::close(fd_); }

Status FileSource::readAt(std::uint64_t offset, void *out, std::size_t n) const {
  if (!contains(offset, n)) return fail(outOfBounds(offset, n, size_));
  auto *p = static_cast<char *>(out);
  // pread may return fewer bytes than asked, so the loop moves the pointer, count and offset on
  // until all `n` bytes arrive; EINTR retries the same call.
  while (n > 0) {
    const ssize_t got = ::pread(fd_, p, n, static_cast<off_t>(offset));
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(sysError("read", path_, errno));
    }
    // A zero return inside a range that contains() accepted means the file got shorter after open.
    if (got == 0) return fail(sprintf("read %s: unexpected end of file", path_));
    p += got;
    n -= static_cast<std::size_t>(got);
    offset += static_cast<std::uint64_t>(got);
  }
  return {};
}

Status MemorySource::readAt(std::uint64_t offset, void *out, std::size_t n) const {
  if (!contains(offset, n)) return fail(outOfBounds(offset, n, bytes_.size()));
  // Skipping the copy when `n` is 0 keeps a null pointer out of memcpy for an empty source, such
  // as an empty mapped file.
  if (n > 0) std::memcpy(out, bytes_.data() + offset, n);
  return {};
}

std::optional<std::string_view> MemorySource::view(std::uint64_t offset, std::uint64_t n) const {
  if (!contains(offset, n)) return std::nullopt;
  return bytes_.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(n));
}

Result<std::unique_ptr<MappedFile>> MappedFile::open(const std::string &path) {
  auto file = FileSource::open(path);
  if (!file) return fail(file.error());
  const std::uint64_t size = (*file)->size();
  // mmap rejects a zero length, so an empty file gets an empty view and no mapping; the destructor
  // then skips munmap.
  if (size == 0) return std::unique_ptr<MappedFile>(new MappedFile(nullptr, 0));
  // Where size_t is 32 bits, a file over 4 GiB cannot be given to mmap as one length.
  if (size > std::numeric_limits<std::size_t>::max()) return fail(sprintf("mmap %s: file too large", path));
  void *address = ::mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_PRIVATE, (*file)->descriptor(), 0);
  if (address == MAP_FAILED) return fail(sysError("mmap", path, errno));
  // Scattered lookups touch a few pages; reading ahead around them would only grow the resident set.
  ::madvise(address, static_cast<std::size_t>(size), MADV_RANDOM);
  return std::unique_ptr<MappedFile>(new MappedFile(address, static_cast<std::size_t>(size)));
}

MappedFile::MappedFile(void *address, std::size_t length)
    : MemorySource(std::string_view(static_cast<const char *>(address), length)), address_(address), length_(length) {}

MappedFile::~MappedFile() {
  if (address_ != nullptr) ::munmap(address_, length_);
}

std::uint16_t le16(std::string_view b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8));
}

std::uint32_t le32(std::string_view b, std::size_t at) {
  std::uint32_t v = 0;
  // Reads from the highest byte down: bytes 78 56 34 12 give 0x12345678.
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
  return v;
}

std::uint64_t le64(std::string_view b, std::size_t at) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
  return v;
}

std::uint32_t be32(std::string_view b, std::size_t at) {
  std::uint32_t v = 0;
  // Reads from the lowest address up: bytes 12 34 56 78 give 0x12345678.
  for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}

std::uint64_t be64(std::string_view b, std::size_t at) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < 8; ++i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}

}  // namespace velto::base::apk
