// JSON adapters over nlohmann-json: parsing with plain error texts, typed member reads, and writing.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"

namespace velto::base {

using Json = nlohmann::json;
// Keeps members in insertion order: for records written in declaration order.
using OrderedJson = nlohmann::ordered_json;

// Parses JSON text; the error names the position, e.g. "parse error at line 1, column 1: ...".
Result<Json> parseJson(std::string_view text);

// Whether <, > and & inside strings are written as \u003c, \u003e and \u0026.
enum class HtmlEscape { Off, On };

// Encodes a value as Go's encoder does: the given prefix and indent per level (an empty indent writes one line
// without blanks), object members in their stored order, non-ASCII text as it is, numbers in their shortest form
// and no final line break.
std::string dumpJson(const OrderedJson& value, std::string_view prefix, std::string_view indent,
                     HtmlEscape escape = HtmlEscape::Off);
// The same for a value whose object members are kept in ascending byte order of their keys.
std::string dumpJson(const Json& value, std::string_view prefix, std::string_view indent,
                     HtmlEscape escape = HtmlEscape::Off);

// Typed reads of one member of a JSON object, with the decoding rules of the server records: a missing or
// null member leaves the zero value; a member of another type is an error that names the member's path
// ("json: cannot unmarshal number into distros[0].domains[1] of type string").
Status readMember(const Json& object, std::string_view key, std::string& out, std::string_view path = "");
Status readMember(const Json& object, std::string_view key, bool& out, std::string_view path = "");
Status readMember(const Json& object, std::string_view key, std::vector<std::string>& out, std::string_view path = "");
Status readMember(const Json& object, std::string_view key, std::map<std::string, std::string>& out,
                  std::string_view path = "");

// Checks that a value is an object (or null, which reads as an empty object).
Status expectObject(const Json& value, std::string_view path);
// The JSON type name used in decoding errors: "string", "number", "object", "array", "bool", "null".
std::string jsonTypeName(const Json& value);

}  // namespace velto::base
