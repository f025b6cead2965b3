/*
 * Decodes property lists of any form into PlistValue and backs that type's dictionary lookup and
 * update. detectPlistFormat picks the form from the first bytes, and decodePlist sends text
 * documents to decodeTextPlist and the other two to decodeLibplist. Binary and XML documents are
 * each checked without recursion first, by checkBinaryPlistShape or by pugixml in
 * checkWellFormedXml. Only then does libplist parse them, and fromNode turns its node tree into
 * PlistValue. Each stage caps nesting at kMaxDepth and reports failures as Result errors, never as
 * partial values.
 */
#include "base/apple/plist.hpp"

#include <plist/plist.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <memory>

#include <pugixml.hpp>

namespace velto::base::apple {

namespace {

// Deeper documents are refused before libplist, whose readers recurse once per level, sees them.
constexpr std::size_t kMaxDepth = 512;

// The UTF-8 byte order mark; detectPlistFormat checks for "bplist" before stripping it, so binary
// documents are never affected.
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

std::string_view withoutBom(std::string_view bytes) {
  if (bytes.starts_with(kUtf8Bom)) bytes.remove_prefix(kUtf8Bom.size());
  return bytes;
}

// Lets a unique_ptr own a libplist tree, so decodeLibplist frees it on every return, including
// when fromNode fails midway.
struct PlistDeleter {
  void operator()(plist_t p) const { plist_free(p); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

// libplist hands strings out in memory the caller frees.
std::string takeString(char* s) {
  std::string out = s ? s : "";
  std::free(s);
  return out;
}

// Converts one libplist node and, recursively, its children; depth is 0 at the root and grows by
// one per array or dictionary level, and the first failing child aborts the whole conversion with
// its error.
Result<PlistValue> fromNode(plist_t node, std::size_t depth) {
  if (depth > kMaxDepth) return fail("plist: nesting too deep");
  switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
      std::uint8_t b = 0;
      plist_get_bool_val(node, &b);
      return PlistValue(b != 0);
    }
    case PLIST_UINT: {
      std::uint64_t u = 0;
      plist_get_uint_val(node, &u);
      return PlistValue(static_cast<std::int64_t>(u));
    }
    case PLIST_UID: {
      std::uint64_t u = 0;
      plist_get_uid_val(node, &u);
      // A UID comes out as a plain integer, so it compares equal to an integer of the same number.
      return PlistValue(static_cast<std::int64_t>(u));
    }
    case PLIST_REAL: {
      double d = 0;
      plist_get_real_val(node, &d);
      return PlistValue(d);
    }
    case PLIST_STRING: {
      char* s = nullptr;
      plist_get_string_val(node, &s);
      return PlistValue(takeString(s));
    }
    case PLIST_DATA: {
      char* bytes = nullptr;
      std::uint64_t length = 0;
      plist_get_data_val(node, &bytes, &length);
      PlistData data{bytes ? std::string(bytes, static_cast<std::size_t>(length)) : std::string()};
      std::free(bytes);
      return PlistValue(std::move(data));
    }
    case PLIST_DATE: {
      std::int32_t sec = 0, usec = 0;
      plist_get_date_val(node, &sec, &usec);
      // Seconds and microseconds are joined into one value: sec 10 and usec 500000 give 10.5.
      return PlistValue(PlistDate{sec + usec / 1e6});
    }
    case PLIST_ARRAY: {
      PlistValue::Array items;
      const std::uint32_t n = plist_array_get_size(node);
      items.reserve(n);
      for (std::uint32_t i = 0; i < n; ++i) {
        auto item = fromNode(plist_array_get_item(node, i), depth + 1);
        if (!item) return item;
        items.push_back(std::move(*item));
      }
      return PlistValue(std::move(items));
    }
    case PLIST_DICT: {
      // Built with set, so a key libplist reports twice keeps its last value in its first place.
      PlistValue out{PlistValue::Dictionary()};
      plist_dict_iter it = nullptr;
      plist_dict_new_iter(node, &it);
      Status status;
      // The loop ends when the iterator could not be made, when a member failed to convert, or
      // when libplist reports no further value.
      while (it && status) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(node, it, &key, &value);
        if (!value) {
          std::free(key);
          break;
        }
        std::string name = takeString(key);
        auto member = fromNode(value, depth + 1);
        if (!member) {
          status = fail(member.error());
          break;
        }
        out.set(std::move(name), std::move(*member));
      }
      // The iterator is freed with std::free, once, whichever way the loop ended.
      std::free(it);
      if (!status) return fail(status.error());
      return out;
    }
    default: return fail("plist: value of an unknown type");
  }
}

// libplist's XML reader forgives much (a missing end tag, text after the document); the document is first read as
// XML proper, so that what is not well formed, or nested too deep, is refused.
Status checkWellFormedXml(std::string_view xml) {
  // parse_doctype keeps a DOCTYPE as its own node, which the root count below ignores.
  pugi::xml_document doc;
  const pugi::xml_parse_result parsed =
      doc.load_buffer(xml.data(), xml.size(), pugi::parse_default | pugi::parse_doctype, pugi::encoding_utf8);
  if (!parsed)
    return fail(sprintf("plist: invalid XML property list: %s at offset %d", parsed.description(), parsed.offset));
  // Only elements and text directly under the document count: "<plist/>x" has two, so text after
  // the document is refused.
  std::size_t roots = 0;
  for (pugi::xml_node node : doc.children())
    if (node.type() == pugi::node_element || node.type() == pugi::node_pcdata) ++roots;
  if (roots != 1) return fail("plist: invalid XML property list: the document must hold one root element");
  pugi::xml_node root = doc.document_element();
  if (std::string_view(root.name()) != "plist")
    return fail(sprintf("plist: invalid XML property list: the root element is <%s>, not <plist>", root.name()));
  // An explicit walk: a recursive one would itself run out of stack on a hostile document.
  std::vector<std::pair<pugi::xml_node, std::size_t>> pending{{root, 0}};
  // The root <plist> is depth 0; any element more than kMaxDepth levels below it fails.
  while (!pending.empty()) {
    auto [node, depth] = pending.back();
    pending.pop_back();
    if (depth > kMaxDepth) return fail("plist: nesting too deep");
    for (pugi::xml_node child : node.children())
      if (child.type() == pugi::node_element) pending.emplace_back(child, depth + 1);
  }
  return {};
}

// The big-endian unsigned integer of `size` bytes at `at` (the caller checked the bounds).
std::uint64_t beUint(std::string_view bytes, std::size_t at, std::size_t size) {
  // Bytes are read most significant first: 0x01 0x02 with size 2 give 0x0102, 258.
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < size; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
  return v;
}

// libplist's binary reader recurses once per level and, to find cycles, compares every object with all those on
// the path above it: a document of a million nested arrays takes minutes. The object graph is walked here first,
// without recursion, and documents nested deeper than kMaxDepth (or holding a cycle) are refused.
Status checkBinaryPlistShape(std::string_view bytes) {
  // The last 32 bytes are the trailer: byte 6 is the width of an offset-table entry, byte 7 the
  // width of an object reference, then the object count, the top object and the offset table's
  // start, 8 bytes each.
  constexpr std::size_t kTrailerSize = 32, kHeaderSize = 8;
  const auto invalid = [] { return fail("plist: invalid binary property list"); };
  if (bytes.size() < kHeaderSize + kTrailerSize) return invalid();
  const std::size_t trailer = bytes.size() - kTrailerSize;
  const std::size_t offsetSize = static_cast<unsigned char>(bytes[trailer + 6]);
  const std::size_t refSize = static_cast<unsigned char>(bytes[trailer + 7]);
  const std::uint64_t count = beUint(bytes, trailer + 8, 8), top = beUint(bytes, trailer + 16, 8),
                      tableOffset = beUint(bytes, trailer + 24, 8);
  // The division keeps count * offsetSize from overflowing and ensures the whole offset table lies
  // before the trailer, so every read of an entry for an index below count stays in bounds.
  if (offsetSize < 1 || offsetSize > 8 || refSize < 1 || refSize > 8 || count == 0 || top >= count ||
      tableOffset < kHeaderSize || tableOffset > trailer || count > (trailer - tableOffset) / offsetSize)
    return invalid();

  // The references an object holds: those of arrays, sets and dictionaries (keys and values). UTF-16 strings with
  // a NUL character are refused too: libplist stops the process on them (an assertion).
  const auto children = [&](std::uint64_t index, std::vector<std::uint64_t>& out) -> Status {
    out.clear();
    const std::uint64_t offset = beUint(bytes, static_cast<std::size_t>(tableOffset + index * offsetSize), offsetSize);
    // An object must start after the header and before the offset table, so its marker byte is in
    // bounds.
    if (offset < kHeaderSize || offset >= tableOffset) return invalid();
    std::size_t at = static_cast<std::size_t>(offset);
    const unsigned char marker = static_cast<unsigned char>(bytes[at++]);
    const unsigned type = marker >> 4;
    constexpr unsigned kUtf16String = 0x6, kArray = 0xA, kSet = 0xC, kDictionary = 0xD;
    // Other types hold no references; they leave `out` empty and end the walk there.
    if (type != kUtf16String && type != kArray && type != kSet && type != kDictionary) return {};
    std::uint64_t items = marker & 0x0F;
    // The integer's marker gives its width as a power of two: marker 0x11 means 1 << 1, 2 bytes.
    if (items == 0x0F) {  // the count follows as an integer object
      if (at >= tableOffset) return invalid();
      const unsigned char intMarker = static_cast<unsigned char>(bytes[at++]);
      const std::size_t intSize = std::size_t{1} << (intMarker & 0x0F);
      if ((intMarker >> 4) != 0x1 || intSize > 8 || intSize > tableOffset - at) return invalid();
      items = beUint(bytes, at, intSize);
      at += intSize;
    }
    if (type == kUtf16String) {
      // Each UTF-16 unit takes 2 bytes; the division bounds items without overflow before any unit
      // is read.
      if (items > (tableOffset - at) / 2) return invalid();
      for (std::uint64_t i = 0; i < items; ++i)
        if (beUint(bytes, at + static_cast<std::size_t>(i) * 2, 2) == 0)
          return fail("plist: invalid binary property list (a string holds a NUL character)");
      return {};
    }
    // A dictionary stores all key references and then all value references, hence twice the count.
    const std::uint64_t refs = type == kDictionary ? items * 2 : items;
    // Bounding items by tableOffset first keeps items * 2 from overflowing; the second test keeps
    // every reference read before the offset table.
    if (items > tableOffset || refs > (tableOffset - at) / refSize) return invalid();
    for (std::uint64_t i = 0; i < refs; ++i) {
      const std::uint64_t ref = beUint(bytes, at + static_cast<std::size_t>(i) * refSize, refSize);
      if (ref >= count) return invalid();
      out.push_back(ref);
    }
    return {};
  };

  // A walk with an explicit stack; each object's height (levels below it) is kept once known, so shared objects
  // are walked once.
  enum : std::uint32_t { kUnseen = 0xFFFFFFFF, kOnPath = 0xFFFFFFFE };
  // Each object holds its height once fully walked, kUnseen before that, or kOnPath while it is an
  // ancestor of the frame being walked.
  std::vector<std::uint32_t> height(static_cast<std::size_t>(count), kUnseen);
  struct Frame {
    std::uint64_t index;
    std::vector<std::uint64_t> refs;
    std::size_t next = 0;
    std::uint32_t height = 0;
  };
  std::vector<Frame> path;
  path.push_back({top, {}});
  if (auto s = children(top, path.back().refs); !s) return s;
  height[static_cast<std::size_t>(top)] = kOnPath;
  while (!path.empty()) {
    Frame& frame = path.back();
    // All references of this frame are done: its height is final, and its parent is at least one
    // level higher.
    if (frame.next == frame.refs.size()) {
      height[static_cast<std::size_t>(frame.index)] = frame.height;
      const std::uint32_t done = frame.height;
      path.pop_back();
      if (!path.empty()) path.back().height = std::max(path.back().height, done + 1);
      continue;
    }
    const std::uint64_t child = frame.refs[frame.next++];
    const std::uint32_t known = height[static_cast<std::size_t>(child)];
    // A reference to an object still on the path means the object graph has a cycle.
    if (known == kOnPath) return fail("plist: invalid binary property list (an object contains itself)");
    if (known != kUnseen) {
      frame.height = std::max(frame.height, known + 1);
      // A shared object is not walked again; its depth is checked from its height: a path of 3
      // frames and a known height of 510 give 513, over the limit.
      if (path.size() + known > kMaxDepth) return fail("plist: nesting too deep");
      continue;
    }
    // Pushing another frame would put it deeper than kMaxDepth.
    if (path.size() >= kMaxDepth) return fail("plist: nesting too deep");
    Frame next{child, {}};
    if (auto s = children(child, next.refs); !s) return s;
    height[static_cast<std::size_t>(child)] = kOnPath;
    path.push_back(std::move(next));
  }
  return {};
}

Result<PlistValue> decodeLibplist(std::string_view bytes, PlistFormat format) {
  // libplist takes the length as a 32-bit value, so longer documents are refused rather than cut
  // short.
  if (bytes.size() > std::numeric_limits<std::uint32_t>::max()) return fail("plist: document too large");
  plist_t root = nullptr;
  if (format == PlistFormat::Binary) {
    if (auto s = checkBinaryPlistShape(bytes); !s) return fail(s.error());
    plist_from_bin(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &root);
    if (!root) return fail("plist: invalid binary property list");
  } else {
    if (auto s = checkWellFormedXml(bytes); !s) return fail(s.error());
    plist_from_xml(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &root);
    if (!root) return fail("plist: invalid XML property list");
  }
  // The tree is freed after fromNode returns, whether or not conversion succeeded.
  PlistPtr owner(root);
  return fromNode(root, 0);
}

}  // namespace

// A linear scan in member order; with each key stored once, the first match is the only one.
const PlistValue* PlistValue::find(std::string_view key) const {
  const Dictionary* members = dictionary();
  if (!members) return nullptr;
  for (const auto& [name, value] : *members)
    if (name == key) return &value;
  return nullptr;
}

PlistValue* PlistValue::find(std::string_view key) {
  // Shares the const lookup; the const_cast only removes the const this call itself added.
  return const_cast<PlistValue*>(static_cast<const PlistValue*>(this)->find(key));
}

void PlistValue::set(std::string key, PlistValue value) {
  // std::get throws std::bad_variant_access when this is not a dictionary.
  auto& members = std::get<Dictionary>(value_);
  for (auto& [name, existing] : members) {
    if (name == key) {
      existing = std::move(value);
      return;
    }
  }
  members.emplace_back(std::move(key), std::move(value));
}

// Variant equality: values of different kinds are unequal, and dictionaries with the same members
// in another order differ too.
bool PlistValue::operator==(const PlistValue& other) const { return value_ == other.value_; }

PlistFormat detectPlistFormat(std::string_view bytes) {
  if (bytes.starts_with("bplist")) return PlistFormat::Binary;
  std::string_view text = withoutBom(bytes);
  const std::size_t start = text.find_first_not_of(" \t\r\n");
  // An empty or all-blank document goes to the text reader, which then decides whether to accept
  // it.
  if (start == std::string_view::npos) return PlistFormat::Text;
  text.remove_prefix(start);
  if (text.starts_with("<?") || text.starts_with("<!") || text.starts_with("<plist")) return PlistFormat::Xml;
  return PlistFormat::Text;
}

Result<PlistValue> decodePlist(std::string_view bytes) {
  switch (const PlistFormat format = detectPlistFormat(bytes)) {
    case PlistFormat::Binary: return decodeLibplist(bytes, format);
    // The byte order mark is stripped so that pugixml and libplist both see the document from its
    // first tag.
    case PlistFormat::Xml: return decodeLibplist(withoutBom(bytes), format);
    case PlistFormat::Text: return decodeTextPlist(bytes);
  }
  // Reached only for a PlistFormat outside its declared values.
  return fail("plist: unknown form");
}

Result<PlistValue> decodePlistDictionary(std::string_view bytes) {
  auto value = decodePlist(bytes);
  if (!value) return value;
  if (value->kind() != PlistKind::Dictionary)
    return fail(sprintf("plist: the root is %s, not a dictionary", describeKind(value->kind())));
  return value;
}

const char* describeKind(PlistKind kind) {
  switch (kind) {
    case PlistKind::String: return "a string";
    case PlistKind::Integer: return "an integer";
    case PlistKind::Real: return "a real number";
    case PlistKind::Boolean: return "a boolean";
    case PlistKind::Date: return "a date";
    case PlistKind::Data: return "a data item";
    case PlistKind::Array: return "an array";
    case PlistKind::Dictionary: return "a dictionary";
  }
  // Reached only for a PlistKind outside its declared values.
  return "a value";
}

}  // namespace velto::base::apple
