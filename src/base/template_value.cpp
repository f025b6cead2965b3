// Template values and their printing as Go's fmt prints them (Sprint, Sprintf), plus the escapers.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "base/template.hpp"
#include "base/template_tree.hpp"

namespace velto::base::tmpl {

using detail::appendRune;

// ---- Value ----

Value::Value(List items) : Value(makeList(std::move(items), Kind::Nil)) {}
Value::Value(Map items) : Value(makeMap(std::move(items), Kind::Nil)) {}
Value::Value(Record record) : v_(std::make_shared<const Record>(std::move(record))) {}
Value::Value(Function function) : v_(std::make_shared<const Function>(std::move(function))) {}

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

const List& Value::asList() const { return std::get<std::shared_ptr<const ListData>>(v_)->items; }
const Map& Value::asMap() const { return std::get<std::shared_ptr<const MapData>>(v_)->items; }
const Record& Value::asRecord() const { return *std::get<std::shared_ptr<const Record>>(v_); }
const Function& Value::asFunction() const { return *std::get<std::shared_ptr<const Function>>(v_); }

Kind Value::elementKind() const {
  if (kind() == Kind::List) return std::get<std::shared_ptr<const ListData>>(v_)->element;
  if (kind() == Kind::Map) return std::get<std::shared_ptr<const MapData>>(v_)->element;
  return Kind::Nil;
}

const Value* Value::find(std::string_view name) const {
  if (kind() == Kind::Record) return asRecord().find(name);
  if (kind() == Kind::Map) {
    const Map& m = asMap();
    auto it = m.find(name);
    return it == m.end() ? nullptr : &it->second;
  }
  return nullptr;
}

const Value* Record::find(std::string_view name) const {
  for (const auto& [fieldName, value] : fields) {
    if (fieldName == name) return &value;
  }
  return nullptr;
}

namespace {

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

// ---- Go's fmt ----

namespace {

// Decimal digits of a float: value = 0.digits × 10^dp; digits carry no trailing zeros.
struct Decimal {
  bool neg = false;
  std::string digits;
  int dp = 0;
};

// Reads the digits of std::to_chars's scientific output ("-1.2345e+06").
Decimal decimalFromScientific(std::string_view s) {
  Decimal d;
  size_t i = 0;
  if (i < s.size() && s[i] == '-') {
    d.neg = true;
    ++i;
  }
  int exp = 0;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c >= '0' && c <= '9') {
      d.digits += c;
    } else if (c == 'e') {
      std::from_chars(s.data() + i + (s[i + 1] == '+' ? 2 : 1), s.data() + s.size(), exp);
      break;
    }
  }
  while (d.digits.size() > 1 && d.digits.back() == '0') d.digits.pop_back();
  if (d.digits == "0") {
    d.digits.clear();
    d.dp = 0;
  } else {
    d.dp = exp + 1;
  }
  return d;
}

// Shortest digits that read back as the same double.
Decimal shortestDecimal(double v) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  return decimalFromScientific(std::string_view(buf, res.ptr - buf));
}

// Digits rounded to `significant` digits.
Decimal roundedDecimal(double v, int significant) {
  std::string buf(static_cast<size_t>(std::max(significant, 1)) + 32, '\0');
  auto res = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::scientific,
                           std::max(significant - 1, 0));
  return decimalFromScientific(std::string_view(buf.data(), res.ptr - buf.data()));
}

std::string formatE(const Decimal& d, int prec, char e) {
  std::string out = d.neg ? "-" : "";
  out += d.digits.empty() ? '0' : d.digits[0];
  if (prec > 0) {
    out += '.';
    for (int i = 1; i <= prec; ++i) out += i < static_cast<int>(d.digits.size()) ? d.digits[i] : '0';
  }
  out += e;
  int exp = d.digits.empty() ? 0 : d.dp - 1;
  out += exp < 0 ? '-' : '+';
  if (exp < 0) exp = -exp;
  if (exp < 10) out += '0';
  out += std::to_string(exp);
  return out;
}

std::string formatF(const Decimal& d, int prec) {
  std::string out = d.neg ? "-" : "";
  int nd = static_cast<int>(d.digits.size());
  if (d.dp > 0) {
    for (int i = 0; i < d.dp; ++i) out += i < nd ? d.digits[i] : '0';
  } else {
    out += '0';
  }
  if (prec > 0) {
    out += '.';
    for (int i = 1; i <= prec; ++i) {
      int j = d.dp + i - 1;
      out += (j >= 0 && j < nd) ? d.digits[j] : '0';
    }
  }
  return out;
}

// strconv.FormatFloat(v, fmt, prec, 64) for the formats e, E, f, g, G; prec -1 is the shortest form.
std::string formatFloat(double v, char fmt, int prec) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  bool shortest = prec < 0;
  switch (fmt) {
    case 'e':
    case 'E': {
      Decimal d = shortest ? shortestDecimal(v) : roundedDecimal(v, prec + 1);
      if (shortest) prec = std::max(static_cast<int>(d.digits.size()) - 1, 0);
      return formatE(d, prec, fmt);
    }
    case 'f': {
      if (shortest) {
        Decimal d = shortestDecimal(v);
        return formatF(d, std::max(static_cast<int>(d.digits.size()) - d.dp, 0));
      }
      std::string buf(static_cast<size_t>(prec) + 400, '\0');
      auto res = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed, prec);
      buf.resize(res.ptr - buf.data());
      return buf;
    }
    default: {  // g, G
      if (prec == 0) prec = 1;
      Decimal d = shortest ? shortestDecimal(v) : roundedDecimal(v, prec);
      int nd = static_cast<int>(d.digits.size());
      int eprec = prec;
      if (shortest) {
        eprec = 6;
      } else if (eprec > nd && nd >= d.dp) {
        eprec = nd;
      }
      int exp = d.dp - 1;
      if (!d.digits.empty() && (exp < -4 || exp >= eprec)) {
        int p = shortest ? nd : std::min(prec, nd);
        return formatE(d, std::max(p - 1, 0), fmt == 'G' ? 'E' : 'e');
      }
      int p = shortest ? nd : std::min(prec, nd);
      return formatF(d, std::max(p - d.dp, 0));
    }
  }
}

size_t runeCount(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// Decodes one UTF-8 sequence at s[i]; an invalid one reads as U+FFFD of length 1.
std::uint32_t decodeRune(std::string_view s, size_t i, size_t& len) {
  auto c = static_cast<unsigned char>(s[i]);
  len = 1;
  if (c < 0x80) return c;
  size_t n = (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
  if (n == 0 || i + n > s.size()) return 0xFFFD;
  std::uint32_t r = c & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) {
    auto cc = static_cast<unsigned char>(s[i + k]);
    if ((cc & 0xC0) != 0x80) return 0xFFFD;
    r = (r << 6) | (cc & 0x3F);
  }
  static constexpr std::uint32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
  if (r < minimum[n] || r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) return 0xFFFD;
  len = n;
  return r;
}

// Runes that Go's unicode.IsPrint rejects among those templates meet: controls, format characters and
// separators other than the plain space.
bool isPrintRune(std::uint32_t r) {
  if (r < 0x20 || r == 0x7F || (r >= 0x80 && r < 0xA0) || r == 0xAD) return false;
  if ((r >= 0x200B && r <= 0x200F) || (r >= 0x2028 && r <= 0x202E) || (r >= 0x2060 && r <= 0x2064)) return false;
  if (r == 0xFEFF || r == 0x3000 || r == 0x1680 || (r >= 0x2000 && r <= 0x200A) || r == 0x205F) return false;
  return r <= 0x10FFFF;
}

// One rune as strconv writes it inside a literal delimited by `quote`: the backslash escapes, printable runes as
// they are, the others as \x, \u or \U.
void appendQuotedRune(std::string& out, std::uint32_t r, char quote) {
  switch (r) {
    case '\a': out += "\\a"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\v': out += "\\v"; return;
    case '\\': out += "\\\\"; return;
  }
  if (r == static_cast<unsigned char>(quote)) {
    out += '\\';
    out += quote;
  } else if (isPrintRune(r)) {
    appendRune(out, r);
  } else if (r < 0x80) {
    out += fmt::format("\\x{:02x}", r);
  } else if (r < 0x10000) {
    out += fmt::format("\\u{:04x}", r);
  } else {
    out += fmt::format("\\U{:08x}", r);
  }
}

// strconv.QuoteRune.
std::string quoteRune(std::int64_t value) {
  std::uint32_t r = (value < 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
                        ? 0xFFFD
                        : static_cast<std::uint32_t>(value);
  std::string out = "'";
  appendQuotedRune(out, r, '\'');
  return out + "'";
}

// strconv.Quote: a double-quoted Go string literal; printable runes stay as they are.
std::string quoteString(std::string_view s) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    size_t len = 0;
    std::uint32_t r = decodeRune(s, i, len);
    auto byte = static_cast<unsigned char>(s[i]);
    if (len == 1 && byte >= 0x80) {
      out += fmt::format("\\x{:02x}", byte);
      ++i;
      continue;
    }
    appendQuotedRune(out, r, '"');
    i += len;
  }
  return out + "\"";
}

// The flags, width and precision of one verb.
struct FormatFlags {
  bool minus = false, plus = false, sharp = false, space = false, zero = false;
  bool plusV = false;  // %+v: field names in records; the plus flag itself is cleared
  bool hasWidth = false, hasPrec = false;
  int width = 0, prec = 0;
};

void pad(std::string& out, std::string_view s, const FormatFlags& f, bool zeroAllowed = false) {
  size_t n = runeCount(s);
  if (!f.hasWidth || static_cast<size_t>(f.width) <= n) {
    out += s;
    return;
  }
  size_t fill = f.width - n;
  if (f.minus) {
    out += s;
    out.append(fill, ' ');
  } else {
    out.append(fill, (f.zero && zeroAllowed) ? '0' : ' ');
    out += s;
  }
}

void formatInteger(std::string& out, std::int64_t value, int base, char verb, const FormatFlags& f) {
  bool neg = value < 0;
  std::uint64_t u = neg ? (0 - static_cast<std::uint64_t>(value)) : static_cast<std::uint64_t>(value);
  const char* digitsSet = verb == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string digits;
  if (u == 0) digits = "0";
  while (u > 0) {
    digits.insert(digits.begin(), digitsSet[u % base]);
    u /= base;
  }
  if (f.hasPrec) {
    if (f.prec == 0 && value == 0) digits.clear();
    if (static_cast<int>(digits.size()) < f.prec) digits.insert(0, f.prec - digits.size(), '0');
  }
  std::string prefix;
  if (verb == 'O') {
    prefix = "0o";
  } else if (f.sharp) {
    if (base == 16) prefix = verb == 'X' ? "0X" : "0x";
    if (base == 2) prefix = "0b";
    if (base == 8 && (digits.empty() || digits[0] != '0')) prefix = "0";
  }
  std::string sign = neg ? "-" : f.plus ? "+" : f.space ? " " : "";
  if (!f.hasPrec && f.zero && f.hasWidth && !f.minus) {
    int room = f.width - static_cast<int>(sign.size() + prefix.size());
    if (static_cast<int>(digits.size()) < room) digits.insert(0, room - digits.size(), '0');
  }
  pad(out, sign + prefix + digits, f);
}

void formatFloatVerb(std::string& out, double v, char verb, const FormatFlags& f) {
  char fmtChar = verb == 'v' ? 'g' : verb == 'F' ? 'f' : verb;
  int prec = f.hasPrec ? f.prec : (fmtChar == 'e' || fmtChar == 'E' || fmtChar == 'f') ? 6 : -1;
  std::string s = formatFloat(v, fmtChar, prec);
  if (std::isinf(v) || std::isnan(v)) {
    if (std::isnan(v))
      s = f.plus ? "+NaN" : f.space ? " NaN" : "NaN";
    else if (v > 0)
      s = f.plus ? "+Inf" : f.space ? " Inf" : "Inf";
    FormatFlags spaced = f;
    spaced.zero = false;
    pad(out, s, spaced);
    return;
  }
  if (s[0] != '-') {
    if (f.plus)
      s.insert(0, "+");
    else if (f.space)
      s.insert(0, " ");
  }
  if (f.zero && f.hasWidth && !f.minus && static_cast<int>(s.size()) < f.width) {
    size_t at = (s[0] == '-' || s[0] == '+' || s[0] == ' ') ? 1 : 0;
    s.insert(at, f.width - s.size(), '0');
  }
  pad(out, s, f);
}

void badVerb(std::string& out, std::uint32_t verb, const Value& value) {
  out += "%!";
  appendRune(out, verb);
  out += '(';
  if (value.isNil()) {
    out += "<nil>";
  } else {
    out += value.typeName();
    out += '=';
    out += detail::formatValue(value);
  }
  out += ')';
}

void formatArg(std::string& out, const Value& value, std::uint32_t verb, const FormatFlags& f, bool top);

void formatString(std::string& out, const std::string& s, std::uint32_t verb, const FormatFlags& f,
                  const Value& value) {
  switch (verb) {
    case 'v':
    case 's': {
      if (f.hasPrec && runeCount(s) > static_cast<size_t>(f.prec)) {
        size_t i = 0;
        for (int n = 0; i < s.size() && n < f.prec; ++n) {
          size_t len = 0;
          decodeRune(s, i, len);
          i += len;
        }
        pad(out, std::string_view(s).substr(0, i), f, true);
      } else {
        pad(out, s, f, true);
      }
      return;
    }
    case 'q': {
      bool backquote = f.sharp && s.find('`') == std::string::npos;
      for (unsigned char c : s) {
        if ((c < 0x20 && c != '\t') || c == 0x7F) backquote = false;
      }
      pad(out, backquote ? "`" + s + "`" : quoteString(s), f);
      return;
    }
    case 'x':
    case 'X': {
      std::string hex = f.sharp ? (verb == 'X' ? "0X" : "0x") : "";
      const char* set = verb == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
      for (unsigned char c : s) {
        hex += set[c >> 4];
        hex += set[c & 0xF];
      }
      pad(out, hex, f);
      return;
    }
    default: badVerb(out, verb, value);
  }
}

void formatArg(std::string& out, const Value& value, std::uint32_t verb, const FormatFlags& f, bool top) {
  if (verb == 'T') {
    pad(out, value.typeName(), f);
    return;
  }
  switch (value.kind()) {
    case Kind::Nil:
      if (verb == 'v' || !top)
        pad(out, "<nil>", f);
      else
        badVerb(out, verb, value);
      return;
    case Kind::Bool:
      if (verb == 't' || verb == 'v')
        pad(out, value.asBool() ? "true" : "false", f);
      else
        badVerb(out, verb, value);
      return;
    case Kind::Int: {
      std::int64_t i = value.asInt();
      switch (verb) {
        case 'v':
        case 'd': formatInteger(out, i, 10, 'd', f); return;
        case 'b': formatInteger(out, i, 2, 'b', f); return;
        case 'o':
        case 'O': formatInteger(out, i, 8, static_cast<char>(verb), f); return;
        case 'x':
        case 'X': formatInteger(out, i, 16, static_cast<char>(verb), f); return;
        case 'c': {
          std::string s;
          appendRune(s, (i < 0 || i > 0x10FFFF) ? 0xFFFD : static_cast<std::uint32_t>(i));
          pad(out, s, f);
          return;
        }
        case 'q': pad(out, quoteRune(i), f); return;
        case 'U': {
          std::string s = fmt::format("U+{:04X}", static_cast<std::uint64_t>(i));
          if (f.sharp && i >= 0 && i <= 0x10FFFF && isPrintRune(static_cast<std::uint32_t>(i))) {
            s += " '";
            appendRune(s, static_cast<std::uint32_t>(i));
            s += "'";
          }
          pad(out, s, f);
          return;
        }
        default: badVerb(out, verb, value); return;
      }
    }
    case Kind::Float:
      switch (verb) {
        case 'v':
        case 'e':
        case 'E':
        case 'f':
        case 'F':
        case 'g':
        case 'G': formatFloatVerb(out, value.asFloat(), static_cast<char>(verb), f); return;
        default: badVerb(out, verb, value); return;
      }
    case Kind::String: formatString(out, value.asString(), verb, f, value); return;
    case Kind::List: {
      out += '[';
      bool first = true;
      for (const Value& item : value.asList()) {
        if (!first) out += ' ';
        first = false;
        formatArg(out, item, verb, f, false);
      }
      out += ']';
      return;
    }
    case Kind::Map: {
      out += "map[";
      bool first = true;
      for (const auto& [key, item] : value.asMap()) {
        if (!first) out += ' ';
        first = false;
        formatString(out, key, verb, f, Value(key));
        out += ':';
        formatArg(out, item, verb, f, false);
      }
      out += ']';
      return;
    }
    case Kind::Record: {
      out += '{';
      bool first = true;
      for (const auto& [name, item] : value.asRecord().fields) {
        if (!first) out += ' ';
        first = false;
        if (f.plusV) {
          out += name;
          out += ':';
        }
        formatArg(out, item, verb, f, false);
      }
      out += '}';
      return;
    }
    case Kind::Function:
      if (verb == 'v' || verb == 'p')
        pad(out, "<func>", f);
      else
        badVerb(out, verb, value);
      return;
  }
}

// Parses a decimal number at format[i]; Go refuses widths and precisions above 1e6.
bool parseNumber(std::string_view format, size_t& i, int& n, bool& present) {
  n = 0;
  present = false;
  while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
    if (n > 1000000) return false;
    n = n * 10 + (format[i] - '0');
    present = true;
    ++i;
  }
  return n <= 1000000;
}

}  // namespace

std::string sprintf(std::string_view format, std::span<const Value> args) {
  std::string out;
  size_t argNum = 0;
  size_t end = format.size();
  for (size_t i = 0; i < end;) {
    size_t lasti = i;
    while (i < end && format[i] != '%') ++i;
    if (i > lasti) out.append(format.substr(lasti, i - lasti));
    if (i >= end) break;
    ++i;  // skip %
    FormatFlags f;
    for (; i < end; ++i) {
      char c = format[i];
      if (c == '#')
        f.sharp = true;
      else if (c == '0')
        f.zero = !f.minus;
      else if (c == '+')
        f.plus = true;
      else if (c == '-') {
        f.minus = true;
        f.zero = false;
      } else if (c == ' ')
        f.space = true;
      else
        break;
    }
    // Width: digits or '*' taking an int argument.
    if (i < end && format[i] == '*') {
      ++i;
      if (argNum < args.size() && args[argNum].kind() == Kind::Int && std::llabs(args[argNum].asInt()) <= 1000000) {
        f.width = static_cast<int>(args[argNum].asInt());
        f.hasWidth = true;
        if (f.width < 0) {
          f.minus = true;
          f.zero = false;
          f.width = -f.width;
        }
      } else {
        out += "%!(BADWIDTH)";
      }
      ++argNum;
    } else if (!parseNumber(format, i, f.width, f.hasWidth)) {
      out += "%!(NOVERB)";
      break;
    }
    if (i < end && format[i] == '.') {
      ++i;
      if (i < end && format[i] == '*') {
        ++i;
        if (argNum < args.size() && args[argNum].kind() == Kind::Int && std::llabs(args[argNum].asInt()) <= 1000000) {
          f.prec = static_cast<int>(args[argNum].asInt());
          f.hasPrec = f.prec >= 0;
          if (f.prec < 0) f.prec = 0;
        } else {
          out += "%!(BADPREC)";
        }
        ++argNum;
      } else {
        bool digits = false;
        if (!parseNumber(format, i, f.prec, digits)) {
          out += "%!(NOVERB)";
          break;
        }
        f.hasPrec = true;
      }
    }
    if (i >= end) {
      out += "%!(NOVERB)";
      break;
    }
    size_t len = 0;
    std::uint32_t verb = decodeRune(format, i, len);
    i += len;
    if (verb == '%') {
      out += '%';
      continue;
    }
    if (verb == 'v' && f.plus) {
      f.plus = false;
      f.plusV = true;
    }
    if (argNum >= args.size()) {
      out += "%!";
      appendRune(out, verb);
      out += "(MISSING)";
      continue;
    }
    formatArg(out, args[argNum++], verb, f, true);
  }
  if (argNum < args.size()) {
    out += "%!(EXTRA ";
    for (size_t k = argNum; k < args.size(); ++k) {
      if (k > argNum) out += ", ";
      if (args[k].isNil()) {
        out += "<nil>";
      } else {
        out += args[k].typeName();
        out += '=';
        out += detail::formatValue(args[k]);
      }
    }
    out += ')';
  }
  return out;
}

namespace detail {

void appendRune(std::string& out, std::uint32_t r) {
  if (r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) r = 0xFFFD;
  if (r < 0x80) {
    out += static_cast<char>(r);
  } else if (r < 0x800) {
    out += static_cast<char>(0xC0 | (r >> 6));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    out += static_cast<char>(0xE0 | (r >> 12));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (r >> 18));
    out += static_cast<char>(0x80 | ((r >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  }
}

std::string formatValue(const Value& value) {
  switch (value.kind()) {
    case Kind::Nil: return "<nil>";
    case Kind::Bool: return value.asBool() ? "true" : "false";
    case Kind::Int: return std::to_string(value.asInt());
    case Kind::Float: return formatFloat(value.asFloat(), 'g', -1);
    case Kind::String: return value.asString();
    default: {
      std::string out;
      formatArg(out, value, 'v', FormatFlags{}, true);
      return out;
    }
  }
}

std::string sprint(std::span<const Value> args) {
  std::string out;
  bool prevString = false;
  for (size_t i = 0; i < args.size(); ++i) {
    bool isString = args[i].kind() == Kind::String;
    // Go adds a space between operands when neither is a string.
    if (i > 0 && !isString && !prevString) out += ' ';
    out += formatValue(args[i]);
    prevString = isString;
  }
  return out;
}

std::string sprintln(std::span<const Value> args) {
  std::string out;
  for (size_t i = 0; i < args.size(); ++i) {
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
  for (char c : s) {
    switch (c) {
      case '\0': out += "\xEF\xBF\xBD"; break;
      case '"': out += "&#34;"; break;
      case '\'': out += "&#39;"; break;
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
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

std::string jsEscape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '\\': out += "\\\\"; break;
        case '\'': out += "\\'"; break;
        case '"': out += "\\\""; break;
        case '<': out += "\\u003C"; break;
        case '>': out += "\\u003E"; break;
        case '&': out += "\\u0026"; break;
        case '=': out += "\\u003D"; break;
        default:
          if (c < ' ')
            out += fmt::format("\\u00{:02X}", c);
          else
            out += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    size_t len = 0;
    std::uint32_t r = decodeRune(s, i, len);
    if (r != 0xFFFD && !isPrintRune(r))
      out += fmt::format("\\u{:04X}", r);
    else
      out.append(s.substr(i, len));
    i += len;
  }
  return out;
}

std::string urlQueryEscape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

}  // namespace velto::base::tmpl
