// Mach-O executables: thin 32- and 64-bit images of either byte order and fat (universal) files, their load
// commands, the code signature's super blob and the blobs it indexes, the entitlements among them. Every read is
// checked against the file's bounds and the enclosing structure's before it is made.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/apk/byte_source.hpp"
#include "base/error.hpp"

namespace velto::base::apple {

using apk::ByteSource;

inline constexpr std::uint32_t kMachMagic32 = 0xfeedface;
inline constexpr std::uint32_t kMachMagic64 = 0xfeedfacf;
inline constexpr std::uint32_t kFatMagic = 0xcafebabe;            // fat header with 32-bit offsets
inline constexpr std::uint32_t kFatMagic64 = 0xcafebabf;          // fat header with 64-bit offsets
inline constexpr std::uint32_t kLoadCommandCodeSignature = 0x1d;  // LC_CODE_SIGNATURE

// Code signature blobs (big-endian, whatever the image's byte order).
inline constexpr std::uint32_t kSuperBlobMagic = 0xfade0cc0;  // the embedded signature
inline constexpr std::uint32_t kCodeDirectoryMagic = 0xfade0c02;
inline constexpr std::uint32_t kEntitlementsMagic = 0xfade7171;  // an XML property list
inline constexpr std::uint32_t kCodeDirectorySlot = 0;
inline constexpr std::uint32_t kEntitlementsSlot = 5;

// Entitlements larger than this are refused before they are read.
inline constexpr std::uint32_t kMaxEntitlementsSize = 4 << 20;

// One load command.
struct LoadCommand {
  std::uint32_t Cmd = 0;
  std::uint32_t Size = 0;    // cmdsize, header included
  std::uint64_t Offset = 0;  // where it starts in the file
};

// Where a linkedit_data_command places its data, relative to the start of its image.
struct LinkeditData {
  std::uint32_t DataOffset = 0;
  std::uint32_t DataSize = 0;
};

// One Mach-O image: a thin file, or one architecture of a fat file.
struct MachImage {
  std::uint64_t Offset = 0;  // where the image starts in the file
  std::uint64_t Size = 0;
  bool Is64 = false;
  bool BigEndian = false;
  std::uint32_t CpuType = 0;
  std::uint32_t CpuSubtype = 0;
  std::uint32_t FileType = 0;
  std::uint32_t Flags = 0;
  std::vector<LoadCommand> Commands;          // in file order
  std::optional<LinkeditData> CodeSignature;  // the first LC_CODE_SIGNATURE, when there is one
};

// A Mach-O file: one image when thin, one per architecture (in the fat header's order) when fat.
struct MachFile {
  bool Fat = false;
  std::vector<MachImage> Images;
};

// Reads a thin or fat file. Errors: "not a Mach-O file (magic 0x%08x)", "truncated Mach-O file", "fat header:
// <what>", "image at offset %d: <what>" for an architecture of a fat file, and those of readMachImage.
Result<MachFile> readMachFile(const ByteSource& source);

// Reads the thin image at [offset, offset + size) of the source: its header and load commands. Errors: "not a
// Mach-O image (magic 0x%08x)", "truncated Mach-O header", "load commands (%d bytes) run past the end of the
// image", "load command #%d: <what>", "LC_CODE_SIGNATURE: data (offset %d, size %d) lies outside the image".
Result<MachImage> readMachImage(const ByteSource& source, std::uint64_t offset, std::uint64_t size);

// One entry of a super blob's index.
struct BlobIndexEntry {
  std::uint32_t Type = 0;    // the slot, e.g. kEntitlementsSlot
  std::uint32_t Offset = 0;  // from the start of the super blob
};

// The code signature of an image: its super blob's place and index.
struct CodeSignature {
  std::uint64_t Offset = 0;  // where the super blob starts in the file
  std::uint32_t Length = 0;  // the super blob's length, as it records it
  std::vector<BlobIndexEntry> Blobs;
};

// Reads the super blob of an image that has a code signature. Errors: "the image has no code signature", "code
// signature: not a super blob (magic 0x%08x)", "code signature: <what> runs past the signature data".
Result<CodeSignature> readCodeSignature(const ByteSource& source, const MachImage& image);

// The content (after the magic and length) of the first blob in `slot`; nullopt when the index has none. Errors:
// "code signature: blob in slot %d <what>", "... has magic 0x%08x, not 0x%08x", "... holds %d bytes, more than %d".
Result<std::optional<std::string>> readBlob(const ByteSource& source, const CodeSignature& signature,
                                            std::uint32_t slot, std::uint32_t magic, std::uint32_t limit);

// The entitlements (an XML property list) the image's code signature carries; nullopt when it carries none.
Result<std::optional<std::string>> readEntitlements(const ByteSource& source, const MachImage& image);

}  // namespace velto::base::apple
