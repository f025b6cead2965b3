/*
 * Checks only a dex image's header and that its string-ID, type-ID and class-def tables fit inside
 * the bytes, then reads names through those tables on demand. classDescriptors walks each class
 * def to its type ID, that to a string ID, and that to the string data, which string() decodes
 * from modified UTF-8 into UTF-8, checking each byte as it goes. packagePath turns a class
 * descriptor into a folder path and returns empty for any part that could name the wrong folder.
 */
#include "base/apk/dex.hpp"

#include <algorithm>

#include "base/apk/res_chunk.hpp"
#include "base/utf8.hpp"

namespace velto::base::apk {
namespace {

constexpr std::uint32_t kEndianConstant = 0x12345678;
constexpr std::size_t kHeaderSize = 0x70;
constexpr std::size_t kClassDefSize = 32;

Error dexError(std::string_view what) { return Error(sprintf("dex: %s", what)); }

}  // namespace

Result<DexFile> DexFile::parse(std::span<const std::uint8_t> bytes) {
  const ByteView view(bytes);
  if (!view.has(0, kHeaderSize)) return fail(dexError("file too short for a header"));
  static constexpr std::uint8_t kMagic[4] = {'d', 'e', 'x', '\n'};
  // Bytes 0 to 3 must be "dex\n" and byte 7 must be 0; bytes 4 to 6 hold the version digits copied
  // below.
  if (!std::equal(kMagic, kMagic + 4, bytes.begin()) || bytes[7] != 0) return fail(dexError("bad magic"));
  if (*view.u32(40) != kEndianConstant) return fail(dexError("unsupported byte order"));
  DexFile dex;
  dex.bytes_ = bytes;
  auto& h = dex.header_;
  h.version.assign(bytes.begin() + 4, bytes.begin() + 7);
  h.fileSize = *view.u32(32);
  h.headerSize = *view.u32(36);
  h.stringIdsSize = *view.u32(56);
  h.stringIdsOff = *view.u32(60);
  h.typeIdsSize = *view.u32(64);
  h.typeIdsOff = *view.u32(68);
  h.classDefsSize = *view.u32(96);
  h.classDefsOff = *view.u32(100);
  // A declared size smaller than the bytes given is accepted; only a larger one fails.
  if (h.fileSize > bytes.size())
    return fail(dexError(sprintf("file size %d exceeds the %d bytes read", h.fileSize, bytes.size())));
  const struct {
    const char* name;
    std::uint32_t offset, count;
    std::size_t itemSize;
  } tables[] = {{"string ids", h.stringIdsOff, h.stringIdsSize, 4},
                {"type ids", h.typeIdsOff, h.typeIdsSize, 4},
                {"class defs", h.classDefsOff, h.classDefsSize, kClassDefSize}};
  // Multiplying in size_t keeps a count such as 0x40000000 times 4 from wrapping in 32 bits. Empty
  // tables skip the check, so their offsets may be anything. Because every table is checked here,
  // the later unchecked *view.u32 reads of table entries stay in range.
  for (const auto& t : tables)
    if (t.count > 0 && !view.has(t.offset, std::size_t{t.count} * t.itemSize))
      return fail(dexError(sprintf("%s table (%d at offset %d) lies outside the file", t.name, t.count, t.offset)));
  return dex;
}

Result<std::string> DexFile::string(std::uint32_t index) const {
  const ByteView view(bytes_);
  if (index >= header_.stringIdsSize) return fail(dexError(sprintf("string index %d out of range", index)));
  std::size_t pos = *view.u32(header_.stringIdsOff + std::size_t{index} * 4);
  // The length in UTF-16 units (ULEB128), not needed to find the end.
  for (int i = 0;; ++i) {
    auto b = view.u8(pos++);
    if (!b || i == 5) return fail(dexError(sprintf("string %d: bad length", index)));
    if (!(*b & 0x80)) break;
  }
  // Modified UTF-8: NUL is written as C0 80, characters outside the BMP as two three-byte surrogates.
  std::string out;
  // Holds a high surrogate until the next character shows whether it has a low half; flush writes
  // U+FFFD for one left unpaired.
  std::uint32_t pendingHigh = 0;
  const auto flush = [&] {
    if (pendingHigh) appendRune(out, 0xfffd);
    pendingHigh = 0;
  };
  while (true) {
    auto b0 = view.u8(pos);
    if (!b0) return fail(dexError(sprintf("string %d runs past the file", index)));
    if (*b0 == 0) break;
    std::uint32_t cp;
    if (*b0 < 0x80) {
      cp = *b0;
      pos += 1;
    } else if ((*b0 & 0xe0) == 0xc0) {
      auto b1 = view.u8(pos + 1);
      if (!b1) return fail(dexError(sprintf("string %d runs past the file", index)));
      // C0 80 decodes to code point 0 and is appended, so only a single 0 byte ends the string.
      cp = ((*b0 & 0x1fu) << 6) | (*b1 & 0x3fu);
      pos += 2;
    } else if ((*b0 & 0xf0) == 0xe0) {
      auto b1 = view.u8(pos + 1);
      auto b2 = view.u8(pos + 2);
      if (!b1 || !b2) return fail(dexError(sprintf("string %d runs past the file", index)));
      cp = ((*b0 & 0x0fu) << 12) | ((*b1 & 0x3fu) << 6) | (*b2 & 0x3fu);
      pos += 3;
    } else {
      // Lead bytes from 0xF0 up, and continuation bytes 0x80 to 0xBF found where a character
      // should start, are rejected.
      return fail(dexError(sprintf("string %d: bad modified UTF-8", index)));
    }
    if (cp >= 0xd800 && cp < 0xdc00) {
      flush();
      pendingHigh = cp;
      continue;
    }
    // Example: ED A0 BD (0xD83D) then ED B8 80 (0xDE00) give 0x10000 + (0x3D << 10) + 0x200 =
    // 0x1F600. A low surrogate with nothing pending falls through and is appended like any other
    // code point.
    if (cp >= 0xdc00 && cp < 0xe000 && pendingHigh) {
      appendRune(out, 0x10000 + ((pendingHigh - 0xd800) << 10) + (cp - 0xdc00));
      pendingHigh = 0;
      continue;
    }
    flush();
    appendRune(out, cp);
  }
  // A high surrogate at the very end of the string still becomes U+FFFD.
  flush();
  return out;
}

Result<std::string> DexFile::typeDescriptor(std::uint32_t index) const {
  if (index >= header_.typeIdsSize) return fail(dexError(sprintf("type index %d out of range", index)));
  // A type ID entry is an index into the string IDs, so the index check there applies again.
  return string(*ByteView(bytes_).u32(header_.typeIdsOff + std::size_t{index} * 4));
}

Result<std::vector<std::string>> DexFile::classDescriptors() const {
  const ByteView view(bytes_);
  std::vector<std::string> out;
  out.reserve(header_.classDefsSize);
  for (std::uint32_t i = 0; i < header_.classDefsSize; ++i) {
    // The class's type index is the first u32 of its 32-byte class def.
    auto descriptor = typeDescriptor(*view.u32(header_.classDefsOff + std::size_t{i} * kClassDefSize));
    // Stops at the first class whose name fails, wrapping the error with the class number.
    if (!descriptor) return fail(errorf("class %d: %w", i, descriptor.error()));
    out.push_back(std::move(*descriptor));
  }
  return out;
}

std::string packagePath(std::string_view descriptor) {
  // Needs at least "L", one character and ";", so primitives ("I") and arrays ("[B") give an empty
  // result.
  if (descriptor.size() < 3 || descriptor.front() != 'L' || descriptor.back() != ';') return {};
  const std::string_view name = descriptor.substr(1, descriptor.size() - 2);
  const auto slash = name.rfind('/');
  // A class with no slash is in the default package and has no folder.
  if (slash == std::string_view::npos) return {};
  const std::string_view path = name.substr(0, slash);
  // A path that could leave the folder it is made under, or names no folder, is no package.
  std::size_t start = 0;
  // The `<=` also checks the part after the last slash: "com/example" checks "com", then
  // "example". A path "com//x" or a leading "/" yields an empty part and is refused.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    if (part.empty() || part == "." || part == ".." || part.find('\0') != std::string_view::npos) return {};
    start = end + 1;
  }
  return std::string(path);
}

}  // namespace velto::base::apk
