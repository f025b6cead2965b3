// The directory of a zip file (an APK): the end of central directory record with its comment, the central directory
// entries and their local headers, with the offsets a writer needs to insert data before the central directory. ZIP64
// archives are refused.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/apk/byte_source.hpp"
#include "base/error.hpp"

namespace velto::base::apk {

inline constexpr std::uint32_t kEocdSignature = 0x06054b50;
inline constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
inline constexpr std::uint32_t kCentralEntrySignature = 0x02014b50;
inline constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;
inline constexpr std::size_t kEocdFixedSize = 22;
inline constexpr std::size_t kCentralEntryFixedSize = 46;
inline constexpr std::size_t kLocalHeaderFixedSize = 30;
// Offset of the central directory's offset field inside the end of central directory record.
inline constexpr std::size_t kEocdCentralDirectoryOffsetField = 16;

// The end of central directory record.
struct EndOfCentralDirectory {
  std::uint64_t Offset = 0;                  // where the record starts
  std::uint16_t EntryCount = 0;              // entries in the central directory
  std::uint32_t CentralDirectorySize = 0;    // bytes
  std::uint32_t CentralDirectoryOffset = 0;  // where the central directory starts
  std::string Comment;                       // the archive comment (the record's last bytes)
};

// One central directory entry.
struct CentralDirectoryEntry {
  std::string Name;                // the raw name bytes
  std::uint64_t RecordOffset = 0;  // where this entry's record starts in the file
  std::uint16_t Flags = 0;         // general purpose bit flags
  std::uint16_t Method = 0;        // 0 stored, 8 deflated
  std::uint32_t Crc32 = 0;
  std::uint32_t CompressedSize = 0;
  std::uint32_t UncompressedSize = 0;
  std::uint32_t LocalHeaderOffset = 0;
};

// An entry's local header as far as its data is concerned.
struct LocalHeader {
  std::uint64_t Offset = 0;      // where the header starts
  std::uint64_t DataOffset = 0;  // where the entry's (compressed) data starts
  std::string Name;              // the name as the local header spells it
};

// The whole directory of an archive.
struct ZipDirectory {
  std::uint64_t FileSize = 0;
  EndOfCentralDirectory Eocd;
  std::vector<CentralDirectoryEntry> Entries;  // in central directory order

  // The index of the first entry called `name`, if any.
  std::optional<std::size_t> find(std::string_view name) const;
};

// Finds the end of central directory record: the last signature from which the record with its comment reaches exactly
// the end of the file. Errors: "not a zip file: no end of central directory record", "ZIP64 archives are not
// supported", "multi-disk zip archives are not supported".
Result<EndOfCentralDirectory> readEndOfCentralDirectory(const ByteSource &source);

// Reads the end record and every central directory entry, checking that the central directory lies before the end
// record and every entry's local header before the central directory.
Result<ZipDirectory> readZipDirectory(const ByteSource &source);

// The local header of `entry`, checked against the file's bounds and its signature.
Result<LocalHeader> readLocalHeader(const ByteSource &source, const CentralDirectoryEntry &entry);

// Checks the local header of `entry` against the central directory as Android's apksigner does before it reads an
// entry: the data descriptor flag agrees; without a data descriptor the CRC-32 and both sizes agree; the name is the
// same; the header and the data (of the size the central directory records for the entry's method) end before the
// central directory. Errors: "malformed zip entry %q: ...".
Status checkLocalHeader(const ByteSource &source, const ZipDirectory &directory, const CentralDirectoryEntry &entry);

// Whether reading an entry compares its bytes with the CRC-32 the directory records. Signature verifiers ignore it,
// as Android's apksigner does: the signed digests cover the bytes, and the CRC adds nothing to them.
enum class CrcCheck { Verify, Ignore };

// Uncompressed contents of the entries of an archive: stored, or deflated and inflated with ISA-L's inflater as they
// are read, so that memory stays bounded whatever an entry's size. Stored entries of a source held in memory are handed
// over in place. The source and directory must outlive the object. Reads from several threads at once are safe when
// the source's are.
class ZipContents {
 public:
  ZipContents(const ByteSource &source, const ZipDirectory &directory, CrcCheck crc = CrcCheck::Verify)
      : source_(source), directory_(directory), crc_(crc) {}

  // Hands the uncompressed bytes of the entry at central directory position `index`, whose name must be `name`, to
  // `sink` chunk by chunk. Fails (after the chunks already handed over) when the data is not what the directory
  // records: another length, a broken deflate stream, a CRC mismatch, an encrypted entry or an unknown method.
  Status stream(std::size_t index, std::string_view name,
                const std::function<Status(std::string_view chunk)> &sink) const;
  // The uncompressed bytes of that entry, in a buffer of the size the directory records; an entry recorded as
  // larger than `limit` bytes is refused before anything is allocated.
  Result<std::string> read(std::size_t index, std::string_view name, std::uint64_t limit) const;

 private:
  const ByteSource &source_;
  const ZipDirectory &directory_;
  CrcCheck crc_;
};

// An archive on disk opened for reading: the file and its directory.
struct ZipArchive {
  std::unique_ptr<FileSource> Source;
  ZipDirectory Directory;

  // Opens `path` and reads its directory. Errors: those of FileSource::open, and "<path>: " with those of
  // readZipDirectory.
  static Result<ZipArchive> open(const std::string &path);
  // A reader of the entries' contents, valid while the archive lives.
  ZipContents contents(CrcCheck crc = CrcCheck::Verify) const { return ZipContents(*Source, Directory, crc); }
};

}  // namespace velto::base::apk
