/*
 * Gives little-endian reads over a byte span that return nullopt instead of reading past its end,
 * and builds on them readers for resource chunk headers, typed values and string pools.
 * StringPool::parse checks the pool's header and its offset table, keeps the chunk cut to its
 * declared size, and then at() decodes one string per call, either as UTF-8 copied as is or as
 * UTF-16 turned into UTF-8. get() is the variant that cannot fail and returns empty instead.
 */
#include "base/apk/res_chunk.hpp"

#include <algorithm>

#include "base/utf8.hpp"

namespace velto::base::apk {

std::optional<std::uint8_t> ByteView::u8(std::size_t offset) const {
  if (!has(offset, 1)) return std::nullopt;
  return bytes_[offset];
}

std::optional<std::uint16_t> ByteView::u16(std::size_t offset) const {
  if (!has(offset, 2)) return std::nullopt;
  // The bytes promote to int before the shift, so the high byte is not lost before the cast.
  return static_cast<std::uint16_t>(bytes_[offset] | (bytes_[offset + 1] << 8));
}

std::optional<std::uint32_t> ByteView::u32(std::size_t offset) const {
  if (!has(offset, 4)) return std::nullopt;
  return static_cast<std::uint32_t>(bytes_[offset]) | (static_cast<std::uint32_t>(bytes_[offset + 1]) << 8) |
         (static_cast<std::uint32_t>(bytes_[offset + 2]) << 16) |
         (static_cast<std::uint32_t>(bytes_[offset + 3]) << 24);
}

std::optional<ByteView> ByteView::sub(std::size_t offset, std::size_t length) const {
  if (!has(offset, length)) return std::nullopt;
  return ByteView(bytes_.subspan(offset, length));
}

// A chunk header is a u16 type, a u16 header size and a u32 total size. The header size must be
// between 8 and the total size, and the whole chunk must fit in the view from `offset`.
Result<ChunkHeader> readChunkHeader(const ByteView& view, std::size_t offset, std::string_view what) {
  if (!view.has(offset, 8)) return fail(sprintf("%s at offset %d: truncated chunk header", what, offset));
  ChunkHeader h{*view.u16(offset), *view.u16(offset + 2), *view.u32(offset + 4)};
  if (h.headerSize < 8 || h.headerSize > h.size)
    return fail(sprintf("%s at offset %d: bad chunk header (header size %d, chunk size %d)", what, offset, h.headerSize,
                        h.size));
  if (!view.has(offset, h.size))
    return fail(
        sprintf("%s at offset %d: chunk of %d bytes runs past the end (%d bytes)", what, offset, h.size, view.size()));
  return h;
}

std::optional<TypedValue> readTypedValue(const ByteView& view, std::size_t offset) {
  if (!view.has(offset, 8)) return std::nullopt;
  // Of the 8 bytes, only the type byte at 3 and the data word at 4 are read.
  return TypedValue{*view.u8(offset + 3), *view.u32(offset + 4)};
}

Result<StringPool> StringPool::parse(ByteView chunk) {
  auto header = readChunkHeader(chunk, 0, "string pool");
  if (!header) return fail(header.error());
  if (header->type != static_cast<std::uint16_t>(ChunkType::StringPool))
    return fail(base::sprintf("string pool: unexpected chunk type 0x%04x", header->type));
  // 28 bytes covers the fields read at 8, 16 and 20; flag 0x100 selects UTF-8 strings.
  if (header->headerSize < 28) return fail(sprintf("string pool: header of %d bytes is too small", header->headerSize));
  StringPool pool;
  // This sub cannot fail, because readChunkHeader has checked that the chunk fits. Cutting the
  // pool to its declared size keeps later reads from running into the bytes after it.
  pool.chunk_ = *chunk.sub(0, header->size);
  pool.count_ = *chunk.u32(8);
  const std::uint32_t flags = *chunk.u32(16);
  pool.stringsStart_ = *chunk.u32(20);
  pool.utf8_ = (flags & 0x100) != 0;
  pool.offsetsStart_ = header->headerSize;
  // This check is what lets at() dereference the offset entry without testing it.
  if (!pool.chunk_.has(pool.offsetsStart_, std::size_t{pool.count_} * 4))
    return fail(sprintf("string pool: %d string offsets run past the chunk", pool.count_));
  // Each string's own start is still checked byte by byte in at().
  if (pool.count_ > 0 && pool.stringsStart_ > header->size)
    return fail(sprintf("string pool: strings start %d is past the chunk", pool.stringsStart_));
  return pool;
}

Result<std::string> StringPool::at(std::uint32_t index) const {
  if (index >= count_) return fail(sprintf("string index %d out of range (pool of %d)", index, count_));
  const std::size_t start = std::size_t{stringsStart_} + *chunk_.u32(offsetsStart_ + std::size_t{index} * 4);
  const auto bad = [&] { return fail(sprintf("string %d runs past the pool", index)); };
  std::string out;
  if (utf8_) {
    std::size_t pos = start;
    // Two lengths, each one or two bytes: UTF-16 units (unused here), then UTF-8 bytes.
    std::size_t lengths[2] = {0, 0};
    for (auto& length : lengths) {
      auto b0 = chunk_.u8(pos);
      if (!b0) return bad();
      length = *b0;
      ++pos;
      if (*b0 & 0x80) {
        auto b1 = chunk_.u8(pos);
        if (!b1) return bad();
        // A first byte with the high bit set makes a 15-bit length: 0x81 0x05 gives 0x105 = 261.
        length = ((std::size_t{*b0} & 0x7f) << 8) | *b1;
        ++pos;
      }
    }
    // The terminating byte is not read, and the bytes are copied without checking that they are
    // valid UTF-8.
    if (!chunk_.has(pos, lengths[1])) return bad();
    const auto bytes = chunk_.bytes().subspan(pos, lengths[1]);
    out.assign(bytes.begin(), bytes.end());
    return out;
  }
  std::size_t pos = start;
  auto l0 = chunk_.u16(pos);
  if (!l0) return bad();
  std::size_t length = *l0;
  pos += 2;
  if (*l0 & 0x8000) {
    auto l1 = chunk_.u16(pos);
    if (!l1) return bad();
    // A first unit with the high bit set makes a 31-bit length: 0x8001 0x0002 gives 0x10002 units.
    length = ((std::size_t{*l0} & 0x7fff) << 16) | *l1;
    pos += 2;
  }
  // The min keeps the subtraction from wrapping when `pos` is past the chunk. Dividing by 2 counts
  // whole units left, and after this check every u16 read in the loop is in range.
  if (length > (chunk_.size() - std::min(pos, chunk_.size())) / 2) return bad();
  out.reserve(length);
  for (std::size_t i = 0; i < length; ++i) {
    std::uint32_t unit = *chunk_.u16(pos + 2 * i);
    // Only a high surrogate followed by a low one is combined; an unpaired surrogate is passed to
    // appendRune unchanged.
    if (unit >= 0xd800 && unit < 0xdc00 && i + 1 < length) {
      const std::uint32_t low = *chunk_.u16(pos + 2 * (i + 1));
      if (low >= 0xdc00 && low < 0xe000) {
        unit = 0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00);
        ++i;
      }
    }
    appendRune(out, unit);
  }
  return out;
}

std::string StringPool::get(std::uint32_t index) const {
  // The index 0xffffffff gives an empty string. Any error from at() also gives empty, so callers
  // cannot tell a bad index from a real empty string.
  if (index == 0xffffffffu) return {};
  auto s = at(index);
  return s ? std::move(*s) : std::string();
}

}  // namespace velto::base::apk
