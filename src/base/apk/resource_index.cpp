/*
 * Serializes a ResourceTable's entry names and attribute formats into a flat little-endian byte
 * image, and reads that image back in place. build gathers package records, entry records sorted
 * by resource ID, a deduplicated string section and a format section. It then writes the fixed
 * header and patches each section's offset as that section is appended. open checks the magic,
 * version, key stamp and record bounds once and keeps views of the bytes. Lookups binary-search
 * the entry records and follow string and format offsets; offsets that fall outside their section
 * yield nullopt.
 */
#include "base/apk/resource_index.hpp"

#include <map>
#include <string_view>
#include <vector>

namespace velto::base::apk {
namespace {

// The layout, all numbers little-endian:
//   header (56 bytes): magic, version, the table's CRC-32 and size, the counts of packages and entries, and the
//     offset of the package records, the entry records, the strings (with their size) and the formats (with size);
//   package records: package ID, name;
//   entry records (by increasing resource ID): resource ID, type name, entry name, format (kNone when none);
//   strings: 16-bit length, bytes; formats: type mask, symbol count, (name ID, value) per symbol.
// Names and formats are given as offsets into their section.
constexpr std::string_view kMagic = "VELTORIX";
// Checked by open; an index of any other version is refused rather than read.
constexpr std::uint32_t kVersion = 1;
// The 8-byte magic plus twelve 32-bit fields: version, CRC, the two halves of the table size, the
// two counts, the offsets of the four sections, and the sizes of the last two.
constexpr std::size_t kHeaderSize = 56;
// Package ID and name offset, 4 bytes each.
constexpr std::size_t kPackageRecord = 8;
// Resource ID, type-name offset, entry-name offset and format offset, 4 bytes each.
constexpr std::size_t kEntryRecord = 16;
// Format offset of an entry without a format; attributeFormat returns nullopt for it.
constexpr std::uint32_t kNone = 0xffffffffu;

Error indexError(std::string_view what) { return Error(sprintf("resource index: %s", what)); }

// Appends v in little-endian order: 0x01020304 becomes the bytes 04 03 02 01.
void put32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}
// Overwrites four bytes that already exist at `at`; used to patch header fields once section
// positions are known.
void set32(std::string& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xff);
}

}  // namespace

std::string ResourceIndex::build(const ResourceTable& table, const ResourceIndexKey& key) {
  std::string strings, formats;
  // Maps each distinct string to its offset in `strings`, so a repeated type name such as "attr"
  // is stored once.
  std::map<std::string, std::uint32_t> stringRefs;
  const auto ref = [&](const std::string& s) {
    // emplace leaves an existing entry alone, so a repeated string returns its first offset.
    // Example: "attr" added first gets offset 0 and takes 6 bytes (length 04 00, then the text),
    // so the next new string gets offset 6.
    auto [it, added] = stringRefs.emplace(s, static_cast<std::uint32_t>(strings.size()));
    if (added) {
      // The length field is 16 bits, so longer strings are cut to 65535 bytes.
      const std::size_t n = std::min<std::size_t>(s.size(), 0xffff);
      strings += static_cast<char>(n & 0xff);
      strings += static_cast<char>(n >> 8);
      strings.append(s, 0, n);
    }
    return it->second;
  };

  std::string packageRecords, entryRecords;
  const auto packages = table.packages();
  for (const auto& [id, name] : packages) {
    put32(packageRecords, id);
    put32(packageRecords, ref(name));
  }
  // Counts the records actually written, which can be fewer than the table's IDs because unnamed
  // IDs are skipped.
  std::uint32_t entryCount = 0;
  // ids() is sorted, so entry records come out in increasing ID order, which the binary search in
  // entry() needs.
  for (std::uint32_t id : table.ids()) {
    auto name = table.name(id);
    if (!name) continue;
    std::uint32_t format = kNone;
    if (name->type == "attr") {
      if (auto f = table.attributeFormat(id)) {
        // The format's offset within the formats section; it holds the mask, the symbol count,
        // then 8 bytes per symbol.
        format = static_cast<std::uint32_t>(formats.size());
        put32(formats, f->typeMask);
        put32(formats, static_cast<std::uint32_t>(f->symbols.size()));
        for (const auto& symbol : f->symbols) {
          put32(formats, symbol.nameId);
          put32(formats, symbol.value);
        }
      }
    }
    put32(entryRecords, id);
    put32(entryRecords, ref(name->type));
    put32(entryRecords, ref(name->entry));
    put32(entryRecords, format);
    ++entryCount;
  }

  std::string out(kMagic);
  put32(out, kVersion);
  put32(out, key.tableCrc);
  // The 64-bit table size is split into low and high 32-bit halves at header offsets 16 and 20.
  put32(out, static_cast<std::uint32_t>(key.tableSize));
  put32(out, static_cast<std::uint32_t>(key.tableSize >> 32));
  put32(out, static_cast<std::uint32_t>(packages.size()));
  put32(out, entryCount);
  // Header offset 32, where the six section offset and size fields begin.
  const std::size_t offsets = out.size();
  // Pads the header to 56 bytes so the first section starts right after it.
  out.resize(kHeaderSize, '\0');
  // A section's offset is only known from the output length at the moment it is appended, so each
  // one is patched just before its bytes go in.
  set32(out, offsets, static_cast<std::uint32_t>(out.size()));
  out += packageRecords;
  set32(out, offsets + 4, static_cast<std::uint32_t>(out.size()));
  out += entryRecords;
  set32(out, offsets + 8, static_cast<std::uint32_t>(out.size()));
  set32(out, offsets + 12, static_cast<std::uint32_t>(strings.size()));
  out += strings;
  set32(out, offsets + 16, static_cast<std::uint32_t>(out.size()));
  set32(out, offsets + 20, static_cast<std::uint32_t>(formats.size()));
  out += formats;
  return out;
}

Result<ResourceIndex> ResourceIndex::open(std::span<const std::uint8_t> bytes, std::shared_ptr<const void> owner,
                                          const ResourceIndexKey& key) {
  ResourceIndex index;
  // owner_ keeps the bytes alive while views into them are held.
  index.owner_ = std::move(owner);
  index.bytes_ = ByteView(bytes);
  const ByteView& b = index.bytes_;
  // Checking all 56 header bytes up front makes every dereferenced header read below in bounds.
  if (!b.has(0, kHeaderSize) || std::string_view(reinterpret_cast<const char*>(bytes.data()), kMagic.size()) != kMagic)
    return fail(indexError("not an index"));
  if (*b.u32(8) != kVersion) return fail(indexError(sprintf("version %d is not %d", *b.u32(8), kVersion)));
  const std::uint64_t tableSize = *b.u32(16) | (std::uint64_t{*b.u32(20)} << 32);
  // A mismatch in CRC or size means the table differs from the one this index was built from, so
  // the index is refused.
  if (*b.u32(12) != key.tableCrc || tableSize != key.tableSize) return fail(indexError("built from another table"));
  index.packageCount_ = *b.u32(24);
  index.entryCount_ = *b.u32(28);
  index.packages_ = *b.u32(32);
  index.entries_ = *b.u32(36);
  auto strings = b.sub(*b.u32(40), *b.u32(44));
  auto formats = b.sub(*b.u32(48), *b.u32(52));
  // The record sections are checked once here, so the dereferenced reads in packageName and entry
  // stay in bounds. Counts are widened to size_t before multiplying.
  if (!b.has(index.packages_, std::size_t{index.packageCount_} * kPackageRecord) ||
      !b.has(index.entries_, std::size_t{index.entryCount_} * kEntryRecord) || !strings || !formats)
    return fail(indexError("a section lies outside the file"));
  index.strings_ = *strings;
  index.formats_ = *formats;
  return index;
}

std::optional<std::string> ResourceIndex::string(std::uint32_t ref) const {
  // ref is an offset into the string section, pointing at a 16-bit length followed by that many
  // bytes; if either runs past the section, the result is nullopt.
  auto length = strings_.u16(ref);
  if (!length) return std::nullopt;
  auto text = strings_.sub(std::size_t{ref} + 2, *length);
  if (!text) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(text->bytes().data()), text->size());
}

std::optional<std::string> ResourceIndex::packageName(std::uint32_t packageId) const {
  // Linear scan over the package records; the first record with a matching ID wins.
  for (std::uint32_t p = 0; p < packageCount_; ++p) {
    const std::size_t at = packages_ + std::size_t{p} * kPackageRecord;
    if (*bytes_.u32(at) == packageId) return string(*bytes_.u32(at + 4));
  }
  return std::nullopt;
}

bool ResourceIndex::hasPackage(std::uint32_t packageId) const { return packageName(packageId).has_value(); }

std::optional<std::size_t> ResourceIndex::entry(std::uint32_t id) const {
  // Binary search over the sorted entry records. Example: with IDs 0x7f010000, 0x7f020000 and
  // 0x7f020001, a lookup of 0x7f020000 hits mid 1 first and returns entries_ + 16.
  std::uint32_t lo = 0, hi = entryCount_;
  while (lo < hi) {
    const std::uint32_t mid = lo + (hi - lo) / 2;
    const std::size_t at = entries_ + std::size_t{mid} * kEntryRecord;
    const std::uint32_t found = *bytes_.u32(at);
    if (found == id) return at;
    if (found < id) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return std::nullopt;
}

std::optional<ResourceName> ResourceIndex::name(std::uint32_t id) const {
  auto at = entry(id);
  if (!at) return std::nullopt;
  // The package is the ID's top byte: 0x7f020001 looks up package 0x7f.
  auto package = packageName(id >> 24);
  auto type = string(*bytes_.u32(*at + 4));
  auto entryName = string(*bytes_.u32(*at + 8));
  // If any part cannot be read, the whole name is dropped.
  if (!package || !type || !entryName) return std::nullopt;
  return ResourceName{std::move(*package), std::move(*type), std::move(*entryName)};
}

std::optional<AttributeFormat> ResourceIndex::attributeFormat(std::uint32_t id) const {
  auto at = entry(id);
  if (!at) return std::nullopt;
  const std::uint32_t ref = *bytes_.u32(*at + 12);
  auto mask = formats_.u32(ref);
  auto count = formats_.u32(std::size_t{ref} + 4);
  // The mask and count reads are checked, and ref is tested against kNone, before anything is
  // used. A symbol array that runs past the section also yields nullopt.
  if (ref == kNone || !mask || !count || !formats_.has(std::size_t{ref} + 8, std::size_t{*count} * 8))
    return std::nullopt;
  AttributeFormat format;
  format.typeMask = *mask;
  for (std::uint32_t i = 0; i < *count; ++i) {
    // Symbols start 8 bytes into the format, each one a name ID followed by a value.
    const std::size_t symbol = std::size_t{ref} + 8 + std::size_t{i} * 8;
    format.symbols.push_back({*formats_.u32(symbol), *formats_.u32(symbol + 4)});
  }
  return format;
}

}  // namespace velto::base::apk
