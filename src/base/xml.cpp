/*
 * Parses XML with pugixml and writes it back re-indented. On parsing, the first XML declaration is
 * swapped for a processing instruction named "xml" that holds the declaration's text as written.
 * appendNode then emits that text verbatim. Serialisation walks the tree in two mutually recursive
 * steps: appendChildren decides the line breaks and indentation, and appendNode writes each node.
 * Whitespace-only text is dropped and rebuilt from the depth.
 */
#include "base/xml.hpp"

#include <algorithm>

#include "base/file.hpp"

namespace velto::base {
namespace {

bool isBlank(std::string_view s) { return s.find_first_not_of(" \t\r\n") == std::string_view::npos; }

std::string lineAt(std::string_view text, std::ptrdiff_t offset) {
  auto end = text.begin() + std::clamp<std::ptrdiff_t>(offset, 0, static_cast<std::ptrdiff_t>(text.size()));
  // The line number is 1 plus the newlines before the clamped offset, so an error at the start of
  // the third line reads "3".
  return std::to_string(1 + std::count(text.begin(), end, '\n'));
}

}  // namespace

Result<std::unique_ptr<pugi::xml_document>> parseXml(std::string_view name, std::string_view text) {
  auto doc = std::make_unique<pugi::xml_document>();
  // parse_eol turns CR LF and lone CR into LF, so a carriage return reaches the writer only from
  // an escape such as "&#xD;". The writer escapes it back the same way.
  const unsigned options = pugi::parse_cdata | pugi::parse_escapes | pugi::parse_eol | pugi::parse_declaration |
                           pugi::parse_comments | pugi::parse_pi | pugi::parse_doctype;
  pugi::xml_parse_result parsed = doc->load_buffer(text.data(), text.size(), options, pugi::encoding_utf8);
  if (!parsed) {
    return fail(errorf("%s: XML syntax error on line %s: %s", name, lineAt(text, parsed.offset), parsed.description()));
  }
  for (pugi::xml_node node = doc->first_child(); node; node = node.next_sibling()) {
    // Only the first declaration node is replaced; the loop breaks after it.
    if (node.type() != pugi::node_declaration) continue;
    std::string_view raw = text;
    // A UTF-8 byte-order mark is skipped so that a declaration right after it still counts as at
    // the start.
    if (raw.starts_with("\xEF\xBB\xBF")) raw.remove_prefix(3);
    std::string inner;
    // The raw text is used only when "<?xml" opens the text and is followed by whitespace or '?',
    // so "<?xml-stylesheet" is not taken for it.
    if (raw.starts_with("<?xml") && raw.size() > 5 &&
        std::string_view(" \t\r\n?").find(raw[5]) != std::string_view::npos) {
      raw.remove_prefix(5);
      raw = raw.substr(0, raw.find("?>"));
      auto start = raw.find_first_not_of(" \t\r\n");
      // Only leading whitespace is stripped. `<?xml version="1.0" ?>` keeps `version="1.0" ` and
      // is written back as the same text.
      if (start != std::string_view::npos) inner = raw.substr(start);
    } else {
      // Not where a declaration belongs: write it from what the parser understood.
      for (pugi::xml_attribute a : node.attributes()) {
        if (!inner.empty()) inner += ' ';
        inner += std::string(a.name()) + "=\"" + a.value() + '"';
      }
    }
    // The instruction takes the declaration's place before it is removed, so the document order is
    // unchanged.
    pugi::xml_node kept = doc->insert_child_before(pugi::node_pi, node);
    kept.set_name("xml");
    kept.set_value(inner.c_str());
    doc->remove_child(node);
    break;
  }
  return doc;
}

Result<std::unique_ptr<pugi::xml_document>> readXml(const std::string& path) {
  auto text = readFile(path);
  if (!text) return fail(text.error());
  return parseXml(path, *text);
}

namespace {

void appendEscaped(std::string& out, std::string_view s) {
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '\'': out += "&apos;"; break;
      case '"': out += "&quot;"; break;
      // Written as a character reference so it survives the end-of-line handling on the next read.
      case '\r': out += "&#xD;"; break;
      default:
        // Characters XML does not allow become the replacement character, so the file stays readable.
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n') {
          out += "\xEF\xBF\xBD";
        } else {
          out += c;
        }
    }
  }
}

bool isText(pugi::xml_node node) { return node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata; }

// Text that only indents its neighbours is dropped and made anew by the writer.
bool isIndentation(pugi::xml_node node) { return node.type() == pugi::node_pcdata && isBlank(node.value()); }

void appendNode(std::string& out, pugi::xml_node node, int depth);

// Writes the children of `parent` (depth 0: the document), each markup child on its own line indented
// by two spaces per level; text stays where it is and the closing tag follows text directly.
void appendChildren(std::string& out, pugi::xml_node parent, int depth) {
  bool first = true;
  bool lastWasText = false;
  bool any = false;
  for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling()) {
    // Whitespace-only text between nodes is skipped; markup children get fresh indentation
    // instead.
    if (isIndentation(child)) continue;
    any = true;
    lastWasText = isText(child);
    if (!lastWasText) {
      // The document's first markup child gets no leading line break. Every other markup child
      // starts a line indented 2*depth spaces.
      if (!first || depth > 0) {
        out += '\n';
        out.append(static_cast<size_t>(depth) * 2, ' ');
      }
      first = false;
    }
    appendNode(out, child, depth + 1);
  }
  // After markup, the closing tag goes on its own line one level out. At the document level this
  // is the final line break. Example: `<a><b/></a>` becomes "<a>\n  <b/>\n</a>\n".
  if (any && !lastWasText) {
    out += '\n';
    if (depth > 0) out.append(static_cast<size_t>(depth - 1) * 2, ' ');
  }
}

void appendNode(std::string& out, pugi::xml_node node, int depth) {
  switch (node.type()) {
    case pugi::node_element: {
      out += '<';
      out += node.name();
      for (pugi::xml_attribute a : node.attributes()) {
        out += ' ';
        out += a.name();
        out += "=\"";
        appendEscaped(out, a.value());
        out += '"';
      }
      // An element with no children, or only whitespace text, is written as <tag/>, and that
      // whitespace is lost.
      bool empty = std::all_of(node.begin(), node.end(), [](pugi::xml_node c) { return isIndentation(c); });
      if (empty) {
        out += "/>";
        return;
      }
      out += '>';
      appendChildren(out, node, depth);
      out += "</";
      out += node.name();
      out += '>';
      return;
    }
    // Text goes through the same escaping as attribute values, quotes included.
    case pugi::node_pcdata: appendEscaped(out, node.value()); return;
    case pugi::node_cdata:
      out += "<![CDATA[";
      out += node.value();
      out += "]]>";
      return;
    case pugi::node_comment:
      out += "<!--";
      out += node.value();
      out += "-->";
      return;
    case pugi::node_pi:
      out += "<?";
      out += node.name();
      // A processing instruction with an empty value is written as "<?name?>" with no space.
      if (*node.value() != '\0') {
        out += ' ';
        out += node.value();
      }
      out += "?>";
      return;
    case pugi::node_doctype:
      out += "<!DOCTYPE ";
      out += node.value();
      out += '>';
      return;
    // Other node types, such as a declaration node, are not written.
    default: return;
  }
}

}  // namespace

std::string serializeXml(const pugi::xml_document& doc) {
  std::string out;
  // Depth 0 marks the document itself, whose children are not indented.
  appendChildren(out, doc, 0);
  return out;
}

}  // namespace velto::base
