// Random access to the bytes of an outside file (an APK on disk, or bytes at hand), with every read checked against the
// file's size before it is made.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace velto::base::apk {

// Bytes that can be read at any offset.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // The number of bytes.
  virtual std::uint64_t size() const = 0;
  // Fills `out` with the `n` bytes at `offset`; fails when they are not all there.
  virtual Status readAt(std::uint64_t offset, void *out, std::size_t n) const = 0;
  // The `n` bytes at `offset`; fails when they are not all there.
  Result<std::string> read(std::uint64_t offset, std::uint64_t n) const;
  // True when [offset, offset + n) lies inside the bytes.
  bool contains(std::uint64_t offset, std::uint64_t n) const { return offset <= size() && n <= size() - offset; }
  // The `n` bytes at `offset` in place, for sources that hold their bytes in memory; nullopt for the others and
  // for ranges outside the bytes.
  virtual std::optional<std::string_view> view(std::uint64_t offset, std::uint64_t n) const {
    (void)offset, (void)n;
    return std::nullopt;
  }
};

// A file read with pread; the file stays open as long as the object lives.
class FileSource final : public ByteSource {
 public:
  // Opens the file. Errors: "open <path>: <reason>".
  static Result<std::unique_ptr<FileSource>> open(const std::string &path);
  ~FileSource() override;
  FileSource(const FileSource &) = delete;
  FileSource &operator=(const FileSource &) = delete;

  std::uint64_t size() const override { return size_; }
  Status readAt(std::uint64_t offset, void *out, std::size_t n) const override;
  // The path the file was opened with.
  const std::string &path() const { return path_; }
  // The open file descriptor (owned by the object).
  int descriptor() const { return fd_; }

 private:
  FileSource(std::string path, int fd, std::uint64_t size) : path_(std::move(path)), fd_(fd), size_(size) {}
  std::string path_;
  int fd_;
  std::uint64_t size_;
};

// Bytes held by the caller, which must outlive the object.
class MemorySource : public ByteSource {
 public:
  explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
  std::uint64_t size() const override { return bytes_.size(); }
  Status readAt(std::uint64_t offset, void *out, std::size_t n) const override;
  std::optional<std::string_view> view(std::uint64_t offset, std::uint64_t n) const override;

 private:
  std::string_view bytes_;
};

// A file mapped read-only into memory: its pages are read on first touch, without copies. The file must not shrink
// while it is mapped (reading a page past its new end stops the process).
class MappedFile final : public MemorySource {
 public:
  // Maps the file for scattered lookups (as in a resource table): no read-ahead around the pages they touch.
  // Errors: "open <path>: <reason>", "mmap <path>: <reason>".
  static Result<std::unique_ptr<MappedFile>> open(const std::string &path);
  ~MappedFile() override;
  MappedFile(const MappedFile &) = delete;
  MappedFile &operator=(const MappedFile &) = delete;

 private:
  MappedFile(void *address, std::size_t length);
  void *address_;
  std::size_t length_;
};

// Little-endian integers at the start of `bytes` (which the caller has checked to be long enough).
std::uint16_t le16(std::string_view bytes, std::size_t at = 0);
std::uint32_t le32(std::string_view bytes, std::size_t at = 0);
std::uint64_t le64(std::string_view bytes, std::size_t at = 0);
// Big-endian integers, likewise.
std::uint32_t be32(std::string_view bytes, std::size_t at = 0);
std::uint64_t be64(std::string_view bytes, std::size_t at = 0);

}  // namespace velto::base::apk
