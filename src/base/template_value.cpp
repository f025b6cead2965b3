// Template values and their printing as Go's fmt prints them (Sprint, Sprintf), plus the escapers.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/format.hpp"
#include "base/template.hpp"
#include "base/template_tree.hpp"
#include "base/utf8.hpp"

namespace velto::base::tmpl {

// ---- Value ----

Value::Value(List items) : Value(makeList(std::move(items), Kind::Nil)) {}
// Plain List and Map values get Kind::Nil as their element kind, so typeName later derives the
// element type from the items themselves.
Value::Value(Map items) : Value(makeMap(std::move(items), Kind::Nil)) {}
Value::Value(Record record) : v_(std::make_shared<const Record>(std::move(record))) {}
Value::Value(Function function) : v_(std::make_shared<const Function>(std::move(function))) {}

// The items are moved into a const ListData behind a shared_ptr, so they cannot be changed after
// construction; `element` is the declared element kind that typeName prefers over the items.
Value Value::makeList(List items, Kind element) {
  Value v;
  v.v_ = std::make_shared<const ListData>(ListData{std::move(items), element});
  return v;
}

Value Value::makeMap(Map items, Kind element) {
  Value v;
  v.v_ = std::make_shared<const MapData>(MapData{std::move(items), element});
  return v;
}

Value Value::list(std::initializer_list<Value> items) { return makeList(List(items), Kind::Nil); }

Value Value::map(std::initializer_list<std::pair<const std::string, Value>> items) {
  return makeMap(Map(items.begin(), items.end()), Kind::Nil);
}

Value Value::record(std::string typeName, std::initializer_list<std::pair<std::string, Value>> fields) {
  return Value(Record{std::move(typeName), std::vector<std::pair<std::string, Value>>(fields)});
}

// std::get throws std::bad_variant_access when v_ holds another alternative, so each of these
// accessors needs kind() checked first.
const List& Value::asList() const { return std::get<std::shared_ptr<const ListData>>(v_)->items; }
const Map& Value::asMap() const { return std::get<std::shared_ptr<const MapData>>(v_)->items; }
const Record& Value::asRecord() const { return *std::get<std::shared_ptr<const Record>>(v_); }
const Function& Value::asFunction() const { return *std::get<std::shared_ptr<const Function>>(v_); }

// Only lists and maps keep a declared element kind; every other kind reports Kind::Nil, the same
// as a list built without one.
Kind Value::elementKind() const {
  if (kind() == Kind::List) return std::get<std::shared_ptr<const ListData>>(v_)->element;
  if (kind() == Kind::Map) return std::get<std::shared_ptr<const MapData>>(v_)->element;
  return Kind::Nil;
}

// Returns a pointer into the value's own storage, or nullptr for a missing name and for any kind
// other than Record and Map.
const Value* Value::find(std::string_view name) const {
  if (kind() == Kind::Record) return asRecord().find(name);
  if (kind() == Kind::Map) {
    const Map& m = asMap();
    auto it = m.find(name);
    return it == m.end() ? nullptr : &it->second;
  }
  return nullptr;
}

// Linear scan in declaration order; with duplicate field names the first one is found.
const Value* Record::find(std::string_view name) const {
  for (const auto& [fieldName, value] : fields) {
    if (fieldName == name) return &value;
  }
  return nullptr;
}

namespace {

// Go's names for the scalar kinds; every other kind, Kind::Nil included, is named as the empty
// interface.
const char* scalarTypeName(Kind kind) {
  switch (kind) {
    case Kind::Bool: return "bool";
    case Kind::Int: return "int";
    case Kind::Float: return "float64";
    case Kind::String: return "string";
    default: return "interface {}";
  }
}

// The element type of a list or map: the declared one, else the one all elements share.
template <class Range, class Get>
std::string elementTypeName(Kind declared, const Range& items, Get get) {
  // Example: [1, 2] with no declared kind gives "int"; [1, "a"] gives "interface {}", and so does
  // an empty list or one holding a nil element.
  if (declared != Kind::Nil) return scalarTypeName(declared);
  std::string common;
  bool first = true;
  for (const auto& item : items) {
    const Value& v = get(item);
    if (v.isNil()) return "interface {}";
    std::string name = v.typeName();
    if (first) {
      common = std::move(name);
      first = false;
    } else if (name != common) {
      return "interface {}";
    }
  }
  return first ? "interface {}" : common;
}

}  // namespace

// Element names come from typeName itself, so nesting is named recursively: [[1]] with no declared
// kinds gives "[][]int".
std::string Value::typeName() const {
  switch (kind()) {
    case Kind::Nil: return "<nil>";
    case Kind::Bool:
    case Kind::Int:
    case Kind::Float:
    case Kind::String: return scalarTypeName(kind());
    case Kind::List:
      return "[]" + elementTypeName(elementKind(), asList(), [](const Value& v) -> const Value& { return v; });
    case Kind::Map:
      return "map[string]" +
             elementTypeName(elementKind(), asMap(), [](const auto& kv) -> const Value& { return kv.second; });
    case Kind::Record: return asRecord().typeName.empty() ? "struct {}" : asRecord().typeName;
    case Kind::Function: return "func";
  }
  return "<nil>";
}

// Go template truth: nil, zero numbers and empty strings, lists and maps are false; records and
// functions are always true.
bool Value::truth() const {
  switch (kind()) {
    case Kind::Nil: return false;
    case Kind::Bool: return asBool();
    case Kind::Int: return asInt() != 0;
    case Kind::Float: return asFloat() != 0;
    case Kind::String: return !asString().empty();
    case Kind::List: return !asList().empty();
    case Kind::Map: return !asMap().empty();
    case Kind::Record:
    case Kind::Function: return true;
  }
  return false;
}

std::string Value::toString() const { return detail::formatValue(*this); }

// ---- Go's fmt, through base's engine ----

namespace {

// A nil operand is written as %!<verb>(<nil>) with no type; other values reach gofmt::badVerb with
// their type name and their %v text.
void badVerb(std::string& out, char32_t verb, const Value& value) {
  if (value.isNil()) {
    out += "%!";
    appendRune(out, verb);
    out += "(<nil>)";
    return;
  }
  gofmt::badVerb(out, verb, value.typeName(), detail::formatValue(value));
}

// `top` is true for a direct argument and false for an element of a list, map or record; it only
// matters for nil, where a top-level nil accepts just %v while a nested one prints "<nil>" under
// any verb.
void formatArg(std::string& out, const Value& value, char32_t verb, const gofmt::Flags& f, bool top) {
  if (verb == 'T') {
    gofmt::pad(out, value.typeName(), f);
    return;
  }
  // Composite kinds leave `printed` true, because each element reports its own bad verb during the
  // recursion.
  bool printed = true;
  switch (value.kind()) {
    case Kind::Nil:
      printed = verb == 'v' || !top;
      if (printed) gofmt::pad(out, "<nil>", f);
      break;
    case Kind::Bool: printed = gofmt::formatBool(out, value.asBool(), verb, f); break;
    case Kind::Int: {
      std::int64_t i = value.asInt();
      // The magnitude is computed in uint64 so that the most negative int64 negates without
      // overflow; -5 is passed as negative=true and 5.
      printed = gofmt::formatInteger(out, i < 0, i < 0 ? 0 - static_cast<std::uint64_t>(i) : i, verb, f);
      break;
    }
    case Kind::Float: printed = gofmt::formatFloat(out, value.asFloat(), verb, f); break;
    case Kind::String: printed = gofmt::formatString(out, value.asString(), verb, f); break;
    case Kind::List: {
      out += '[';
      bool first = true;
      for (const Value& item : value.asList()) {
        if (!first) out += ' ';
        first = false;
        formatArg(out, item, verb, f, false);
      }
      out += ']';
      break;
    }
    case Kind::Map: {
      out += "map[";
      bool first = true;
      for (const auto& [key, item] : value.asMap()) {
        if (!first) out += ' ';
        first = false;
        // Keys use the same verb as the elements; when formatString refuses that verb, a bad-verb
        // note is written for the key and the element still follows after the colon.
        if (!gofmt::formatString(out, key, verb, f)) badVerb(out, verb, Value(key));
        out += ':';
        formatArg(out, item, verb, f, false);
      }
      out += ']';
      break;
    }
    case Kind::Record: {
      out += '{';
      bool first = true;
      for (const auto& [name, item] : value.asRecord().fields) {
        if (!first) out += ' ';
        first = false;
        // Field names are written only under the + flag, as Go's %+v does.
        if (f.plusV) {
          out += name;
          out += ':';
        }
        formatArg(out, item, verb, f, false);
      }
      out += '}';
      break;
    }
    case Kind::Function:
      // Functions accept only %v and %p; any other verb ends in badVerb.
      printed = verb == 'v' || verb == 'p';
      if (printed) gofmt::pad(out, "<func>", f);
      break;
  }
  if (!printed) badVerb(out, verb, value);
}

// Template values as the engine's arguments.
class ValueArguments final : public gofmt::Arguments {
 public:
  explicit ValueArguments(std::span<const Value> args) : args_(args) {}
  std::size_t size() const override { return args_.size(); }
  // Only Kind::Int arguments yield an integer to the engine; every other kind gives nullopt.
  std::optional<std::int64_t> integer(std::size_t i) const override {
    if (args_[i].kind() != Kind::Int) return std::nullopt;
    return args_[i].asInt();
  }
  void format(std::string& out, std::size_t i, char32_t verb, const gofmt::Flags& f) const override {
    formatArg(out, args_[i], verb, f, true);
  }
  // Nil has no type=value pair, so it is described by "<nil>" alone.
  std::string describe(std::size_t i) const override {
    if (args_[i].isNil()) return "<nil>";
    return args_[i].typeName() + "=" + detail::formatValue(args_[i]);
  }

 private:
  std::span<const Value> args_;
};

}  // namespace

// Parsing `format` is left to gofmt::format, which reaches the values only through the
// ValueArguments wrapper.
std::string sprintf(std::string_view format, std::span<const Value> args) {
  return gofmt::format(format, ValueArguments(args));
}

namespace detail {

// Scalars are converted directly, with no padding and strings unquoted; composite kinds go through
// formatArg with %v, no flags and top=true, so record fields print without their names.
std::string formatValue(const Value& value) {
  switch (value.kind()) {
    case Kind::Nil: return "<nil>";
    case Kind::Bool: return value.asBool() ? "true" : "false";
    case Kind::Int: return std::to_string(value.asInt());
    case Kind::Float: return gofmt::floatText(value.asFloat());
    case Kind::String: return value.asString();
    default: {
      std::string out;
      formatArg(out, value, 'v', gofmt::Flags{}, true);
      return out;
    }
  }
}

// Example: 1, 2, "x", 3 gives "1 2x3": the only space falls between 1 and 2, because "x" is a
// string and 3 follows a string.
std::string sprint(std::span<const Value> args) {
  std::string out;
  bool prevString = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    bool isString = args[i].kind() == Kind::String;
    // Go adds a space between operands when neither is a string.
    if (i > 0 && !isString && !prevString) out += ' ';
    out += formatValue(args[i]);
    prevString = isString;
  }
  return out;
}

// Unlike sprint, a space separates every pair of operands and a newline always ends the result, so
// an empty span gives just "\n".
std::string sprintln(std::span<const Value> args) {
  std::string out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) out += ' ';
    out += formatValue(args[i]);
  }
  return out + "\n";
}

}  // namespace detail

// ---- escapers ----

namespace {

// HTML escaping of " ' & < > and NUL, and of + where html/template escapes text.
std::string escapeHtml(std::string_view s, bool plus) {
  std::string out;
  out.reserve(s.size());
  // Works byte by byte; multi-byte UTF-8 sequences pass through unchanged because none of their
  // bytes equal the ASCII characters matched here.
  for (char c : s) {
    switch (c) {
      case '\0': out += "\xEF\xBF\xBD"; break;
      case '"': out += "&#34;"; break;
      case '\'': out += "&#39;"; break;
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      // With `plus` false, + falls through to the default and is copied; for example "a+b<c"
      // becomes "a&#43;b&lt;c" through htmlTextEscape and "a+b&lt;c" through htmlEscape.
      case '+':
        if (plus) {
          out += "&#43;";
          break;
        }
        [[fallthrough]];
      default: out += c;
    }
  }
  return out;
}

}  // namespace

std::string htmlEscape(std::string_view s) { return escapeHtml(s, false); }

std::string detail::htmlTextEscape(std::string_view s) { return escapeHtml(s, true); }

}  // namespace velto::base::tmpl
