// The building blocks shared by Android's compiled resource formats (binary XML, resources.arsc): bounds-checked
// little-endian reads, chunk headers and string pools.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "base/error.hpp"
#include "base/text.hpp"  // appendUtf8

namespace velto::base::apk {

// Chunk types of the compiled resource formats.
enum class ChunkType : std::uint16_t {
  Null = 0x0000,
  StringPool = 0x0001,
  Table = 0x0002,
  Xml = 0x0003,
  XmlStartNamespace = 0x0100,
  XmlEndNamespace = 0x0101,
  XmlStartElement = 0x0102,
  XmlEndElement = 0x0103,
  XmlCData = 0x0104,
  XmlResourceMap = 0x0180,
  TablePackage = 0x0200,
  TableType = 0x0201,
  TableTypeSpec = 0x0202,
  TableLibrary = 0x0203,
};

// Little-endian reads from a byte range; every read is checked against the range's end.
class ByteView {
 public:
  ByteView() = default;
  explicit ByteView(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::size_t size() const { return bytes_.size(); }
  std::span<const std::uint8_t> bytes() const { return bytes_; }
  // True when `length` bytes start at `offset` inside the range (no overflow).
  bool has(std::size_t offset, std::size_t length) const {
    return offset <= bytes_.size() && length <= bytes_.size() - offset;
  }
  std::optional<std::uint8_t> u8(std::size_t offset) const;
  std::optional<std::uint16_t> u16(std::size_t offset) const;
  std::optional<std::uint32_t> u32(std::size_t offset) const;
  // The sub-range [offset, offset+length); nullopt when it does not fit.
  std::optional<ByteView> sub(std::size_t offset, std::size_t length) const;

 private:
  std::span<const std::uint8_t> bytes_;
};

// The common header of every chunk.
struct ChunkHeader {
  std::uint16_t type = 0;
  std::uint16_t headerSize = 0;
  std::uint32_t size = 0;  // header and body
};

// The chunk header at `offset` of `view`, checked: the header is at least 8 bytes, no larger than the chunk, and
// the chunk fits in the view. Errors name `what` and the offset.
Result<ChunkHeader> readChunkHeader(const ByteView& view, std::size_t offset, std::string_view what);

// A string pool chunk. Strings are decoded on demand into UTF-8 (pools store UTF-8 or UTF-16); the pool refers
// to the bytes it was parsed from, which must outlive it.
class StringPool {
 public:
  StringPool() = default;
  // Parses the pool chunk that `chunk` holds exactly. Errors describe the first inconsistency found.
  static Result<StringPool> parse(ByteView chunk);

  std::uint32_t size() const { return count_; }
  bool isUtf8() const { return utf8_; }
  // The string at `index`; an error when the index is out of range or the string runs past the pool.
  Result<std::string> at(std::uint32_t index) const;
  // The string at `index`, or empty when there is none (index 0xffffffff) or it cannot be read.
  std::string get(std::uint32_t index) const;

 private:
  ByteView chunk_;
  std::uint32_t count_ = 0;
  std::uint32_t stringsStart_ = 0;  // from the chunk start
  std::size_t offsetsStart_ = 0;    // from the chunk start
  bool utf8_ = false;
};

// The kinds of typed value (Res_value data types).
enum class ValueType : std::uint8_t {
  Null = 0x00,
  Reference = 0x01,
  Attribute = 0x02,
  String = 0x03,
  Float = 0x04,
  Dimension = 0x05,
  Fraction = 0x06,
  DynamicReference = 0x07,
  DynamicAttribute = 0x08,
  IntDec = 0x10,
  IntHex = 0x11,
  IntBoolean = 0x12,
  ColorArgb8 = 0x1c,
  ColorRgb8 = 0x1d,
  ColorArgb4 = 0x1e,
  ColorRgb4 = 0x1f,
};

// A typed value as stored in compiled XML attributes and resource entries.
struct TypedValue {
  std::uint8_t type = 0;  // a ValueType, kept raw since files may hold others
  std::uint32_t data = 0;

  bool is(ValueType t) const { return type == static_cast<std::uint8_t>(t); }
};

// Reads the 8-byte typed value at `offset`; nullopt when it does not fit.
std::optional<TypedValue> readTypedValue(const ByteView& view, std::size_t offset);

}  // namespace velto::base::apk
