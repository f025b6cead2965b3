// Android's compiled (binary) XML, as AndroidManifest.xml is stored in an APK: parsed into an element tree and
// written back as text XML.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/apk/res_chunk.hpp"
#include "base/error.hpp"

namespace velto::base::apk {

// The namespace URI of the Android attributes.
inline constexpr std::string_view kAndroidNamespace = "http://schemas.android.com/apk/res/android";

// A namespace declared on an element.
struct XmlNamespace {
  std::string prefix;
  std::string uri;
};

// One attribute of an element.
struct XmlAttribute {
  std::string namespaceUri;             // empty for none
  std::string name;                     // empty when the file kept only the resource ID
  std::uint32_t resourceId = 0;         // the attribute's resource ID from the resource map; 0 when absent
  std::optional<std::string> rawValue;  // the original text, when the file kept it
  TypedValue value;
};

// One element with its attributes, its children in order and the text directly inside it.
struct XmlElement {
  std::string namespaceUri;
  std::string name;
  std::vector<XmlNamespace> namespaces;  // declared on this element, in file order
  std::vector<XmlAttribute> attributes;  // in file order
  std::vector<XmlElement> children;
  std::string text;

  // The attribute with that namespace URI and name, or nullptr.
  const XmlAttribute* attribute(std::string_view namespaceUri, std::string_view name) const;
  // The Android attribute with that name or, when the file kept no name, that resource ID; nullptr when absent.
  const XmlAttribute* androidAttribute(std::string_view name, std::uint32_t resourceId) const;
};

// A parsed binary XML file.
struct XmlDocument {
  XmlElement root;
};

// Parses a binary XML file. Errors describe the first structural problem ("binary XML: ...").
Result<XmlDocument> parseBinaryXml(std::span<const std::uint8_t> bytes);

// Gives the text of an attribute's value (typed values rendered, references named).
using AttributeText = std::function<std::string(const XmlAttribute&)>;
// Gives the name to print for an attribute that has no name in the file (from its resource ID).
using AttributeName = std::function<std::string(const XmlAttribute&)>;

// The document as text XML in the decoder's layout: an XML declaration, four spaces of indentation per level,
// empty elements closed with " />", the root's namespace declarations after its attributes on a line of their
// own, no line break at the end. Attribute values and text are escaped.
std::string toTextXml(const XmlDocument& doc, const AttributeText& valueText, const AttributeName& nameText);

// Escapes text for an XML attribute value or element content as the Java decoder does: '&', '<' and '"' ('>' is
// left as it is).
std::string escapeXml(std::string_view text);

}  // namespace velto::base::apk
