/*
 * Parses Mach-O binaries from a ByteSource, checking every recorded size and offset before using
 * it. readMachFile tells a fat file from a thin one by its first four bytes and passes each
 * image's byte range to readMachImage. readMachImage decodes the header in the image's own byte
 * order and walks the load commands, keeping the first LC_CODE_SIGNATURE. readCodeSignature
 * follows that command to the big-endian super blob and reads its index, and readBlob looks up one
 * slot in that index. readEntitlements chains those two calls for the entitlements slot.
 */
#include "base/apple/macho.hpp"

#include <fmt/format.h>

namespace velto::base::apple {

using apk::be32;
using apk::be64;
using apk::le32;

namespace {

// Byte sizes of the on-disk records. The 32-bit header is seven 32-bit words, and the 64-bit one
// adds a reserved word. A fat_arch is five words; a fat_arch_64 widens offset and size to 64 bits
// and adds a reserved word.
constexpr std::size_t kHeaderSize32 = 28;
constexpr std::size_t kHeaderSize64 = 32;
constexpr std::size_t kFatHeaderSize = 8;
constexpr std::size_t kFatArchSize32 = 20;
constexpr std::size_t kFatArchSize64 = 32;
constexpr std::size_t kLoadCommandHeaderSize = 8;
// A linkedit_data_command holds four words: cmd, cmdsize, dataoff and datasize.
constexpr std::size_t kLinkeditDataCommandSize = 16;
constexpr std::size_t kBlobHeaderSize = 8;        // magic, length
constexpr std::size_t kSuperBlobHeaderSize = 12;  // magic, length, count
constexpr std::size_t kBlobIndexEntrySize = 8;

// Formats a magic for error text, e.g. kMachMagic64 prints as 0xfeedfacf.
std::string hex32(std::uint32_t v) { return fmt::format("0x{:08x}", v); }

// The image's integers in its own byte order.
struct Order {
  // Copied from MachImage::BigEndian, which readMachImage sets from the byte order in which the
  // magic matched.
  bool big;
  std::uint32_t u32(std::string_view b, std::size_t at) const { return big ? be32(b, at) : le32(b, at); }
};

}  // namespace

Result<MachImage> readMachImage(const ByteSource& source, std::uint64_t offset, std::uint64_t size) {
  // Checking the whole range first keeps every later read inside [offset, offset + size) within
  // the file.
  if (!source.contains(offset, size)) return fail("the image lies outside the file");
  if (size < 4) return fail("truncated Mach-O header");
  auto magicBytes = source.read(offset, 4);
  if (!magicBytes) return fail(magicBytes.error());
  // The magic is decoded both ways. A match read little-endian marks a little-endian image, and a
  // match read big-endian marks a big-endian one.
  const std::uint32_t little = le32(*magicBytes), big = be32(*magicBytes);
  MachImage image;
  image.Offset = offset;
  image.Size = size;
  if (little == kMachMagic32 || little == kMachMagic64) {
    image.Is64 = little == kMachMagic64;
  } else if (big == kMachMagic32 || big == kMachMagic64) {
    image.Is64 = big == kMachMagic64;
    image.BigEndian = true;
  } else {
    return fail(sprintf("not a Mach-O image (magic %s)", hex32(big)));
  }
  const Order order{image.BigEndian};
  // Once the magic gives the header size, the header is read whole; the fields below sit at fixed
  // word offsets within it.
  const std::size_t headerSize = image.Is64 ? kHeaderSize64 : kHeaderSize32;
  if (size < headerSize) return fail("truncated Mach-O header");
  auto header = source.read(offset, headerSize);
  if (!header) return fail(header.error());
  image.CpuType = order.u32(*header, 4);
  image.CpuSubtype = order.u32(*header, 8);
  image.FileType = order.u32(*header, 12);
  // ncmds and sizeofcmds come straight from the file and are bounded below before anything is
  // sized by them.
  const std::uint32_t commandCount = order.u32(*header, 16);
  const std::uint32_t commandsSize = order.u32(*header, 20);
  image.Flags = order.u32(*header, 24);
  // size >= headerSize holds here, so the subtraction cannot wrap.
  if (commandsSize > size - headerSize)
    return fail(sprintf("load commands (%d bytes) run past the end of the image", commandsSize));
  auto commands = source.read(offset + headerSize, commandsSize);
  if (!commands) return fail(commands.error());

  const std::string_view bytes = *commands;
  std::size_t pos = 0;
  // Each command takes at least its 8-byte header, which bounds the count by the bytes at hand.
  if (commandCount > bytes.size() / kLoadCommandHeaderSize)
    return fail(sprintf("%d load commands do not fit in %d bytes", commandCount, commandsSize));
  // The count is bounded by now, so reserving is limited by the bytes read, e.g. 100 bytes of
  // commands allow at most 12 commands.
  image.Commands.reserve(commandCount);
  for (std::uint32_t i = 0; i < commandCount; ++i) {
    // pos never exceeds bytes.size(), since each step adds a Size already checked to fit, so this
    // subtraction cannot wrap.
    if (bytes.size() - pos < kLoadCommandHeaderSize)
      return fail(sprintf("load command #%d runs past the load commands", i + 1));
    LoadCommand command;
    command.Cmd = order.u32(bytes, pos);
    command.Size = order.u32(bytes, pos + 4);
    // The command's place in the file: the image start, past the header, plus pos.
    command.Offset = offset + headerSize + pos;
    // A size below 8 would also stall or rewind the walk, because pos advances by this size.
    if (command.Size < kLoadCommandHeaderSize)
      return fail(sprintf("load command #%d: size %d is smaller than its header", i + 1, command.Size));
    if (command.Size > bytes.size() - pos)
      return fail(sprintf("load command #%d: size %d runs past the load commands", i + 1, command.Size));
    // Only the first LC_CODE_SIGNATURE is decoded; any later one is kept in Commands only.
    if (command.Cmd == kLoadCommandCodeSignature && !image.CodeSignature) {
      if (command.Size < kLinkeditDataCommandSize)
        return fail(sprintf("load command #%d: LC_CODE_SIGNATURE of %d bytes is too short", i + 1, command.Size));
      const LinkeditData data{order.u32(bytes, pos + 8), order.u32(bytes, pos + 12)};
      // dataoff and datasize are relative to the image, and the bound is split into two
      // comparisons so their sum cannot overflow.
      if (data.DataOffset > size || data.DataSize > size - data.DataOffset)
        return fail(sprintf("LC_CODE_SIGNATURE: data (offset %d, size %d) lies outside the image", data.DataOffset,
                            data.DataSize));
      image.CodeSignature = data;
    }
    image.Commands.push_back(command);
    pos += command.Size;
  }
  return image;
}

Result<MachFile> readMachFile(const ByteSource& source) {
  const std::uint64_t size = source.size();
  if (size < 4) return fail("truncated Mach-O file");
  auto magicBytes = source.read(0, 4);
  if (!magicBytes) return fail(magicBytes.error());
  // Fat magics are compared big-endian only, so they are tested first. Anything else must be a
  // thin magic in either byte order.
  const std::uint32_t magic = be32(*magicBytes);
  MachFile file;
  if (magic != kFatMagic && magic != kFatMagic64) {
    const std::uint32_t little = le32(*magicBytes);
    if (little != kMachMagic32 && little != kMachMagic64 && magic != kMachMagic32 && magic != kMachMagic64)
      return fail(sprintf("not a Mach-O file (magic %s)", hex32(magic)));
    // A thin file is one image that spans the whole source.
    auto image = readMachImage(source, 0, size);
    if (!image) return fail(image.error());
    file.Images.push_back(std::move(*image));
    return file;
  }

  // The fat header and its architecture table are big-endian.
  file.Fat = true;
  if (size < kFatHeaderSize) return fail("fat header: truncated");
  auto header = source.read(0, kFatHeaderSize);
  if (!header) return fail(header.error());
  // nfat_arch, the word after the fat magic.
  const std::uint32_t count = be32(*header, 4);
  const std::size_t entrySize = magic == kFatMagic64 ? kFatArchSize64 : kFatArchSize32;
  if (count == 0) return fail("fat header: no architectures");
  // Bounds the count by the bytes after the fat header, so the table read stays in the file. For
  // example, a 1000-byte file with 32-bit entries allows at most (1000 - 8) / 20 = 49 entries.
  if (count > (size - kFatHeaderSize) / entrySize)
    return fail(sprintf("fat header: %d architectures do not fit in the file", count));
  auto table = source.read(kFatHeaderSize, static_cast<std::uint64_t>(count) * entrySize);
  if (!table) return fail(table.error());
  for (std::uint32_t i = 0; i < count; ++i) {
    // In each entry, cputype and cpusubtype take the first eight bytes; the offset and size follow
    // as 32- or 64-bit words.
    const std::size_t at = i * entrySize;
    std::uint64_t offset = 0, length = 0;
    if (magic == kFatMagic64) {
      offset = be64(*table, at + 8);
      length = be64(*table, at + 16);
    } else {
      offset = be32(*table, at + 8);
      length = be32(*table, at + 12);
    }
    // Checked here as well as inside readMachImage so that the error can name the architecture's
    // number.
    if (!source.contains(offset, length))
      return fail(
          sprintf("fat header: architecture #%d (offset %d, size %d) lies outside the file", i + 1, offset, length));
    auto image = readMachImage(source, offset, length);
    // The architecture's offset is prefixed to the error, so a failure names the image it came
    // from.
    if (!image) return fail(errorf("image at offset %d: %w", offset, image.error()));
    file.Images.push_back(std::move(*image));
  }
  return file;
}

Result<CodeSignature> readCodeSignature(const ByteSource& source, const MachImage& image) {
  // An image without LC_CODE_SIGNATURE is an error here, not an empty result, and readEntitlements
  // passes that error on.
  if (!image.CodeSignature) return fail("the image has no code signature");
  const LinkeditData& data = *image.CodeSignature;
  // The record is checked again against the image and the file, since this takes any MachImage,
  // not only one built by readMachImage.
  if (data.DataOffset > image.Size || data.DataSize > image.Size - data.DataOffset ||
      !source.contains(image.Offset + data.DataOffset, data.DataSize))
    return fail("code signature: the signature data lies outside the image");
  if (data.DataSize < kSuperBlobHeaderSize)
    return fail("code signature: the super blob header runs past the signature data");
  CodeSignature signature;
  signature.Offset = image.Offset + data.DataOffset;
  auto header = source.read(signature.Offset, kSuperBlobHeaderSize);
  if (!header) return fail(header.error());
  // The super blob is big-endian whatever the image's byte order: magic, length, then count.
  if (const std::uint32_t magic = be32(*header); magic != kSuperBlobMagic)
    return fail(sprintf("code signature: not a super blob (magic %s)", hex32(magic)));
  signature.Length = be32(*header, 4);
  const std::uint32_t count = be32(*header, 8);
  // The recorded length must cover its own 12-byte header and stay within datasize.
  if (signature.Length < kSuperBlobHeaderSize || signature.Length > data.DataSize)
    return fail(sprintf("code signature: the super blob's length %d runs past the signature data (%d bytes)",
                        signature.Length, data.DataSize));
  // The count is bounded by the super blob's length, e.g. a length of 100 leaves room for (100 -
  // 12) / 8 = 11 index entries.
  if (count > (signature.Length - kSuperBlobHeaderSize) / kBlobIndexEntrySize)
    return fail(sprintf("code signature: an index of %d blobs runs past the super blob", count));
  auto index =
      source.read(signature.Offset + kSuperBlobHeaderSize, static_cast<std::uint64_t>(count) * kBlobIndexEntrySize);
  if (!index) return fail(index.error());
  signature.Blobs.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i)
    signature.Blobs.push_back({be32(*index, i * kBlobIndexEntrySize), be32(*index, i * kBlobIndexEntrySize + 4)});
  return signature;
}

Result<std::optional<std::string>> readBlob(const ByteSource& source, const CodeSignature& signature,
                                            std::uint32_t slot, std::uint32_t magic, std::uint32_t limit) {
  // Only the first entry for the slot is read, and a fault in it is returned rather than falling
  // through to a later entry.
  for (const BlobIndexEntry& entry : signature.Blobs) {
    if (entry.Type != slot) continue;
    // The offset must leave room for an 8-byte blob header inside the super blob's recorded
    // length.
    if (entry.Offset > signature.Length || signature.Length - entry.Offset < kBlobHeaderSize)
      return fail(sprintf("code signature: blob in slot %d (offset %d) runs past the super blob", slot, entry.Offset));
    auto header = source.read(signature.Offset + entry.Offset, kBlobHeaderSize);
    if (!header) return fail(header.error());
    const std::uint32_t found = be32(*header), length = be32(*header, 4);
    if (found != magic)
      return fail(sprintf("code signature: blob in slot %d has magic %s, not %s", slot, hex32(found), hex32(magic)));
    // The blob's own length includes its header and must end inside the super blob.
    if (length < kBlobHeaderSize || length > signature.Length - entry.Offset)
      return fail(sprintf("code signature: blob in slot %d (length %d) runs past the super blob", slot, length));
    // The limit caps how much content is read, e.g. kMaxEntitlementsSize for entitlements. length
    // >= 8 holds here, so the subtraction cannot wrap.
    if (length - kBlobHeaderSize > limit)
      return fail(sprintf("code signature: blob in slot %d holds %d bytes, more than %d", slot,
                          length - kBlobHeaderSize, limit));
    auto content = source.read(signature.Offset + entry.Offset + kBlobHeaderSize, length - kBlobHeaderSize);
    if (!content) return fail(content.error());
    return std::optional<std::string>(std::move(*content));
  }
  // No index entry names the slot, which counts as success with no content.
  return std::optional<std::string>();
}

// Fails, rather than returning nullopt, when the image has no code signature; nullopt means only
// that the signature has no entitlements slot.
Result<std::optional<std::string>> readEntitlements(const ByteSource& source, const MachImage& image) {
  auto signature = readCodeSignature(source, image);
  if (!signature) return fail(signature.error());
  return readBlob(source, *signature, kEntitlementsSlot, kEntitlementsMagic, kMaxEntitlementsSize);
}

}  // namespace velto::base::apple
