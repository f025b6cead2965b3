// The XML form of property lists, written as Apple's tools write it.
#include <fmt/format.h>

#include <cmath>
#include <ctime>

#include "base/apple/plist.hpp"
#include "base/encoding.hpp"

namespace velto::base::apple {

namespace {

// Escapes &, < and > for element text; quotes need no escape there. Control characters other than
// tab, LF and CR cannot appear in XML 1.0, so they make the call fail. Bytes from 0x80 up are
// copied unchanged.
Status appendEscaped(std::string& out, std::string_view text) {
  for (char ch : text) {
    switch (ch) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default:
        if (static_cast<unsigned char>(ch) < 0x20 && ch != '\t' && ch != '\n' && ch != '\r')
          return fail("plist: a string holds a character that XML cannot carry");
        out += ch;
    }
  }
  return {};
}

std::string isoDate(const PlistDate& date) {
  constexpr std::int64_t kUnixTo2001 = 978307200;
  // floor rather than truncation, so a date half a second before 2001 lands on the second before
  // it, not on 2001 itself. A value of 0 gives 2001-01-01T00:00:00Z.
  const std::time_t seconds = static_cast<std::time_t>(std::floor(date.SecondsSince2001)) + kUnixTo2001;
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// Writes each scalar on one line behind its indent. Containers recurse with one more tab, and a
// dictionary's keys share the indent of its members. Empty containers use the self-closing forms
// <array/> and <dict/>.
Status writeValue(std::string& out, const PlistValue& value, const std::string& indent) {
  switch (value.kind()) {
    case PlistKind::String:
      out += indent + "<string>";
      VELTO_TRY(appendEscaped(out, *value.string()));
      out += "</string>\n";
      return {};
    case PlistKind::Integer: out += indent + fmt::format("<integer>{}</integer>\n", *value.integer()); return {};
    // fmt's default form is the shortest text that reads back as the same double.
    case PlistKind::Real: out += indent + fmt::format("<real>{}</real>\n", *value.real()); return {};
    case PlistKind::Boolean: out += indent + (*value.boolean() ? "<true/>\n" : "<false/>\n"); return {};
    case PlistKind::Date: out += indent + "<date>" + isoDate(*value.date()) + "</date>\n"; return {};
    case PlistKind::Data: out += indent + "<data>" + encodeBase64(value.data()->Bytes) + "</data>\n"; return {};
    case PlistKind::Array:
      if (value.array()->empty()) {
        out += indent + "<array/>\n";
        return {};
      }
      out += indent + "<array>\n";
      for (const auto& item : *value.array()) VELTO_TRY(writeValue(out, item, indent + "\t"));
      out += indent + "</array>\n";
      return {};
    case PlistKind::Dictionary:
      if (value.dictionary()->empty()) {
        out += indent + "<dict/>\n";
        return {};
      }
      out += indent + "<dict>\n";
      for (const auto& [key, member] : *value.dictionary()) {
        out += indent + "\t<key>";
        VELTO_TRY(appendEscaped(out, key));
        out += "</key>\n";
        VELTO_TRY(writeValue(out, member, indent + "\t"));
      }
      out += indent + "</dict>\n";
      return {};
  }
  // Reached only by a kind outside the enumerators handled above.
  return {};
}

}  // namespace

Result<std::string> encodeXmlPlist(const PlistValue& value) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n";
  // The top-level value is written without indent, directly inside <plist>.
  VELTO_TRY(writeValue(out, value, ""));
  out += "</plist>\n";
  return out;
}

}  // namespace velto::base::apple
