/*
 * Reads a compiled resource table in place and turns its typed values into text. parse walks the
 * top-level chunks once. It keeps the first string pool as the value strings, and for each package
 * its type and key name pools plus the absolute offsets of its type chunks grouped by type ID.
 * Lookups split a resource ID into package (top byte), type (next byte) and entry index (low 16
 * bits); entry() then tries each type chunk of that type until one holds the index. referenceText,
 * symbolText, decoderStringText and formatValue render values, consulting the app and framework
 * tables through ResourceContext.
 */
#include "base/apk/resource_table.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "base/apk/java_float.hpp"
#include "base/format.hpp"
#include "base/utf8.hpp"

namespace velto::base::apk {
namespace {

// Entry flag for a bag: the entry header is followed by key/value maps, counted at header offset
// 12, instead of a single value.
constexpr std::uint16_t kEntryComplex = 0x0001;
// Entry flag for an 8-byte entry holding the key index, the flags (value type in the high byte)
// and the data inline.
constexpr std::uint16_t kEntryCompact = 0x0008;
// Type chunk flag: the offset table holds sorted (index, offset/4) pairs instead of one slot per
// index.
constexpr std::uint8_t kTypeSparse = 0x01;
// Type chunk flag: offsets are 16 bits in units of 4 bytes, with 0xffff meaning no entry.
constexpr std::uint8_t kTypeOffset16 = 0x02;
constexpr std::uint32_t kAttrType = 0x01000000;  // the bag key holding an attribute's format mask

Error tableError(std::string_view what) { return Error(sprintf("resource table: %s", what)); }

// A UTF-16 name of fixed size, cut at its first NUL.
std::string fixedUtf16(const ByteView& view, std::size_t offset, std::size_t units) {
  std::string out;
  // Each 16-bit unit goes to appendRune on its own; a read past the view ends the name early.
  for (std::size_t i = 0; i < units; ++i) {
    auto unit = view.u16(offset + 2 * i);
    if (!unit || *unit == 0) break;
    appendRune(out, *unit);
  }
  return out;
}

}  // namespace

Result<ResourceTable> ResourceTable::parse(std::vector<std::uint8_t> bytes) {
  // The vector moves into a shared_ptr that becomes the owner, so the span parsed below stays
  // valid as long as the table does.
  auto owned = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
  return parse(std::span<const std::uint8_t>(*owned), owned);
}

Result<ResourceTable> ResourceTable::parse(std::span<const std::uint8_t> bytes, std::shared_ptr<const void> owner) {
  ResourceTable table;
  table.owner_ = std::move(owner);
  table.bytes_ = bytes;
  const ByteView all(table.bytes_);
  // readChunkHeader ensures the whole table chunk fits in the bytes, which makes the sub below
  // valid.
  auto top = readChunkHeader(all, 0, "resource table");
  if (!top) return fail(top.error());
  if (top->type != static_cast<std::uint16_t>(ChunkType::Table))
    return fail(tableError(sprintf("not a resource table (chunk type %d)", top->type)));
  // Chunks are walked only within the table's declared size; any trailing bytes are ignored.
  const ByteView view = *all.sub(0, top->size);

  // Only the first string pool is the value pool; later top-level pools are skipped.
  bool haveValues = false;
  // Each step advances by the child's size. readChunkHeader rejects a child that does not fit, and
  // its minimum size of 8 keeps the loop moving.
  for (std::size_t offset = top->headerSize; offset < top->size;) {
    auto header = readChunkHeader(view, offset, "resource table chunk");
    if (!header) return fail(header.error());
    const ByteView chunk = *view.sub(offset, header->size);
    if (header->type == static_cast<std::uint16_t>(ChunkType::StringPool) && !haveValues) {
      auto pool = StringPool::parse(chunk);
      if (!pool) return fail(errorf("resource table: value strings: %v", pool.error()));
      table.values_ = *pool;
      haveValues = true;
    } else if (header->type == static_cast<std::uint16_t>(ChunkType::TablePackage)) {
      // 284 bytes covers the ID, the 128-unit name and the pool offsets read below; typeIdOffset
      // at 284 is read only when the header reaches 288.
      if (header->headerSize < 284) return fail(tableError("package header too small"));
      Package pkg;
      pkg.id = *chunk.u32(8);
      pkg.name = fixedUtf16(chunk, 12, 128);
      // Offsets of the type and key name pools, relative to the package chunk.
      const std::uint32_t typeStrings = *chunk.u32(268);
      const std::uint32_t keyStrings = *chunk.u32(276);
      if (header->headerSize >= 288) pkg.typeIdOffset = *chunk.u32(284);
      // Both pools are parsed the same way, with `what` naming the failing one in the error.
      for (auto [poolOffset, pool, what] :
           {std::tuple{typeStrings, &pkg.types, "type names"}, std::tuple{keyStrings, &pkg.keys, "key names"}}) {
        auto poolHeader = readChunkHeader(chunk, poolOffset, what);
        if (!poolHeader) return fail(errorf("resource table: package %q: %v", pkg.name, poolHeader.error()));
        auto parsed = StringPool::parse(*chunk.sub(poolOffset, poolHeader->size));
        if (!parsed) return fail(errorf("resource table: package %q: %s: %v", pkg.name, what, parsed.error()));
        *pool = *parsed;
      }
      // Walks the package's children after its header; only type chunks are recorded, and other
      // children are stepped over by their size.
      for (std::size_t inner = header->headerSize; inner < header->size;) {
        auto innerHeader = readChunkHeader(chunk, inner, "package chunk");
        if (!innerHeader) return fail(errorf("resource table: package %q: %v", pkg.name, innerHeader.error()));
        if (innerHeader->type == static_cast<std::uint16_t>(ChunkType::TableType)) {
          if (innerHeader->headerSize < 20) return fail(tableError("type chunk header too small"));
          // Stores the type chunk's absolute offset (package offset plus inner offset, because the
          // top-level view starts at byte 0) under the type ID byte at offset 8. One type ID can
          // collect several chunks.
          pkg.typeChunks[*chunk.u8(inner + 8)].push_back(offset + inner);
        }
        inner += innerHeader->size;
      }
      table.packages_.push_back(std::move(pkg));
    }
    offset += header->size;
  }
  return table;
}

std::vector<std::pair<std::uint32_t, std::string>> ResourceTable::packages() const {
  std::vector<std::pair<std::uint32_t, std::string>> out;
  for (const auto& p : packages_) out.emplace_back(p.id, p.name);
  return out;
}

const ResourceTable::Package* ResourceTable::package(std::uint32_t id) const {
  // Matches the ID's top byte; the first package with that ID wins.
  for (const auto& p : packages_)
    if (p.id == (id >> 24)) return &p;
  return nullptr;
}

std::optional<ResourceTable::Entry> ResourceTable::entry(std::uint32_t id) const {
  const Package* pkg = package(id);
  if (pkg == nullptr) return std::nullopt;
  // The type ID is the second byte: 0x7f020001 selects type 0x02 and index 1.
  auto chunks = pkg->typeChunks.find(static_cast<std::uint8_t>((id >> 16) & 0xff));
  if (chunks == pkg->typeChunks.end()) return std::nullopt;
  const std::uint32_t index = id & 0xffff;
  const ByteView all(bytes_);
  for (std::size_t chunkOffset : chunks->second) {
    // Offsets were checked at parse time: the chunk fits and its header is at least 20 bytes.
    const std::size_t size = *all.u32(chunkOffset + 4);
    const ByteView chunk = *all.sub(chunkOffset, size);
    const std::size_t headerSize = *chunk.u16(2);
    const std::uint8_t flags = *chunk.u8(9);
    const std::uint32_t count = *chunk.u32(12);
    const std::uint32_t entriesStart = *chunk.u32(16);
    std::optional<std::size_t> entryOffset;
    if (flags & kTypeSparse) {
      // Sorted (index, offset/4) pairs.
      std::size_t lo = 0, hi = count;
      while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        // Each pair is 4 bytes, the entry index then its offset divided by 4; a read past the
        // chunk ends the search.
        auto idx = chunk.u16(headerSize + 4 * mid);
        if (!idx) break;
        if (*idx < index) {
          lo = mid + 1;
        } else if (*idx > index) {
          hi = mid;
        } else {
          // Example: a stored offset of 5 places the entry 20 bytes after entriesStart.
          if (auto off = chunk.u16(headerSize + 4 * mid + 2)) entryOffset = std::size_t{*off} * 4;
          break;
        }
      }
    } else if (index < count) {
      if (flags & kTypeOffset16) {
        auto off = chunk.u16(headerSize + 2 * std::size_t{index});
        // Example: a stored 3 puts the entry 12 bytes after entriesStart; 0xffff means this chunk
        // lacks the entry, so the next chunk is tried.
        if (off && *off != 0xffff) entryOffset = std::size_t{*off} * 4;
      } else {
        auto off = chunk.u32(headerSize + 4 * std::size_t{index});
        // 32-bit offsets are in bytes; 0xffffffff means this chunk has no entry.
        if (off && *off != 0xffffffffu) entryOffset = *off;
      }
    }
    if (!entryOffset) continue;
    const std::size_t at = std::size_t{entriesStart} + *entryOffset;
    // The entry's 8-byte header must lie inside the chunk; otherwise the next chunk is tried.
    if (!chunk.has(at, 8)) continue;
    return Entry{chunk, at};
  }
  return std::nullopt;
}

// Collects every ID for which any type chunk holds an entry.
std::vector<std::uint32_t> ResourceTable::ids() const {
  std::vector<std::uint32_t> out;
  const ByteView all(bytes_);
  for (const Package& pkg : packages_) {
    for (const auto& [typeId, chunkOffsets] : pkg.typeChunks) {
      for (std::size_t chunkOffset : chunkOffsets) {
        // Offsets were checked at parse time: the chunk fits and its header is at least 20 bytes.
        const ByteView chunk = *all.sub(chunkOffset, *all.u32(chunkOffset + 4));
        const std::size_t headerSize = *chunk.u16(2);
        const std::uint8_t flags = *chunk.u8(9);
        const std::uint32_t count = *chunk.u32(12);
        for (std::uint32_t i = 0; i < count; ++i) {
          std::optional<std::uint32_t> index;
          if (flags & kTypeSparse) {
            // Sparse chunks give the index directly, and count is their number of pairs.
            index = chunk.u16(headerSize + 4 * std::size_t{i});
          } else if (flags & kTypeOffset16) {
            if (auto off = chunk.u16(headerSize + 2 * std::size_t{i}); off && *off != 0xffff) index = i;
          } else if (auto off = chunk.u32(headerSize + 4 * std::size_t{i}); off && *off != 0xffffffffu) {
            index = i;
          }
          // IDs are composed as package<<24 | type<<16 | index.
          if (index && *index <= 0xffff) out.push_back((pkg.id << 24) | (std::uint32_t{typeId} << 16) | *index);
        }
      }
    }
  }
  // One ID can appear in several chunks of its type, so sort plus unique leave each ID once.
  // ResourceIndex::build writes its records in this order for its binary search.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::optional<ResourceName> ResourceTable::name(std::uint32_t id) const {
  const Package* pkg = package(id);
  auto e = entry(id);
  if (pkg == nullptr || !e) return std::nullopt;
  // The flags sit at entry offset 2 in both entry forms.
  const std::uint16_t flags = *e->chunk.u16(e->offset + 2);
  // A compact entry keeps its key index in the 16 bits at offset 0; a full entry has its size
  // there and the key as 32 bits at offset 4.
  const std::uint32_t key = (flags & kEntryCompact) ? *e->chunk.u16(e->offset) : *e->chunk.u32(e->offset + 4);
  const std::uint32_t typeId = (id >> 16) & 0xff;
  // Type IDs start at 1 and are shifted by typeIdOffset into the type names pool: type 3 with
  // offset 0 is pool string 2. Type 0, and any type below the offset, has no name.
  if (typeId == 0 || typeId - 1 < pkg->typeIdOffset) return std::nullopt;
  auto type = pkg->types.at(typeId - 1 - pkg->typeIdOffset);
  auto entryName = pkg->keys.at(key);
  if (!type || !entryName) return std::nullopt;
  return ResourceName{pkg->name, std::move(*type), std::move(*entryName)};
}

std::optional<TypedValue> ResourceTable::value(std::uint32_t id) const {
  auto e = entry(id);
  if (!e) return std::nullopt;
  const std::uint16_t flags = *e->chunk.u16(e->offset + 2);
  // A compact entry carries its value inline: the type from the flags' high byte and the data at
  // offset 4.
  if (flags & kEntryCompact) return TypedValue{static_cast<std::uint8_t>(flags >> 8), *e->chunk.u32(e->offset + 4)};
  // A bag holds maps, not one value.
  if (flags & kEntryComplex) return std::nullopt;
  const std::size_t size = *e->chunk.u16(e->offset);
  // The single value follows the entry header, whose size is the entry's first 16 bits.
  return readTypedValue(e->chunk, e->offset + size);
}

std::optional<AttributeFormat> ResourceTable::attributeFormat(std::uint32_t id) const {
  auto e = entry(id);
  if (!e) return std::nullopt;
  const std::uint16_t flags = *e->chunk.u16(e->offset + 2);
  // Only full bag entries with a 16-byte header, ending in the map count at offset 12, have maps
  // to read.
  if ((flags & kEntryCompact) || !(flags & kEntryComplex) || !e->chunk.has(e->offset, 16)) return std::nullopt;
  const std::size_t size = *e->chunk.u16(e->offset);
  const std::uint32_t count = *e->chunk.u32(e->offset + 12);
  AttributeFormat format;
  for (std::uint32_t i = 0; i < count; ++i) {
    // Maps follow the entry header at 12 bytes each: a name ID at 0 and an 8-byte value whose data
    // sits at 8. A map that runs past the chunk ends the list.
    const std::size_t at = e->offset + size + 12 * std::size_t{i};
    if (!e->chunk.has(at, 12)) break;
    const std::uint32_t nameId = *e->chunk.u32(at);
    const std::uint32_t data = *e->chunk.u32(at + 8);
    // kAttrType is package 0x01, type 0, entry 0; the other keys with that package and type are
    // skipped below.
    if (nameId == kAttrType) {
      format.typeMask = data;
    } else if ((nameId >> 24) != 0x01 || ((nameId >> 16) & 0xff) != 0x00) {
      // Keys of package 0x01 type 0 are the attribute's own settings (min, max, l10n); the rest are symbols.
      format.symbols.push_back({nameId, data});
    }
  }
  return format;
}

// The app table is asked before the framework; the first one holding the ID's package answers.
const ResourceNames* ResourceContext::tableFor(std::uint32_t id) const {
  for (const ResourceNames* t : {static_cast<const ResourceNames*>(app), framework})
    if (t != nullptr && t->hasPackage(id >> 24)) return t;
  return nullptr;
}

std::string referenceText(char sigil, std::uint32_t id, const ResourceContext& context) {
  // ID 0 is the null reference.
  if (id == 0) return "@null";
  if (const ResourceNames* table = context.tableFor(id)) {
    if (auto name = table->name(id)) {
      std::string prefix;
      // IDs in package 0x01 get a prefix, the package name or "android" when that name is empty,
      // as in "@android:string/ok"; other packages print without one.
      if ((id >> 24) == 0x01) {
        prefix = name->package.empty() ? "android:" : name->package + ":";
      }
      // Theme attributes are written without their type, as in "?android:colorPrimary".
      const std::string type = sigil == '?' && name->type == "attr" ? "" : name->type + "/";
      return std::string(1, sigil) + prefix + type + name->entry;
    }
  }
  // IDs that no table names print in hex, as in "@0x7f010000".
  return std::string(1, sigil) + base::sprintf("0x%08x", id);
}

namespace {

// Decodes a dimension or fraction: a signed 24-bit mantissa in bits 8-31, scaled by one of four
// radixes chosen by bits 4-5.
float complexValue(std::uint32_t data) {
  static constexpr float kRadix[4] = {1.0f, 1.0f / (1 << 7), 1.0f / (1 << 15), 1.0f / (1 << 23)};
  // Shifting the signed value right keeps the mantissa's sign.
  const auto mantissa = static_cast<std::int32_t>(data & 0xffffff00u) >> 8;
  // Example: 0x00001001 has mantissa 16 and radix 0, giving 16; its low nibble 1 selects the unit
  // dip in formatValue.
  return static_cast<float>(mantissa) * kRadix[(data >> 4) & 0x3];
}

// An enum or flags value by its symbols' names; nullopt when they do not describe it.
std::optional<std::string> symbolText(std::uint32_t data, std::uint32_t attributeId, const ResourceContext& context) {
  // The attribute's format comes from whichever table owns its package, which may differ from the
  // table that names its symbols.
  const ResourceNames* table = context.tableFor(attributeId);
  if (table == nullptr) return std::nullopt;
  auto format = table->attributeFormat(attributeId);
  // Only enum or flags attributes with symbols are described; formatValue prints other values as
  // numbers.
  if (!format || !(format->typeMask & (kAttrTypeEnum | kAttrTypeFlags)) || format->symbols.empty()) return std::nullopt;
  const auto symbolName = [&](std::uint32_t nameId) -> std::optional<std::string> {
    const ResourceNames* owner = context.tableFor(nameId);
    auto n = owner ? owner->name(nameId) : std::nullopt;
    return n ? std::optional(n->entry) : std::nullopt;
  };
  // Enum: the first symbol with exactly this value names it.
  if (!(format->typeMask & kAttrTypeFlags)) {
    for (const auto& s : format->symbols)
      if (s.value == data) return symbolName(s.nameId);
    return std::nullopt;
  }
  // Flags: the symbols with the most bits first (in table order among equals), each one whose bits are all set
  // and that is not part of a single symbol already taken; 0 is written with the symbols whose value is 0.
  auto symbols = format->symbols;
  // stable_sort keeps table order among symbols with equal bit counts.
  std::stable_sort(symbols.begin(), symbols.end(),
                   [](const auto& a, const auto& b) { return std::popcount(a.value) > std::popcount(b.value); });
  std::vector<std::uint32_t> taken;
  std::string out;
  for (const auto& s : symbols) {
    // For nonzero data, a symbol qualifies when it is nonzero and all its bits are set in data.
    // Example: symbols a=1, b=2, ab=3 with data 3 take ab first, then skip a and b as parts of ab,
    // giving "ab".
    if (data == 0 ? s.value != 0 : (s.value == 0 || (data & s.value) != s.value)) continue;
    if (std::any_of(taken.begin(), taken.end(),
                    [&](std::uint32_t t) { return (t & s.value) == s.value && s.value != 0; }))
      continue;
    auto n = symbolName(s.nameId);
    // A single unnamed symbol makes the whole value fall back to a number.
    if (!n) return std::nullopt;
    taken.push_back(s.value);
    out += (out.empty() ? "" : "|") + *n;
  }
  // Bits that no symbol covers are dropped, and when nothing matches the result is an empty string
  // rather than nullopt.
  return out;
}

// True for the UTF-16 code units Java prints as they are: not a control character, not in the Specials block, and
// inside one of the Unicode blocks Java 17 knows (which leave U+0870-U+089F and U+2FE0-U+2FEF out).
bool javaPrintable(std::uint32_t unit) {
  if (unit <= 0x1f || (unit >= 0x7f && unit <= 0x9f) || unit >= 0xfff0) return false;
  return !((unit >= 0x0870 && unit <= 0x089f) || (unit >= 0x2fe0 && unit <= 0x2fef));
}

}  // namespace

std::string decoderStringText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // A leading @, # or ? would otherwise read as a reference, color or attribute, so it gets a
  // backslash.
  if (!text.empty() && (text[0] == '@' || text[0] == '#' || text[0] == '?')) out += '\\';
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    // The code point at i and its length; bytes that are no UTF-8 pass as they are.
    std::uint32_t cp = c;
    std::size_t length = 1;
    // Two- and three-byte sequences are decoded without checking their continuation bytes; a lead
    // byte too near the end stays a single byte.
    if (c >= 0xc0 && c < 0xe0 && i + 1 < text.size()) {
      cp = ((c & 0x1fu) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3fu), length = 2;
    } else if (c >= 0xe0 && c < 0xf0 && i + 2 < text.size()) {
      cp = ((c & 0x0fu) << 12) | ((static_cast<unsigned char>(text[i + 1]) & 0x3fu) << 6) |
           (static_cast<unsigned char>(text[i + 2]) & 0x3fu);
      length = 3;
    } else if (c >= 0xf0) {
      length = std::min<std::size_t>(4, text.size() - i);  // beyond the BMP: surrogates, which Java prints
    }
    if (cp == '\\') {
      out += "\\\\";
    } else if (cp == '\n') {
      out += "\\n";
    } else if (cp <= 0xffff && length < 4 && !javaPrintable(cp)) {
      out += base::sprintf("\\u%04x", cp);
    } else {
      out.append(text.substr(i, length));
    }
    i += length;
  }
  return out;
}

// Text for one typed value. `raw`, when given, is used for strings, and a nonzero attributeId lets
// integers print as enum or flag names.
std::string formatValue(const TypedValue& value, const std::optional<std::string>& raw, std::uint32_t attributeId,
                        const ResourceContext& context) {
  switch (static_cast<ValueType>(value.type)) {
    case ValueType::String:
      if (raw) return decoderStringText(*raw);
      // Without a raw string, the index goes to the app's value pool; with no app, the text is
      // empty.
      return decoderStringText(context.app ? context.app->valueString(value.data) : std::string());
    case ValueType::Reference:
    case ValueType::DynamicReference: return referenceText('@', value.data, context);
    case ValueType::Attribute:
    case ValueType::DynamicAttribute: return referenceText('?', value.data, context);
    // Data 1 marks an explicitly empty value; anything else prints as @null.
    case ValueType::Null: return value.data == 1 ? "@empty" : "@null";
    case ValueType::IntBoolean: return value.data != 0 ? "true" : "false";
    case ValueType::IntDec:
    case ValueType::IntHex:
      if (attributeId != 0)
        if (auto text = symbolText(value.data, attributeId, context)) return *text;
      // Hex integers print as 8 uppercase digits, as in 0x0000FF00. Decimal ones are read as
      // signed, so 0xffffffff prints -1.
      if (value.type == static_cast<std::uint8_t>(ValueType::IntHex)) return base::sprintf("0x%08X", value.data);
      return std::to_string(static_cast<std::int32_t>(value.data));
    case ValueType::Float: return javaFloatText(std::bit_cast<float>(value.data));
    case ValueType::Dimension: {
      static constexpr const char* kUnits[] = {"px", "dip", "sp", "pt", "in", "mm"};
      // The low nibble selects the unit; values 6 and above get no suffix.
      const std::uint32_t unit = value.data & 0xf;
      return javaFloatText(complexValue(value.data)) + (unit < 6 ? kUnits[unit] : "");
    }
    case ValueType::Fraction:
      // Fractions are scaled to percent; unit 1 prints as %p and any other unit as %.
      return javaFloatText(complexValue(value.data) * 100.0f) + ((value.data & 0xf) == 1 ? "%p" : "%");
    case ValueType::ColorArgb8:
    case ValueType::ColorArgb4:
    case ValueType::ColorRgb8:
    // All four color types print the same 8 lowercase hex digits, alpha included.
    case ValueType::ColorRgb4: return base::sprintf("#%08x", value.data);
  }
  // Types outside the enum leave the switch and print their raw string if there is one, else the
  // data in hex.
  if (raw) return *raw;
  return base::sprintf("0x%08x", value.data);
}

}  // namespace velto::base::apk
