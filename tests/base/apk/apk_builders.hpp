// Writers of small compiled resource files (string pools, binary XML, resources.arsc) and dex files, so the
// readers can be tested on inputs whose every byte the test controls.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velto::base::apk::testing {

using Bytes = std::vector<std::uint8_t>;

// Every multi-byte value is written little-endian, low byte first: put32(b, 0x11223344) appends 44
// 33 22 11.
inline void put8(Bytes& b, std::uint32_t v) { b.push_back(static_cast<std::uint8_t>(v)); }
inline void put16(Bytes& b, std::uint32_t v) {
  put8(b, v & 0xff);
  put8(b, (v >> 8) & 0xff);
}
inline void put32(Bytes& b, std::uint32_t v) {
  put16(b, v & 0xffff);
  put16(b, v >> 16);
}
// Overwrites four bytes already present at `at`, in the same little-endian order, so a size or
// offset can be patched afterwards; `at + 4` must not pass the end.
inline void set32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }
// Chunks and tables that follow must start on a four-byte boundary, so zeros are appended until
// the size is a multiple of 4.
inline void pad4(Bytes& b) {
  while (b.size() % 4) b.push_back(0);
}

// UTF-8 to UTF-16 units (valid input only).
inline std::u16string utf16(const std::string& s) {
  std::u16string out;
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::uint32_t cp;
    int n;
    // The lead byte alone gives the sequence length: below 0x80 one byte, below 0xe0 two, below
    // 0xf0 three, otherwise four; each continuation byte then adds six bits. Overlong forms such
    // as C0 80 decode too, to code point 0.
    if (c < 0x80)
      cp = c, n = 1;
    else if (c < 0xe0)
      cp = c & 0x1f, n = 2;
    else if (c < 0xf0)
      cp = c & 0x0f, n = 3;
    else
      cp = c & 0x07, n = 4;
    for (int k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3f);
    i += n;
    // Code points above the BMP become a surrogate pair: U+1F600 minus 0x10000 is 0xF600, giving
    // 0xD83D and 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xd800 + (cp >> 10));
      out += static_cast<char16_t>(0xdc00 + (cp & 0x3ff));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

// A string pool chunk holding `strings` in UTF-8 or UTF-16.
inline Bytes stringPool(const std::vector<std::string>& strings, bool utf8) {
  // String bytes are gathered first, so that each string's offset, counted from the start of the
  // string data, is known before the header is written.
  Bytes data;
  std::vector<std::uint32_t> offsets;
  for (const auto& s : strings) {
    offsets.push_back(static_cast<std::uint32_t>(data.size()));
    // A UTF-8 entry stores the UTF-16 length and then the byte length, each in one byte up to 0x7f
    // or in two with the high bit set. "Grüße" gives 05 07, and 200 ASCII characters give 80 C8
    // twice; a NUL ends the bytes.
    if (utf8) {
      const std::size_t units = utf16(s).size();
      for (std::size_t len : {units, s.size()}) {
        if (len > 0x7f) put8(data, 0x80 | (len >> 8));
        put8(data, len & 0xff);
      }
      data.insert(data.end(), s.begin(), s.end());
      put8(data, 0);
    } else {
      const auto u = utf16(s);
      if (u.size() > 0x7fff) put16(data, 0x8000 | (u.size() >> 16));
      put16(data, u.size() & 0xffff);
      for (char16_t c : u) put16(data, c);
      put16(data, 0);
    }
  }
  pad4(data);
  Bytes b;
  // The 28-byte header holds the type, header size, chunk size, string count, style count, flags
  // and the two data offsets. The offset table follows it, so the string data starts at 28 plus 4
  // per string, e.g. 36 for two strings.
  const std::uint32_t headerSize = 28;
  const std::uint32_t stringsStart = headerSize + 4 * static_cast<std::uint32_t>(strings.size());
  put16(b, 0x0001);
  put16(b, headerSize);
  put32(b, stringsStart + static_cast<std::uint32_t>(data.size()));
  put32(b, static_cast<std::uint32_t>(strings.size()));
  put32(b, 0);                 // styles
  put32(b, utf8 ? 0x100 : 0);  // flags
  // An empty pool writes 0 as the strings' offset instead of pointing at the chunk end.
  put32(b, strings.size() ? stringsStart : 0);
  put32(b, 0);
  for (auto o : offsets) put32(b, o);
  append(b, data);
  return b;
}

// One attribute for XmlBuilder.
struct Attr {
  // start writes an empty ns as 0xffffffff, but always puts name in the pool, even when it is
  // empty.
  std::string ns;
  std::string name;
  // With no raw value, start writes 0xffffffff as the raw-value index.
  std::optional<std::string> raw;
  std::uint8_t type = 0x03;
  std::uint32_t data = 0;  // for strings XmlBuilder fills in the raw string's index when left 0
};

// Builds a binary XML file event by event. Attribute names given to the constructor come first in the pool and
// get the resource IDs given with them (the resource map).
class XmlBuilder {
 public:
  // Each name takes the next pool index, and ids_ keeps its ID at the same position, because the
  // resource map is read by pool index: {{"name", id}} puts "name" at index 0 with that ID.
  explicit XmlBuilder(std::vector<std::pair<std::string, std::uint32_t>> idNames = {}, bool utf8 = true) : utf8_(utf8) {
    for (auto& [n, id] : idNames) {
      index(n);
      ids_.push_back(id);
    }
  }
  // Looks the string up linearly and appends it only when it is new, so repeated names share one
  // index and earlier strings never move.
  std::uint32_t index(const std::string& s) {
    for (std::size_t i = 0; i < strings_.size(); ++i)
      if (strings_[i] == s) return static_cast<std::uint32_t>(i);
    strings_.push_back(s);
    return static_cast<std::uint32_t>(strings_.size() - 1);
  }
  // An empty string means no reference and maps to 0xffffffff instead of a pool entry.
  std::uint32_t ref(const std::string& s) { return s.empty() ? 0xffffffffu : index(s); }

  XmlBuilder& ns(const std::string& prefix, const std::string& uri, bool start = true) {
    // The start flag picks between the two namespace node types; the prefix and URI are written as
    // pool references.
    node(start ? 0x0100 : 0x0101, {ref(prefix), ref(uri)});
    return *this;
  }
  XmlBuilder& start(const std::string& ns, const std::string& name, const std::vector<Attr>& attrs = {}) {
    Bytes ext;
    put32(ext, ref(ns));
    put32(ext, index(name));
    // Both 20s follow from the layout: the fixed part is 4+4+2+2+2+2+2+2 = 20 bytes before the
    // first attribute, and each attribute is 4+4+4+2+1+1+4 = 20 bytes. The count comes next, then
    // three zero fields.
    put16(ext, 20);
    put16(ext, 20);
    put16(ext, static_cast<std::uint32_t>(attrs.size()));
    put16(ext, 0);
    put16(ext, 0);
    put16(ext, 0);
    for (const auto& a : attrs) {
      put32(ext, ref(a.ns));
      put32(ext, index(a.name));
      const std::uint32_t raw = a.raw ? index(*a.raw) : 0xffffffffu;
      put32(ext, raw);
      // Each value is a typed value of size 8, with a zero reserved byte and the attribute's type.
      put16(ext, 8);
      put8(ext, 0);
      put8(ext, a.type);
      // Any other type, or any non-zero data, is written unchanged.
      put32(ext, a.type == 0x03 && a.data == 0 && a.raw ? raw : a.data);
    }
    nodeRaw(0x0102, ext);
    return *this;
  }
  XmlBuilder& end(const std::string& ns, const std::string& name) {
    node(0x0103, {ref(ns), index(name)});
    return *this;
  }
  XmlBuilder& text(const std::string& s) {
    // A text node holds the text's pool index and an empty typed value of size 8, with type and
    // data both 0.
    Bytes ext;
    put32(ext, index(s));
    put16(ext, 8);
    put8(ext, 0);
    put8(ext, 0);
    put32(ext, 0);
    nodeRaw(0x0104, ext);
    return *this;
  }
  Bytes build() const {
    // The pool is built last, from every string seen in any event, so events may add strings in
    // any order. The resource map follows when IDs were given, then all nodes, all under an 8-byte
    // header whose size covers everything.
    Bytes body = stringPool(strings_, utf8_);
    if (!ids_.empty()) {
      put16(body, 0x0180);
      put16(body, 8);
      // The map's size is its 8-byte header plus four bytes per ID, e.g. 16 for two IDs.
      put32(body, 8 + 4 * static_cast<std::uint32_t>(ids_.size()));
      for (auto id : ids_) put32(body, id);
    }
    append(body, nodes_);
    Bytes b;
    put16(b, 0x0003);
    put16(b, 8);
    put32(b, 8 + static_cast<std::uint32_t>(body.size()));
    append(b, body);
    return b;
  }

 private:
  void node(std::uint16_t type, std::vector<std::uint32_t> words) {
    Bytes ext;
    for (auto w : words) put32(ext, w);
    nodeRaw(type, ext);
  }
  void nodeRaw(std::uint16_t type, const Bytes& ext) {
    // Every node header is 16 bytes: type, header size, total size, a line number fixed at 1 and
    // an absent comment index.
    put16(nodes_, type);
    put16(nodes_, 16);
    put32(nodes_, 16 + static_cast<std::uint32_t>(ext.size()));
    put32(nodes_, 1);            // line
    put32(nodes_, 0xffffffffu);  // comment
    append(nodes_, ext);
  }
  // The encoding of the pool that build writes.
  bool utf8_;
  // Pool strings in index order; positions never change once a string is added.
  std::vector<std::string> strings_;
  // The resource IDs of the first strings_, in the same order.
  std::vector<std::uint32_t> ids_;
  // Encoded nodes in call order; build appends them after the pool.
  Bytes nodes_;
};

// One entry of a resource table: a plain value or a bag of (key ID, value) pairs.
struct TableEntry {
  std::uint8_t typeId = 1;  // 1-based index into the type names
  // The entry's slot within its type; in the dense layouts, slots without an entry are marked
  // empty.
  std::uint16_t index = 0;
  std::string key;
  std::uint8_t valueType = 0x10;
  std::uint32_t data = 0;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> bag;  // non-empty: a complex entry of int values
};

// How a type chunk lists its entries.
enum class EntryIndex { Dense32, Offset16, Sparse };

// A resources.arsc with one package.
inline Bytes resourceTable(std::uint32_t packageId, const std::string& packageName,
                           const std::vector<std::string>& types, const std::vector<TableEntry>& entries,
                           const std::vector<std::string>& values = {}, EntryIndex layout = EntryIndex::Dense32) {
  // Keys are registered in entry order before any chunk is written, which fixes each key's pool
  // index; equal keys share one index.
  std::vector<std::string> keys;
  const auto keyIndex = [&](const std::string& k) {
    for (std::size_t i = 0; i < keys.size(); ++i)
      if (keys[i] == k) return static_cast<std::uint32_t>(i);
    keys.push_back(k);
    return static_cast<std::uint32_t>(keys.size() - 1);
  };
  for (const auto& e : entries) keyIndex(e.key);

  Bytes typeChunks;
  // Type IDs run from 1 to types.size(), and a type with no entries gets no chunk.
  for (std::size_t t = 1; t <= types.size(); ++t) {
    std::vector<const TableEntry*> ofType;
    std::uint32_t count = 0;
    for (const auto& e : entries)
      if (e.typeId == t) ofType.push_back(&e), count = std::max<std::uint32_t>(count, e.index + 1u);
    if (ofType.empty()) continue;
    Bytes data;
    std::vector<std::pair<std::uint16_t, std::uint32_t>> offsets;  // index, offset
    for (const auto* e : ofType) {
      offsets.emplace_back(e->index, static_cast<std::uint32_t>(data.size()));
      // A simple entry is an 8-byte header (size 8, flags 0, key index) followed by an 8-byte
      // typed value: 16 bytes in all, laid out in input order.
      if (e->bag.empty()) {
        put16(data, 8);
        put16(data, 0);
        put32(data, keyIndex(e->key));
        put16(data, 8);
        put8(data, 0);
        put8(data, e->valueType);
        put32(data, e->data);
      } else {
        // A bag entry has a 16-byte header with flags 1, the key, a zero parent and the pair
        // count, then 12 bytes per pair: the name ID and an 8-byte value typed 0x10.
        put16(data, 16);
        put16(data, 1);
        put32(data, keyIndex(e->key));
        put32(data, 0);
        put32(data, static_cast<std::uint32_t>(e->bag.size()));
        for (auto [name, v] : e->bag) {
          put32(data, name);
          put16(data, 8);
          put8(data, 0);
          put8(data, 0x10);
          put32(data, v);
        }
      }
    }
    Bytes index;
    std::uint32_t indexCount = count;
    // For two simple entries at indices 0 and 2: Dense32 writes 0, 0xffffffff, 16; Offset16 writes
    // 0, 0xffff, 4; Sparse writes only the pairs (0, 0) and (2, 4), sorted by index.
    if (layout == EntryIndex::Sparse) {
      std::sort(offsets.begin(), offsets.end());
      for (auto [i, o] : offsets) put16(index, i), put16(index, o / 4);
      indexCount = static_cast<std::uint32_t>(offsets.size());
    } else {
      std::vector<std::uint32_t> dense(count, 0xffffffffu);
      for (auto [i, o] : offsets) dense[i] = o;
      for (auto o : dense)
        layout == EntryIndex::Offset16 ? put16(index, o == 0xffffffffu ? 0xffff : o / 4) : put32(index, o);
    }
    // A 16-bit index with an odd number of slots ends two bytes short of a word boundary; the
    // padding keeps the entries aligned.
    pad4(index);
    // 20 fixed bytes plus a 64-byte configuration, so the entries start at 84 plus the index size.
    const std::uint32_t headerSize = 20 + 64;
    Bytes chunk;
    put16(chunk, 0x0201);
    put16(chunk, headerSize);
    put32(chunk, headerSize + static_cast<std::uint32_t>(index.size() + data.size()));
    put8(chunk, static_cast<std::uint32_t>(t));
    put8(chunk, layout == EntryIndex::Sparse ? 0x01 : layout == EntryIndex::Offset16 ? 0x02 : 0);
    put16(chunk, 0);
    put32(chunk, indexCount);
    put32(chunk, headerSize + static_cast<std::uint32_t>(index.size()));
    put32(chunk, 64);  // config size
    // Past its size word, the configuration is 60 zero bytes.
    chunk.resize(chunk.size() + 60, 0);
    append(chunk, index);
    append(chunk, data);
    append(typeChunks, chunk);
  }

  // Type names go in a UTF-16 pool and keys in a UTF-8 one.
  const Bytes typePool = stringPool(types, false);
  const Bytes keyPool = stringPool(keys, true);
  Bytes pkg;
  // 288 bytes: type, header size, size and ID, a 128-unit UTF-16 name of 256 bytes, then the type
  // pool offset, type count, key pool offset, key count and a zero word.
  const std::uint32_t headerSize = 288;
  put16(pkg, 0x0200);
  put16(pkg, headerSize);
  put32(pkg, headerSize + static_cast<std::uint32_t>(typePool.size() + keyPool.size() + typeChunks.size()));
  put32(pkg, packageId);
  const auto name16 = utf16(packageName);
  // A name longer than 128 units is cut; a shorter one is zero-filled.
  for (std::size_t i = 0; i < 128; ++i) put16(pkg, i < name16.size() ? name16[i] : 0);
  put32(pkg, headerSize);
  put32(pkg, static_cast<std::uint32_t>(types.size()));
  put32(pkg, headerSize + static_cast<std::uint32_t>(typePool.size()));
  put32(pkg, static_cast<std::uint32_t>(keys.size()));
  put32(pkg, 0);
  append(pkg, typePool);
  append(pkg, keyPool);
  append(pkg, typeChunks);

  // The table's value pool comes before the package, and the 12-byte table header counts exactly
  // one package.
  const Bytes valuePool = stringPool(values, true);
  Bytes b;
  put16(b, 0x0002);
  put16(b, 12);
  put32(b, 12 + static_cast<std::uint32_t>(valuePool.size() + pkg.size()));
  put32(b, 1);
  append(b, valuePool);
  append(b, pkg);
  return b;
}

// A dex file that defines the classes `classes` (descriptors); `extraTypes` are referenced but not defined.
inline Bytes dexFile(const std::vector<std::string>& classes, const std::vector<std::string>& extraTypes = {}) {
  // Classes come first in the string and type lists, so type i names class i for every i below
  // classes.size(), and the extra types follow.
  std::vector<std::string> strings = classes;
  strings.insert(strings.end(), extraTypes.begin(), extraTypes.end());
  const std::uint32_t n = static_cast<std::uint32_t>(strings.size());
  // The tables follow the 0x70-byte header back to back: with 2 strings and 1 class, type ids
  // start at 0x78, class defs at 0x80 and string data at 0xA0.
  const std::uint32_t stringIdsOff = 0x70;
  const std::uint32_t typeIdsOff = stringIdsOff + 4 * n;
  const std::uint32_t classDefsOff = typeIdsOff + 4 * n;
  const std::uint32_t dataOff = classDefsOff + 32 * static_cast<std::uint32_t>(classes.size());
  Bytes data;
  std::vector<std::uint32_t> stringOffsets;
  for (const auto& s : strings) {
    stringOffsets.push_back(dataOff + static_cast<std::uint32_t>(data.size()));
    // The length prefix counts UTF-16 units, not bytes.
    const std::size_t units = utf16(s).size();
    put8(data, static_cast<std::uint32_t>(units));  // test strings are short: one ULEB128 byte
    data.insert(data.end(), s.begin(), s.end());
    put8(data, 0);
  }
  // The magic is followed by zeros up to 0x70 bytes, and only the fields set below are non-zero.
  Bytes b = {'d', 'e', 'x', '\n', '0', '3', '5', 0};
  b.resize(0x70, 0);
  const std::uint32_t fileSize = dataOff + static_cast<std::uint32_t>(data.size());
  // Fields by offset: 32 file size, 36 header size, 40 the value dex_test's byte-order case swaps,
  // 56/60 string ids count and offset, 64/68 type ids, 96/100 class defs.
  set32(b, 32, fileSize);
  set32(b, 36, 0x70);
  set32(b, 40, 0x12345678);
  set32(b, 56, n);
  set32(b, 60, stringIdsOff);
  set32(b, 64, n);
  set32(b, 68, typeIdsOff);
  set32(b, 96, static_cast<std::uint32_t>(classes.size()));
  set32(b, 100, classDefsOff);
  for (auto o : stringOffsets) put32(b, o);
  // Type id i refers to string i.
  for (std::uint32_t i = 0; i < n; ++i) put32(b, i);
  for (std::uint32_t i = 0; i < classes.size(); ++i) {
    put32(b, i);  // class_idx
    // Of the seven words after class_idx, only the second, the superclass index in the dex format,
    // is 0xffffffff (no index); the rest are 0.
    for (int k = 0; k < 7; ++k) put32(b, k == 1 ? 0xffffffffu : 0);
  }
  append(b, data);
  return b;
}

}  // namespace velto::base::apk::testing
