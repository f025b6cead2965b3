// XML documents that are edited in place: read keeping element and attribute order, namespace prefixes, comments
// and the declaration as written, and written back re-indented.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "base/error.hpp"

namespace velto::base {

// Parses XML text, taking any declared encoding as UTF-8. The XML declaration is kept as a processing instruction
// holding its text exactly as read, so it is written back unchanged. Fails with
// "<name>: XML syntax error on line <n>: <reason>".
Result<std::unique_ptr<pugi::xml_document>> parseXml(std::string_view name, std::string_view text);
// Reads and parses the file at `path` (named by its path in errors).
Result<std::unique_ptr<pugi::xml_document>> readXml(const std::string& path);

// The document as text: every markup child on its own line indented by two spaces per level (text stays where it
// is), empty elements as <tag/>, & < > ' " escaped as &amp; &lt; &gt; &apos; &quot;, a carriage return as &#xD;,
// characters XML does not allow as U+FFFD, and a final line break.
std::string serializeXml(const pugi::xml_document& doc);

}  // namespace velto::base
