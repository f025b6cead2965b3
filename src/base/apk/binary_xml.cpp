/*
 * Reads Android compiled XML chunk by chunk into an XmlElement tree, and writes such a tree back
 * as indented text XML. parseBinaryXml walks the child chunks of the top Xml chunk in order. The
 * first string pool resolves string indices, the resource map gives attribute resource IDs by name
 * index, and namespace starts wait in a list until the next element takes them. A stack of
 * pointers to the open elements decides where each new element is attached. toTextXml drives
 * Writer, which keeps the namespace declarations in scope so each name gets the innermost prefix
 * bound to its URI.
 */
#include "base/apk/binary_xml.hpp"

#include <map>

namespace velto::base::apk {
namespace {

// Deeper trees are refused: no manifest comes near it, and the tree is walked recursively.
constexpr std::size_t kMaxDepth = 512;
// Marks an absent string reference, which str turns into an empty string.
constexpr std::uint32_t kNoIndex = 0xffffffffu;

// The offset is where the failing chunk starts in the file.
Error xmlError(std::string_view what, std::size_t offset) {
  return Error(sprintf("binary XML: %s at offset %d", what, offset));
}

}  // namespace

const XmlAttribute* XmlElement::attribute(std::string_view uri, std::string_view attrName) const {
  for (const auto& a : attributes)
    if (a.namespaceUri == uri && a.name == attrName) return &a;
  return nullptr;
}

// A resource ID match is tried only for attributes whose name is empty, and only when resourceId
// is non-zero, so passing 0 matches by name alone.
const XmlAttribute* XmlElement::androidAttribute(std::string_view attrName, std::uint32_t resourceId) const {
  for (const auto& a : attributes) {
    if (a.namespaceUri != kAndroidNamespace) continue;
    if (a.name == attrName || (a.name.empty() && resourceId != 0 && a.resourceId == resourceId)) return &a;
  }
  return nullptr;
}

Result<XmlDocument> parseBinaryXml(std::span<const std::uint8_t> bytes) {
  const ByteView view(bytes);
  // The file must be a single Xml chunk whose size bounds the walk; bytes past that size are
  // ignored.
  auto top = readChunkHeader(view, 0, "binary XML");
  if (!top) return fail(top.error());
  if (top->type != static_cast<std::uint16_t>(ChunkType::Xml))
    return fail(Error(sprintf("binary XML: not a compiled XML file (chunk type %d)", top->type)));

  StringPool pool;
  bool havePool = false;
  std::vector<std::uint32_t> resourceMap;
  std::optional<XmlElement> root;
  // These pointers stay valid because only the innermost open element's children grow; a parent
  // receives a new child only after its previous child has been closed and popped.
  std::vector<XmlElement*> open;  // the open elements, innermost last
  std::vector<XmlNamespace> pending;
  // Resolves a string index. It fails when a string is referenced before any pool has been read.
  const auto str = [&](std::uint32_t index) -> Result<std::string> {
    if (index == kNoIndex) return std::string();
    if (!havePool) return fail(Error("binary XML: string reference before the string pool"));
    auto s = pool.at(index);
    if (!s) return fail(errorf("binary XML: %v", s.error()));
    return s;
  };

  std::size_t offset = top->headerSize;
  const std::size_t end = top->size;
  while (offset < end) {
    // The header is read inside the top chunk's bytes, so a chunk cannot claim to extend past the
    // document.
    auto header = readChunkHeader(*view.sub(0, end), offset, "binary XML chunk");
    if (!header) return fail(header.error());
    const auto chunk = *view.sub(offset, header->size);
    const std::size_t ext = header->headerSize;  // node data follows the node header
    switch (static_cast<ChunkType>(header->type)) {
      case ChunkType::StringPool: {
        if (havePool) break;  // the first pool is the document's
        auto parsed = StringPool::parse(chunk);
        if (!parsed) return fail(errorf("binary XML: %v", parsed.error()));
        pool = *parsed;
        havePool = true;
        break;
      }
      case ChunkType::XmlResourceMap: {
        // Each ID takes 4 bytes, so a 24-byte chunk with an 8-byte header holds 4 IDs. ID i
        // belongs to the attribute whose name has string index i.
        const std::size_t count = (header->size - header->headerSize) / 4;
        resourceMap.resize(count);
        for (std::size_t i = 0; i < count; ++i) resourceMap[i] = *chunk.u32(header->headerSize + 4 * i);
        break;
      }
      case ChunkType::XmlStartNamespace: {
        if (!chunk.has(ext, 8)) return fail(xmlError("truncated namespace", offset));
        auto prefix = str(*chunk.u32(ext));
        auto uri = str(*chunk.u32(ext + 4));
        if (!prefix) return fail(prefix.error());
        if (!uri) return fail(uri.error());
        // Each namespace start waits here, and every pending declaration goes to the next start
        // element.
        pending.push_back({std::move(*prefix), std::move(*uri)});
        break;
      }
      case ChunkType::XmlStartElement: {
        // The element data starts with the namespace index, the name index, and then the start,
        // size and count of the attribute records.
        if (!chunk.has(ext, 20)) return fail(xmlError("truncated element", offset));
        // This limit also bounds Writer's recursion depth when the tree is written back.
        if (open.size() >= kMaxDepth) return fail(xmlError("elements nested too deeply", offset));
        if (open.empty() && root) return fail(xmlError("a second root element", offset));
        XmlElement element;
        auto ns = str(*chunk.u32(ext));
        auto name = str(*chunk.u32(ext + 4));
        if (!ns) return fail(ns.error());
        if (!name) return fail(name.error());
        element.namespaceUri = std::move(*ns);
        element.name = std::move(*name);
        element.namespaces = std::move(pending);
        pending.clear();
        const std::size_t attrStart = *chunk.u16(ext + 8);
        const std::size_t attrSize = *chunk.u16(ext + 10);
        const std::size_t attrCount = *chunk.u16(ext + 12);
        // A record holds the namespace at 0, the name at 4, the raw value at 8 and the typed value
        // at 12. For example, start 20, size 20 and count 3 need 60 bytes from ext + 20.
        if (attrCount > 0 && attrSize < 20) return fail(xmlError("attribute records too small", offset));
        if (!chunk.has(ext + attrStart, attrSize * attrCount))
          return fail(xmlError("attributes run past the element", offset));
        for (std::size_t i = 0; i < attrCount; ++i) {
          const std::size_t at = ext + attrStart + i * attrSize;
          XmlAttribute attr;
          const std::uint32_t nameIndex = *chunk.u32(at + 4);
          const std::uint32_t rawIndex = *chunk.u32(at + 8);
          auto attrNs = str(*chunk.u32(at));
          auto attrName = str(nameIndex);
          if (!attrNs) return fail(attrNs.error());
          if (!attrName) return fail(attrName.error());
          attr.namespaceUri = std::move(*attrNs);
          attr.name = std::move(*attrName);
          // When a name index falls beyond the map, resourceId stays 0.
          if (nameIndex < resourceMap.size()) attr.resourceId = resourceMap[nameIndex];
          if (rawIndex != kNoIndex) {
            auto raw = str(rawIndex);
            if (!raw) return fail(raw.error());
            attr.rawValue = std::move(*raw);
          }
          attr.value = *readTypedValue(chunk, at + 12);
          element.attributes.push_back(std::move(attr));
        }
        if (open.empty()) {
          root = std::move(element);
          open.push_back(&*root);
        } else {
          open.back()->children.push_back(std::move(element));
          open.push_back(&open.back()->children.back());
        }
        break;
      }
      case ChunkType::XmlEndElement:
        if (open.empty()) return fail(xmlError("end of an element that was not started", offset));
        open.pop_back();
        break;
      case ChunkType::XmlCData: {
        if (!chunk.has(ext, 4)) return fail(xmlError("truncated text", offset));
        auto text = str(*chunk.u32(ext));
        if (!text) return fail(text.error());
        // Text from several chunks is joined. Text outside every element is dropped.
        if (!open.empty()) open.back()->text += *text;
        break;
      }
      default:  // end of namespace and chunks this reader does not use
        break;
    }
    offset += header->size;
  }
  // Occurs when no start element was found.
  if (!root) return fail(Error("binary XML: no root element"));
  return XmlDocument{std::move(*root)};
}

// '>' and single quotes pass through unchanged. Control characters become decimal references, so
// byte 0x01 becomes "&#1;".
std::string escapeXml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '"': out += "&quot;"; break;
      default:
        // Control characters other than tab and line breaks have no place in XML 1.0.
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') {
          out += "&#" + std::to_string(static_cast<int>(c)) + ';';
        } else {
          out += c;
        }
    }
  }
  return out;
}

namespace {

// Holds references to the two callables, which must outlive the Writer; toTextXml keeps them alive
// for the whole write.
struct Writer {
  const AttributeText& valueText;
  const AttributeName& nameText;
  std::string out;
  std::vector<const XmlNamespace*> scope;  // the declarations in scope, innermost last

  // The search runs from the innermost declaration outward, so a redeclared URI gets its nearest
  // prefix.
  std::string prefixOf(const std::string& uri) const {
    for (auto it = scope.rbegin(); it != scope.rend(); ++it)
      if ((*it)->uri == uri) return (*it)->prefix;
    return {};
  }

  std::string qualified(const std::string& uri, const std::string& name) const {
    if (uri.empty()) return name;
    std::string prefix = prefixOf(uri);
    // An undeclared Android URI still prints with the "android" prefix. Any other undeclared URI
    // prints the bare name.
    if (prefix.empty() && uri == kAndroidNamespace) prefix = "android";
    return prefix.empty() ? name : prefix + ":" + name;
  }

  void element(const XmlElement& e, std::size_t depth) {
    const std::size_t scopeSize = scope.size();
    for (const auto& ns : e.namespaces) scope.push_back(&ns);
    const std::string indent(depth * 4, ' ');
    const std::string tag = qualified(e.namespaceUri, e.name);
    out += indent + "<" + tag;
    for (const auto& a : e.attributes) {
      const std::string name = a.name.empty() ? nameText(a) : a.name;
      out += " " + qualified(a.namespaceUri, name) + "=\"" + escapeXml(valueText(a)) + "\"";
    }
    // Declarations follow the attributes. On the root each goes on its own line, indented two
    // spaces; deeper elements keep them on the tag's line.
    for (const auto& ns : e.namespaces)
      out += (depth == 0 ? "\n  " : " ") + std::string("xmlns") + (ns.prefix.empty() ? "" : ":" + ns.prefix) + "=\"" +
             escapeXml(ns.uri) + "\"";
    // An element with neither text nor children is self-closed. One with text only stays on one
    // line. One with children puts each child on a new line, after any text.
    if (e.children.empty() && e.text.empty()) {
      out += " />";
    } else if (e.children.empty()) {
      out += ">" + escapeXml(e.text) + "</" + tag + ">";
    } else {
      out += ">";
      if (!e.text.empty()) out += escapeXml(e.text);
      for (const auto& child : e.children) {
        out += "\n";
        element(child, depth + 1);
      }
      out += "\n" + indent + "</" + tag + ">";
    }
    scope.resize(scopeSize);
  }
};

}  // namespace

std::string toTextXml(const XmlDocument& doc, const AttributeText& valueText, const AttributeName& nameText) {
  // The declaration line comes first, and nothing is added after the root's closing tag.
  Writer w{valueText, nameText, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n", {}};
  w.element(doc.root, 0);
  return w.out;
}

}  // namespace velto::base::apk
