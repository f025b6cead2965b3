/*
 * Finds the APK Signing Block by reading the 24-byte footer just before the central directory
 * offset that the zip directory records. It then walks back by the footer's size to the block's
 * start and splits the bytes between the two size fields into ID-value pairs. Only offsets and
 * sizes are kept; readPairValue reads a value from the source on demand.
 */
#include "base/apk/signing_block.hpp"

namespace velto::base::apk {

const SigningBlockPair *SigningBlock::find(std::uint32_t id) const {
  for (const auto &pair : Pairs)
    if (pair.Id == id) return &pair;
  return nullptr;
}

Result<std::optional<SigningBlock>> readSigningBlock(const ByteSource &source, const ZipDirectory &zip) {
  const std::uint64_t end = zip.Eocd.CentralDirectoryOffset;
  // A central directory too close to the file's start to hold a footer means there is no block,
  // not a malformed one.
  if (end < kSigningBlockFooterSize) return std::optional<SigningBlock>();
  auto footer = source.read(end - kSigningBlockFooterSize, kSigningBlockFooterSize);
  if (!footer) return fail(footer.error());
  if (std::string_view(*footer).substr(8) != kSigningBlockMagic) return std::optional<SigningBlock>();

  // The size counts everything after the leading size field: pairs, trailing size and magic.
  const std::uint64_t size = le64(*footer);
  // Example: one pair with a 4-byte value takes 8 + 4 + 4 = 16 bytes, so size is 16 + 24 = 40 and
  // the block starts 48 bytes before the central directory; the upper bound keeps that start from
  // wrapping below zero.
  if (size < kSigningBlockFooterSize || size > end - 8)
    return fail(sprintf("malformed APK Signing Block: size %d does not fit before offset %d", size, end));
  SigningBlock block;
  block.Start = end - size - 8;
  block.End = end;
  auto leading = source.read(block.Start, 8);
  if (!leading) return fail(leading.error());
  if (le64(*leading) != size)
    return fail(
        sprintf("malformed APK Signing Block: leading size %d differs "
                "from trailing size %d",
                le64(*leading), size));

  const std::uint64_t pairsEnd = end - kSigningBlockFooterSize;
  auto pairs = source.read(block.Start + 8, pairsEnd - block.Start - 8);
  if (!pairs) return fail(pairs.error());
  const std::string_view bytes = *pairs;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    if (bytes.size() - pos < 8)
      return fail(sprintf("malformed APK Signing Block: pair #%d is cut short", block.Pairs.size() + 1));
    const std::uint64_t length = le64(bytes, pos);
    // Each length must cover the 4-byte ID and fit in what is left after its own 8-byte field.
    if (length < 4 || length > bytes.size() - pos - 8)
      return fail(
          sprintf("malformed APK Signing Block: pair #%d has length "
                  "%d, %d bytes are left",
                  block.Pairs.size() + 1, length, bytes.size() - pos - 8));
    SigningBlockPair pair;
    pair.Offset = block.Start + 8 + pos;
    pair.Id = le32(bytes, pos + 8);
    // Skips the 8-byte length and the 4-byte ID.
    pair.ValueOffset = pair.Offset + 12;
    pair.ValueSize = length - 4;
    block.Pairs.push_back(pair);
    pos += 8 + static_cast<std::size_t>(length);
  }
  return std::optional<SigningBlock>(std::move(block));
}

Result<std::string> readPairValue(const ByteSource &source, const SigningBlockPair &pair) {
  return source.read(pair.ValueOffset, pair.ValueSize);
}

}  // namespace velto::base::apk
