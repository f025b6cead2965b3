#include "base/apk/zip_directory.hpp"

#include <zip.h>

#include <algorithm>

namespace velto::base::apk {

std::optional<std::size_t> ZipDirectory::find(std::string_view name) const {
  for (std::size_t i = 0; i < Entries.size(); ++i)
    if (Entries[i].Name == name) return i;
  return std::nullopt;
}

Result<EndOfCentralDirectory> readEndOfCentralDirectory(const ByteSource &source) {
  const std::uint64_t size = source.size();
  if (size < kEocdFixedSize) return fail("not a zip file: no end of central directory record");
  // The record is at most 22 bytes plus a 65535-byte comment from the end.
  const std::uint64_t window = std::min<std::uint64_t>(size, kEocdFixedSize + 0xffff);
  auto tail = source.read(size - window, window);
  if (!tail) return fail(tail.error());
  std::optional<std::size_t> found;
  for (std::size_t pos = tail->size() - kEocdFixedSize + 1; pos-- > 0;) {
    if (le32(*tail, pos) != kEocdSignature) continue;
    const std::size_t commentLength = le16(*tail, pos + 20);
    if (pos + kEocdFixedSize + commentLength == tail->size()) {
      found = pos;
      break;
    }
  }
  if (!found) return fail("not a zip file: no end of central directory record");
  const std::string_view record = std::string_view(*tail).substr(*found);

  EndOfCentralDirectory eocd;
  eocd.Offset = size - window + *found;
  const std::uint16_t disk = le16(record, 4), cdDisk = le16(record, 6);
  const std::uint16_t diskEntries = le16(record, 8);
  eocd.EntryCount = le16(record, 10);
  eocd.CentralDirectorySize = le32(record, 12);
  eocd.CentralDirectoryOffset = le32(record, 16);
  eocd.Comment = std::string(record.substr(kEocdFixedSize));

  bool zip64 =
      eocd.EntryCount == 0xffff || eocd.CentralDirectorySize == 0xffffffff || eocd.CentralDirectoryOffset == 0xffffffff;
  if (eocd.Offset >= 20) {
    auto locator = source.read(eocd.Offset - 20, 4);
    if (!locator) return fail(locator.error());
    if (le32(*locator) == kZip64LocatorSignature) zip64 = true;
  }
  if (zip64) return fail("ZIP64 archives are not supported");
  if (disk != 0 || cdDisk != 0 || diskEntries != eocd.EntryCount)
    return fail("multi-disk zip archives are not supported");
  return eocd;
}

Result<ZipDirectory> readZipDirectory(const ByteSource &source) {
  ZipDirectory dir;
  dir.FileSize = source.size();
  auto eocd = readEndOfCentralDirectory(source);
  if (!eocd) return fail(eocd.error());
  dir.Eocd = std::move(*eocd);
  const std::uint64_t cdOffset = dir.Eocd.CentralDirectoryOffset, cdSize = dir.Eocd.CentralDirectorySize;
  if (cdOffset > dir.Eocd.Offset || cdSize > dir.Eocd.Offset - cdOffset)
    return fail(
        sprintf("malformed zip: central directory (offset %d, size %d) "
                "overlaps the end record at %d",
                cdOffset, cdSize, dir.Eocd.Offset));
  auto cd = source.read(cdOffset, cdSize);
  if (!cd) return fail(cd.error());
  const std::string_view bytes = *cd;

  std::size_t pos = 0;
  dir.Entries.reserve(dir.Eocd.EntryCount);
  for (std::size_t i = 0; i < dir.Eocd.EntryCount; ++i) {
    if (bytes.size() - pos < kCentralEntryFixedSize || le32(bytes, pos) != kCentralEntrySignature)
      return fail(sprintf("malformed zip: central directory entry #%d at offset %d is broken", i + 1, cdOffset + pos));
    CentralDirectoryEntry e;
    e.RecordOffset = cdOffset + pos;
    e.Flags = le16(bytes, pos + 8);
    e.Method = le16(bytes, pos + 10);
    e.Crc32 = le32(bytes, pos + 16);
    e.CompressedSize = le32(bytes, pos + 20);
    e.UncompressedSize = le32(bytes, pos + 24);
    const std::size_t nameLength = le16(bytes, pos + 28), extraLength = le16(bytes, pos + 30),
                      commentLength = le16(bytes, pos + 32);
    e.LocalHeaderOffset = le32(bytes, pos + 42);
    const std::size_t recordSize = kCentralEntryFixedSize + nameLength + extraLength + commentLength;
    if (bytes.size() - pos < recordSize)
      return fail(
          sprintf("malformed zip: central directory entry #%d runs "
                  "past the central directory",
                  i + 1));
    e.Name = std::string(bytes.substr(pos + kCentralEntryFixedSize, nameLength));
    if (e.CompressedSize == 0xffffffff || e.UncompressedSize == 0xffffffff || e.LocalHeaderOffset == 0xffffffff)
      return fail("ZIP64 archives are not supported");
    if (e.LocalHeaderOffset >= cdOffset)
      return fail(
          sprintf("malformed zip: local header of %q at offset %d is "
                  "not before the central directory",
                  e.Name, e.LocalHeaderOffset));
    dir.Entries.push_back(std::move(e));
    pos += recordSize;
  }
  return dir;
}

Result<LocalHeader> readLocalHeader(const ByteSource &source, const CentralDirectoryEntry &entry) {
  auto fixed = source.read(entry.LocalHeaderOffset, kLocalHeaderFixedSize);
  if (!fixed) return fail(errorf("local header of %q: %w", entry.Name, fixed.error()));
  if (le32(*fixed) != kLocalHeaderSignature)
    return fail(sprintf("malformed zip: no local header of %q at offset %d", entry.Name, entry.LocalHeaderOffset));
  LocalHeader h;
  h.Offset = entry.LocalHeaderOffset;
  const std::uint64_t nameLength = le16(*fixed, 26), extraLength = le16(*fixed, 28);
  auto name = source.read(h.Offset + kLocalHeaderFixedSize, nameLength);
  if (!name) return fail(errorf("local header of %q: %w", entry.Name, name.error()));
  h.Name = std::move(*name);
  h.DataOffset = h.Offset + kLocalHeaderFixedSize + nameLength + extraLength;
  if (!source.contains(h.DataOffset, entry.CompressedSize))
    return fail(sprintf("malformed zip: data of %q runs past the end of the file", entry.Name));
  return h;
}

Result<ZipContents> ZipContents::open(const std::string &path) {
  int code = 0;
  zip_t *archive = zip_open(path.c_str(), ZIP_RDONLY, &code);
  if (!archive) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string reason = zip_error_strerror(&error);
    zip_error_fini(&error);
    return fail(sprintf("open zip %s: %s", path, reason));
  }
  return ZipContents(archive);
}

ZipContents::ZipContents(ZipContents &&other) noexcept : archive_(other.archive_) { other.archive_ = nullptr; }

ZipContents::~ZipContents() {
  if (archive_) zip_discard(static_cast<zip_t *>(archive_));
}

Status ZipContents::stream(std::size_t index, std::string_view name,
                           const std::function<Status(std::string_view chunk)> &sink) const {
  auto *archive = static_cast<zip_t *>(archive_);
  const char *actual = zip_get_name(archive, index, ZIP_FL_ENC_RAW);
  if (!actual || std::string_view(actual) != name) return fail(sprintf("zip entry #%d is not %q", index + 1, name));
  zip_file_t *file = zip_fopen_index(archive, index, 0);
  if (!file) return fail(sprintf("open zip entry %q: %s", name, zip_strerror(archive)));
  char buffer[64 * 1024];
  Status status;
  while (true) {
    const zip_int64_t got = zip_fread(file, buffer, sizeof buffer);
    if (got < 0) {
      status = fail(sprintf("read zip entry %q: %s", name, zip_file_strerror(file)));
      break;
    }
    if (got == 0) break;
    status = sink(std::string_view(buffer, static_cast<std::size_t>(got)));
    if (!status) break;
  }
  zip_fclose(file);
  return status;
}

Result<std::string> ZipContents::read(std::size_t index, std::string_view name, std::uint64_t limit) const {
  std::string out;
  auto st = stream(index, name, [&](std::string_view chunk) -> Status {
    if (chunk.size() > limit - out.size()) return fail(sprintf("zip entry %q is larger than %d bytes", name, limit));
    out.append(chunk);
    return {};
  });
  if (!st) return fail(st.error());
  return out;
}

}  // namespace velto::base::apk
