/*
 * Parses JSON text with plain error messages, writes values in the layout and number format of
 * Go's encoder, and reads typed members of decoded records. Parsing first runs without exceptions
 * and parses a second time only to obtain the library's error text. Writing walks the value
 * recursively through one template shared by the sorted and the insertion-ordered JSON types,
 * placing brackets, separators and line breaks itself; floats and strings have their own
 * formatting, and integers, booleans and null come from the library's dump. The member readers
 * check one member's type and report a mismatch with its dotted path through one shared error
 * format.
 */
#include "base/json.hpp"

#include <charconv>
#include <cmath>

namespace velto::base {
namespace {

// For example path "distros[0]" and key "domains" give "distros[0].domains"; an empty path gives
// the key alone.
std::string memberPath(std::string_view path, std::string_view key) {
  if (path.empty()) return std::string(key);
  return std::string(path) + "." + std::string(key);
}

Error typeError(const Json& value, std::string_view path, std::string_view want) {
  return errorf("json: cannot unmarshal %s into %s of type %s", jsonTypeName(value), std::string(path),
                std::string(want));
}

}  // namespace

// Integer, unsigned and float values all read as "number"; any other type falls to "value".
std::string jsonTypeName(const Json& value) {
  switch (value.type()) {
    case Json::value_t::string: return "string";
    case Json::value_t::boolean: return "bool";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: return "number";
    case Json::value_t::object: return "object";
    case Json::value_t::array: return "array";
    case Json::value_t::null: return "null";
    default: return "value";
  }
}

Result<Json> parseJson(std::string_view text) {
  Json value = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (!value.is_discarded()) return value;
  // Parse again with exceptions to get the position of the fault.
  try {
    // This parse exists only for its exception text; if it unexpectedly succeeds, the generic
    // "invalid JSON" is returned.
    Json ignored = Json::parse(text.begin(), text.end());
    (void)ignored;
  } catch (const Json::exception& e) {
    std::string what = e.what();
    // Drop the library's "[json.exception.parse_error.101] " tag.
    if (!what.empty() && what[0] == '[') {
      auto close = what.find("] ");
      if (close != std::string::npos) what = what.substr(close + 2);
    }
    return fail(what);
  }
  return fail("invalid JSON");
}

namespace {

// Writes numbers as Go's encoder does: integers as they are, other values in the shortest form that reads back
// the same, in plain notation from 1e-6 up to 1e21 and in exponent notation ("1e-7", "1e+21") outside.
void appendDouble(std::string& out, double v) {
  // For v = 1e-7 the magnitude is below 1e-6, so scientific notation gives "1e-07", shortened
  // below to "1e-7"; 0.5 takes the fixed branch and gives "0.5", and 0 is always fixed and gives
  // "0".
  char buf[64];
  double magnitude = std::fabs(v);
  bool exponent = magnitude != 0 && (magnitude < 1e-6 || magnitude >= 1e21);
  auto [end, ec] = exponent ? std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific)
                            : std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  std::string_view text(buf, ec == std::errc() ? static_cast<size_t>(end - buf) : 0);
  // "1e-07" becomes "1e-7"; positive exponents keep their two digits, as Go writes them.
  if (exponent && text.size() >= 4 && text.substr(text.size() - 4, 3) == "e-0") {
    out.append(text.substr(0, text.size() - 2));
    out += text.back();
    return;
  }
  out.append(text);
}

void appendString(std::string& out, const std::string& s, HtmlEscape escape) {
  // Dumping a lone string gives its quoted, escaped form; ensure_ascii off keeps non-ASCII text as
  // it is, and invalid UTF-8 is replaced rather than thrown on.
  std::string quoted = Json(s).dump(-1, ' ', false, Json::error_handler_t::replace);
  if (escape == HtmlEscape::Off) {
    out += quoted;
    return;
  }
  // The library writes <, > and & literally, so replacing them after quoting yields the escapes.
  for (char c : quoted) {
    if (c == '<')
      out += "\\u003c";
    else if (c == '>')
      out += "\\u003e";
    else if (c == '&')
      out += "\\u0026";
    else
      out += c;
  }
}

// The layout of one dump: with an empty indent everything goes on one line without blanks.
struct Layout {
  std::string_view prefix;
  std::string_view indent;
  HtmlEscape escape;

  void newline(std::string& out, int depth) const {
    out += '\n';
    out += prefix;
    for (int i = 0; i < depth; ++i) out += indent;
  }
};

template <class J>
void appendValue(std::string& out, const J& value, const Layout& layout, int depth) {
  bool oneLine = layout.indent.empty();
  switch (value.type()) {
    case J::value_t::object: {
      // Empty containers stay "{}" or "[]" even in an indented layout, with no line break inside.
      if (value.empty()) {
        out += "{}";
        return;
      }
      out += '{';
      bool first = true;
      for (auto it = value.begin(); it != value.end(); ++it) {
        if (!first) out += ',';
        first = false;
        if (!oneLine) layout.newline(out, depth + 1);
        appendString(out, it.key(), layout.escape);
        out += oneLine ? ":" : ": ";
        appendValue(out, it.value(), layout, depth + 1);
      }
      if (!oneLine) layout.newline(out, depth);
      out += '}';
      return;
    }
    case J::value_t::array: {
      if (value.empty()) {
        out += "[]";
        return;
      }
      out += '[';
      bool first = true;
      for (const auto& element : value) {
        if (!first) out += ',';
        first = false;
        if (!oneLine) layout.newline(out, depth + 1);
        appendValue(out, element, layout, depth + 1);
      }
      if (!oneLine) layout.newline(out, depth);
      out += ']';
      return;
    }
    // get_ref reads the stored string without copying it.
    case J::value_t::string: appendString(out, value.template get_ref<const std::string&>(), layout.escape); return;
    case J::value_t::number_float: appendDouble(out, value.template get<double>()); return;
    // Integers keep their exact digits because they never pass through double.
    default: out += value.dump(); return;  // integers, booleans, null
  }
}

// Member order comes from iterating J: insertion order for OrderedJson, ascending key order for
// Json.
template <class J>
std::string dump(const J& value, std::string_view prefix, std::string_view indent, HtmlEscape escape) {
  std::string out;
  appendValue(out, value, Layout{prefix, indent, escape}, 0);
  return out;
}

}  // namespace

std::string dumpJson(const OrderedJson& value, std::string_view prefix, std::string_view indent, HtmlEscape escape) {
  return dump(value, prefix, indent, escape);
}

std::string dumpJson(const Json& value, std::string_view prefix, std::string_view indent, HtmlEscape escape) {
  return dump(value, prefix, indent, escape);
}

Status expectObject(const Json& value, std::string_view path) {
  // Null passes, as it reads as an empty object.
  if (value.is_object() || value.is_null()) return {};
  return fail(typeError(value, path.empty() ? "value" : path, "object"));
}

Status readMember(const Json& object, std::string_view key, std::string& out, std::string_view path) {
  auto it = object.find(key);
  // A missing or null member leaves out untouched, so whatever value the caller set stays.
  if (it == object.end() || it->is_null()) return {};
  if (!it->is_string()) return fail(typeError(*it, memberPath(path, key), "string"));
  out = it->get<std::string>();
  return {};
}

Status readMember(const Json& object, std::string_view key, bool& out, std::string_view path) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return {};
  if (!it->is_boolean()) return fail(typeError(*it, memberPath(path, key), "bool"));
  out = it->get<bool>();
  return {};
}

Status readMember(const Json& object, std::string_view key, std::vector<std::string>& out, std::string_view path) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return {};
  std::string where = memberPath(path, key);
  if (!it->is_array()) return fail(typeError(*it, where, "[]string"));
  // The vector is cleared only once the member is known to be an array; a non-string element stops
  // the read with the elements before it already stored.
  out.clear();
  for (size_t i = 0; i < it->size(); ++i) {
    const Json& item = (*it)[i];
    // For example the second element of "domains" under "distros[0]" is reported as
    // "distros[0].domains[1]".
    if (!item.is_string()) return fail(typeError(item, where + "[" + std::to_string(i) + "]", "string"));
    out.push_back(item.get<std::string>());
  }
  return {};
}

Status readMember(const Json& object, std::string_view key, std::map<std::string, std::string>& out,
                  std::string_view path) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return {};
  std::string where = memberPath(path, key);
  if (!it->is_object()) return fail(typeError(*it, where, "map[string]string"));
  out.clear();
  for (const auto& [k, v] : it->items()) {
    // Map values are named by a dot and their key, such as "labels.name".
    if (!v.is_string()) return fail(typeError(v, where + "." + k, "string"));
    out[k] = v.get<std::string>();
  }
  return {};
}

}  // namespace velto::base
