/*
 * Reads a zip archive's structure and contents from a ByteSource. readZipDirectory finds the end
 * record by scanning backwards from the file's end, then parses each central directory entry;
 * readLocalHeader and checkLocalHeader read an entry's local header to find its data or compare it
 * with the directory. ZipContents serves entry data: locate validates the entry, stored bytes pass
 * through in pieces and deflated bytes go through inflateEntry. Both stream and read check the
 * produced length and, unless CrcCheck::Ignore was chosen, the CRC-32 against the directory.
 */
#include "base/apk/zip_directory.hpp"

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <memory>
#include <span>
#include <utility>

namespace velto::base::apk {

// Linear scan, so with duplicate names the earliest entry in central directory order wins.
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
  // Scans from the last position where a whole fixed record fits down to zero and takes the first
  // hit whose comment length reaches exactly the window's end, so signature bytes inside a comment
  // are taken only if their own length field also lines up.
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
  // The found position is relative to the window, which starts at size - window in the file.
  eocd.Offset = size - window + *found;
  const std::uint16_t disk = le16(record, 4), cdDisk = le16(record, 6);
  const std::uint16_t diskEntries = le16(record, 8);
  eocd.EntryCount = le16(record, 10);
  eocd.CentralDirectorySize = le32(record, 12);
  eocd.CentralDirectoryOffset = le32(record, 16);
  eocd.Comment = std::string(record.substr(kEocdFixedSize));

  // A field at its maximum means the real value is kept in a ZIP64 record, so such archives are
  // refused.
  bool zip64 =
      eocd.EntryCount == 0xffff || eocd.CentralDirectorySize == 0xffffffff || eocd.CentralDirectoryOffset == 0xffffffff;
  // The ZIP64 locator is a 20-byte record right before the end record, so its signature is looked
  // for there even when no field is saturated.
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
  // cdOffset is tested first and cdSize then against the gap, so the sum cdOffset + cdSize is
  // never formed and cannot overflow.
  if (cdOffset > dir.Eocd.Offset || cdSize > dir.Eocd.Offset - cdOffset)
    return fail(
        sprintf("malformed zip: central directory (offset %d, size %d) "
                "overlaps the end record at %d",
                cdOffset, cdSize, dir.Eocd.Offset));
  auto cd = source.read(cdOffset, cdSize);
  if (!cd) return fail(cd.error());
  const std::string_view bytes = *cd;

  std::size_t pos = 0;
  // EntryCount is 16-bit, so this reserves at most 65535 entries however corrupt the record.
  dir.Entries.reserve(dir.Eocd.EntryCount);
  for (std::size_t i = 0; i < dir.Eocd.EntryCount; ++i) {
    // pos never exceeds bytes.size(), so the subtraction cannot wrap; each record needs its 46
    // fixed bytes and the central entry signature.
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
    // Name, extra field and comment follow the fixed bytes; e.g. a 19-byte name with no extra or
    // comment gives a 65-byte record.
    const std::size_t recordSize = kCentralEntryFixedSize + nameLength + extraLength + commentLength;
    if (bytes.size() - pos < recordSize)
      return fail(
          sprintf("malformed zip: central directory entry #%d runs "
                  "past the central directory",
                  i + 1));
    e.Name = std::string(bytes.substr(pos + kCentralEntryFixedSize, nameLength));
    // 0xffffffff in any of these means the real value lives in a ZIP64 extra field.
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
  // Local name and extra lengths may differ from the central directory's, so the data offset is
  // built from the local header's own fields.
  const std::uint64_t nameLength = le16(*fixed, 26), extraLength = le16(*fixed, 28);
  auto name = source.read(h.Offset + kLocalHeaderFixedSize, nameLength);
  if (!name) return fail(errorf("local header of %q: %w", entry.Name, name.error()));
  h.Name = std::move(*name);
  h.DataOffset = h.Offset + kLocalHeaderFixedSize + nameLength + extraLength;
  // Only the compressed data is bounded here; decompressed output is checked while reading.
  if (!source.contains(h.DataOffset, entry.CompressedSize))
    return fail(sprintf("malformed zip: data of %q runs past the end of the file", entry.Name));
  return h;
}

Status checkLocalHeader(const ByteSource &source, const ZipDirectory &directory, const CentralDirectoryEntry &entry) {
  constexpr std::uint16_t kFlagDataDescriptor = 0x0008;
  const auto malformed = [&](const std::string &what) {
    return fail(sprintf("malformed zip entry %q: %s", entry.Name, what));
  };
  const std::uint64_t cdStart = directory.Eocd.CentralDirectoryOffset;
  // Sized with the central directory's name length so the read covers the local name when both
  // agree; computed in 64 bits so an offset near 4 GiB cannot wrap.
  const std::uint64_t headerEnd = std::uint64_t{entry.LocalHeaderOffset} + kLocalHeaderFixedSize + entry.Name.size();
  if (headerEnd > cdStart) return malformed("local header extends beyond the central directory");
  auto header = source.read(entry.LocalHeaderOffset, headerEnd - entry.LocalHeaderOffset);
  if (!header) return fail(header.error());
  if (le32(*header) != kLocalHeaderSignature) return malformed("no local header");
  // With bit 3 set, the CRC and sizes go in a trailing data descriptor, so they are compared only
  // without it.
  const bool descriptor = le16(*header, 6) & kFlagDataDescriptor;
  if (descriptor != static_cast<bool>(entry.Flags & kFlagDataDescriptor))
    return malformed("data descriptor flag differs between local header and central directory");
  if (!descriptor) {
    if (le32(*header, 14) != entry.Crc32) return malformed("CRC-32 differs between local header and central directory");
    if (le32(*header, 18) != entry.CompressedSize)
      return malformed("compressed size differs between local header and central directory");
    if (le32(*header, 22) != entry.UncompressedSize)
      return malformed("uncompressed size differs between local header and central directory");
  }
  const std::size_t nameLength = le16(*header, 26);
  // A longer local name would lie outside the bytes read, so it is rejected before the comparison.
  if (nameLength > entry.Name.size() ||
      std::string_view(*header).substr(kLocalHeaderFixedSize, nameLength) != entry.Name)
    return malformed("name differs between local header and central directory");
  // Swaps the assumed name length for the local one and adds the local extra length; e.g. header
  // at 0, 10-byte name in both, extra 4: headerEnd 40, data starts at 44.
  const std::uint64_t dataStart = headerEnd - entry.Name.size() + nameLength + le16(*header, 28);
  // Stored data is bounded with the uncompressed size, any other method with the compressed size.
  const std::uint64_t dataSize = entry.Method == 0 ? entry.UncompressedSize : entry.CompressedSize;
  if (dataStart + dataSize > cdStart) return malformed("data overlaps the central directory");
  return {};
}

namespace {

constexpr std::uint16_t kMethodStored = 0;
constexpr std::uint16_t kMethodDeflated = 8;
constexpr std::uint16_t kFlagEncrypted = 0x0001;
// Reads and inflation go in pieces of this size: small enough to stay in the processor's cache.
constexpr std::size_t kChunk = 256 * 1024;

// Used both incrementally from 0 over streamed chunks and once over a whole buffer.
std::uint32_t crcUpdate(std::uint32_t crc, std::string_view bytes) {
  return crc32_gzip_refl(crc, reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size());
}

// Maps ISA-L's negative inflate codes to short text; any other code is reported as invalid data.
const char *inflateProblem(int rc) {
  switch (rc) {
    case ISAL_INVALID_BLOCK: return "invalid block";
    case ISAL_INVALID_SYMBOL: return "invalid symbol";
    case ISAL_INVALID_LOOKBACK: return "invalid distance too far back";
    default: return "invalid data";
  }
}

// The entry at `index` named `name`, checked for encryption, method and sizes, and where its data starts.
Result<std::pair<const CentralDirectoryEntry *, std::uint64_t>> locate(const ByteSource &source,
                                                                       const ZipDirectory &directory, std::size_t index,
                                                                       std::string_view name) {
  // Both index and name must match, so entries with duplicate names are told apart by position and
  // a stale index is caught.
  if (index >= directory.Entries.size() || directory.Entries[index].Name != name)
    return fail(sprintf("zip entry #%d is not %q", index + 1, name));
  const CentralDirectoryEntry &entry = directory.Entries[index];
  if (entry.Flags & kFlagEncrypted) return fail(sprintf("zip entry %q is encrypted", name));
  auto local = readLocalHeader(source, entry);
  if (!local) return fail(local.error());
  // Stored data is copied as is, so its two sizes must agree; stream reads CompressedSize bytes
  // and expects UncompressedSize.
  if (entry.Method == kMethodStored && entry.CompressedSize != entry.UncompressedSize)
    return fail(sprintf("zip entry %q is stored but its sizes differ (%d and %d bytes)", name, entry.CompressedSize,
                        entry.UncompressedSize));
  if (entry.Method != kMethodStored && entry.Method != kMethodDeflated)
    return fail(sprintf("zip entry %q uses compression method %d, which is not supported", name, entry.Method));
  return std::pair{&entry, local->DataOffset};
}

// Raw deflate data of `compressedSize` bytes at `offset` inflated piece by piece; `output` gives the room for the
// next piece (nullopt when the entry's recorded size is used up) and `produced` takes each piece once written.
Status inflateEntry(const ByteSource &source, std::uint64_t offset, std::uint64_t compressedSize, std::string_view name,
                    const std::function<std::span<char>()> &output,
                    const std::function<Status(std::string_view)> &produced) {
  // State and input buffer are reused per thread so nothing is allocated per entry;
  // isal_inflate_init resets the state on each call.
  thread_local std::unique_ptr<inflate_state> state = std::make_unique<inflate_state>();
  thread_local std::string input;
  isal_inflate_init(state.get());
  // ISAL_DEFLATE selects raw deflate with no zlib or gzip wrapper, which is what zip entries hold.
  state->crc_flag = ISAL_DEFLATE;
  std::uint64_t remaining = compressedSize;
  while (state->block_state != ISAL_BLOCK_FINISH) {
    // New input is fetched only once the previous piece is used up, so the thread-local buffer is
    // never resized while the inflater still points into it.
    if (state->avail_in == 0 && remaining > 0) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, kChunk));
      // Where the source exposes its bytes in place no copy is made; otherwise the piece is read
      // into the buffer.
      if (auto inPlace = source.view(offset, n)) {
        state->next_in = reinterpret_cast<std::uint8_t *>(const_cast<char *>(inPlace->data()));
      } else {
        input.resize(n);
        VELTO_TRY(source.readAt(offset, input.data(), n));
        state->next_in = reinterpret_cast<std::uint8_t *>(input.data());
      }
      state->avail_in = static_cast<std::uint32_t>(n);
      offset += n;
      remaining -= n;
    }
    // With the recorded size used up, one byte more of room tells whether the data goes on.
    std::span<char> room = output();
    char spill = 0;
    // An empty room means the recorded size is reached; inflating into one spare byte shows
    // whether the stream would produce more.
    const bool full = room.empty();
    if (full) room = std::span<char>(&spill, 1);
    const std::uint32_t inBefore = state->avail_in;
    state->next_out = reinterpret_cast<std::uint8_t *>(room.data());
    state->avail_out = static_cast<std::uint32_t>(room.size());
    // Negative codes are errors; the loop itself ends when the inflater reports its final block
    // finished.
    if (const int rc = isal_inflate(state.get()); rc < 0)
      return fail(sprintf("zip entry %q: broken deflate data (%s)", name, inflateProblem(rc)));
    const std::size_t n = room.size() - state->avail_out;
    if (full && n > 0) return fail(sprintf("zip entry %q is longer than its recorded size", name));
    if (n > 0) {
      VELTO_TRY(produced(std::string_view(room.data(), n)));
    } else if (state->block_state != ISAL_BLOCK_FINISH && state->avail_in == inBefore && remaining == 0) {
      return fail(sprintf("zip entry %q: deflate data ends before its last block", name));
    }
  }
  return {};
}

}  // namespace

Status ZipContents::stream(std::size_t index, std::string_view name,
                           const std::function<Status(std::string_view chunk)> &sink) const {
  auto located = locate(source_, directory_, index, name);
  if (!located) return fail(located.error());
  const CentralDirectoryEntry &entry = *located->first;
  const std::uint64_t dataOffset = located->second;

  // produced and crc accumulate over every chunk; deliver checks the length first, so sink never
  // sees bytes beyond the recorded size.
  std::uint64_t produced = 0;
  std::uint32_t crc = 0;
  const auto deliver = [&](std::string_view chunk) -> Status {
    if (chunk.size() > entry.UncompressedSize - produced)
      return fail(sprintf("zip entry %q is longer than its recorded size of %d bytes", name, entry.UncompressedSize));
    produced += chunk.size();
    if (crc_ == CrcCheck::Verify) crc = crcUpdate(crc, chunk);
    return sink(chunk);
  };

  Status status;
  // One kChunk buffer per thread serves both stored reads and inflation output, so each chunk
  // given to sink is overwritten by the next.
  thread_local std::string buffer;
  buffer.resize(kChunk);
  if (entry.Method == kMethodStored) {
    // Stops at the first failed read or sink result; the size checks below are skipped when status
    // has failed.
    for (std::uint64_t at = 0; status && at < entry.CompressedSize;) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(entry.CompressedSize - at, kChunk));
      if (auto inPlace = source_.view(dataOffset + at, n)) {
        status = deliver(*inPlace);
      } else {
        status = source_.readAt(dataOffset + at, buffer.data(), n);
        if (status) status = deliver(std::string_view(buffer.data(), n));
      }
      at += n;
    }
  } else {
    // The room is always the whole buffer, so overlong data is caught by deliver's length check
    // rather than by inflateEntry's spare byte.
    status = inflateEntry(
        source_, dataOffset, entry.CompressedSize, name, [&] { return std::span<char>(buffer.data(), kChunk); },
        deliver);
  }
  if (!status) return status;
  // Catches data shorter than recorded, e.g. a deflate stream that finishes early.
  if (produced != entry.UncompressedSize)
    return fail(sprintf("zip entry %q holds %d bytes, not its recorded %d", name, produced, entry.UncompressedSize));
  if (crc_ == CrcCheck::Verify && crc != entry.Crc32)
    return fail(sprintf("zip entry %q does not match its CRC-32", name));
  return {};
}

Result<ZipArchive> ZipArchive::open(const std::string &path) {
  auto source = FileSource::open(path);
  if (!source) return fail(source.error());
  auto directory = readZipDirectory(**source);
  // Directory errors get the path in front; those of FileSource::open pass through as they are.
  if (!directory) return fail(errorf("%s: %w", path, directory.error()));
  return ZipArchive{std::move(*source), std::move(*directory)};
}

Result<std::string> ZipContents::read(std::size_t index, std::string_view name, std::uint64_t limit) const {
  auto located = locate(source_, directory_, index, name);
  if (!located) return fail(located.error());
  const CentralDirectoryEntry &entry = *located->first;
  const std::uint64_t dataOffset = located->second;
  // A huge recorded size is refused here, before resize_and_overwrite allocates the buffer.
  if (entry.UncompressedSize > limit) return fail(sprintf("zip entry %q is larger than %d bytes", name, limit));

  // Straight into a buffer of the recorded size, which nothing fills twice.
  std::string out;
  Status status;
  std::size_t filled = 0;
  // The callback returns the full size whatever was written, so the string always has the recorded
  // length; filled tells how much is real and is checked afterwards.
  out.resize_and_overwrite(entry.UncompressedSize, [&](char *data, std::size_t size) {
    if (entry.Method == kMethodStored) {
      // Stored data goes straight into the string in one call; locate has already made sure its
      // two sizes agree.
      status = source_.readAt(dataOffset, data, size);
      filled = size;
    } else {
      status = inflateEntry(
          source_, dataOffset, entry.CompressedSize, name,
          [&] { return std::span<char>(data + filled, size - filled); },
          [&](std::string_view piece) -> Status {
            // The bytes are already in place, so this only advances filled.
            filled += piece.size();
            return {};
          });
    }
    return size;
  });
  if (!status) return fail(status.error());
  if (filled != entry.UncompressedSize)
    return fail(sprintf("zip entry %q holds %d bytes, not its recorded %d", name, filled, entry.UncompressedSize));
  // The CRC is computed over the whole buffer at once, after the length check.
  if (crc_ == CrcCheck::Verify && crcUpdate(0, out) != entry.Crc32)
    return fail(sprintf("zip entry %q does not match its CRC-32", name));
  return out;
}

}  // namespace velto::base::apk
