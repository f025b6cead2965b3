// The old text form of property lists (OpenStep), with GNUstep's typed values.
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>

#include "base/apple/plist.hpp"
#include "base/text.hpp"

namespace velto::base::apple {

namespace {

// Deepest nesting parseValue accepts. Each array or dictionary level adds one, so no document can
// drive the recursion past this bound.
constexpr std::size_t kMaxDepth = 512;

// Characters that may form a bare string or key. A run of them is read whole, so an unquoted value
// such as 1.5 or a/b stays a string.
bool isUnquotedChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("_$+/:.-").find(c) != std::string_view::npos;
}

// Value of one hexadecimal digit, or -1 for any other character; callers test for a negative
// result.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Days from 1970-01-01 to a civil date (proleptic Gregorian).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Counts years from March, so February and its leap day end the year; a 400-year era holds
  // 146097 days. For 2001-01-01, y becomes 2000, era 5, yoe 0, doy 306 and doe 306, and 5 * 146097
  // + 306 - 719468 gives 11323 days, which times 86400 is kUnixTo2001.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Seconds from 1970 to 2001-01-01.
constexpr std::int64_t kUnixTo2001 = 978307200;

// Recursive-descent reader over a view of the text, which must outlive the parser. pos_ is its
// only moving state: each parse method starts just after its opening delimiter and leaves pos_
// just past its closing one.
class TextParser {
 public:
  explicit TextParser(std::string_view text) : text_(text) {}

  // Skips a UTF-8 byte order mark, reads one value and then allows only white space or comments.
  // When that value is a string followed by "=", as in a = 1; b = 2;, pos_ returns to start and
  // the whole text is read again as the members of a dictionary without braces.
  Result<PlistValue> document() {
    if (text_.starts_with("\xEF\xBB\xBF")) pos_ = 3;
    if (auto s = skipSpace(); !s) return fail(s.error());
    // Text holding only white space and comments is an error, not an empty value.
    if (atEnd()) return error("empty document");
    const std::size_t start = pos_;
    auto value = parseValue(0);
    if (!value) return value;
    if (auto s = skipSpace(); !s) return fail(s.error());
    if (atEnd()) return value;
    // "key = value;" entries without braces: the strings-file layout.
    if (value->kind() == PlistKind::String && peek() == '=') {
      pos_ = start;
      return parseMembers(0, /*braced=*/false);
    }
    return error("unexpected text after the end of the document");
  }

 private:
  bool atEnd() const { return pos_ >= text_.size(); }
  // Callers check atEnd first; there is no bounds check here.
  char peek() const { return text_[pos_]; }

  // 1-based line of a position, found by counting the newlines before it. The scan is linear, a
  // cost that only the error paths pay.
  int lineAt(std::size_t pos) const {
    int line = 1;
    for (std::size_t i = 0; i < pos && i < text_.size(); ++i)
      if (text_[i] == '\n') ++line;
    return line;
  }
  std::unexpected<Error> error(std::string_view what) const { return errorAt(pos_, what); }
  // Every error carries the line of the position it names, so an unterminated construct is
  // reported at its opening.
  std::unexpected<Error> errorAt(std::size_t pos, std::string_view what) const {
    return fail(sprintf("plist: line %d: %s", lineAt(pos), what));
  }

  // Skips white space and comments; an unterminated block comment is an error.
  Status skipSpace() {
    while (!atEnd()) {
      const char c = peek();
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v') {
        ++pos_;
      } else if (text_.substr(pos_).starts_with("//")) {
        const std::size_t end = text_.find('\n', pos_);
        // A line comment runs through its newline, or to the end of the text when none follows.
        pos_ = end == std::string_view::npos ? text_.size() : end + 1;
      } else if (text_.substr(pos_).starts_with("/*")) {
        const std::size_t end = text_.find("*/", pos_ + 2);
        if (end == std::string_view::npos) return errorAt(pos_, "unterminated comment");
        pos_ = end + 2;
      } else {
        break;
      }
    }
    return {};
  }

  // Picks the value kind from its first character. Quoted and bare text both give strings; only
  // the typed form <*...> yields integers, reals, booleans and dates.
  Result<PlistValue> parseValue(std::size_t depth) {
    if (depth > kMaxDepth) return error("nesting too deep");
    if (atEnd()) return error("unexpected end of document, expected a value");
    const char c = peek();
    if (c == '{') {
      ++pos_;
      return parseMembers(depth, /*braced=*/true);
    }
    if (c == '(') {
      ++pos_;
      return parseArray(depth);
    }
    // "<" opens data unless "*" follows it, which opens a typed value.
    if (c == '<') {
      ++pos_;
      if (!atEnd() && peek() == '*') {
        ++pos_;
        return parseTyped();
      }
      return parseData();
    }
    if (c == '"' || c == '\'') {
      ++pos_;
      auto s = parseQuoted(c);
      if (!s) return fail(s.error());
      return PlistValue(std::move(*s));
    }
    if (isUnquotedChar(c)) return PlistValue(parseUnquoted());
    return error(sprintf("unexpected character %q", std::string(1, c)));
  }

  std::string parseUnquoted() {
    const std::size_t start = pos_;
    while (!atEnd() && isUnquotedChar(peek())) ++pos_;
    return std::string(text_.substr(start, pos_ - start));
  }

  // Keys are strings only, quoted or bare; a brace or parenthesis here is an error.
  Result<std::string> parseKey() {
    if (atEnd()) return error("unexpected end of document, expected a key");
    const char c = peek();
    if (c == '"' || c == '\'') {
      ++pos_;
      return parseQuoted(c);
    }
    if (isUnquotedChar(c)) return parseUnquoted();
    return error(sprintf("unexpected character %q, expected a key", std::string(1, c)));
  }

  // The members of a dictionary, after its "{" (or from the start of a document without braces).
  Result<PlistValue> parseMembers(std::size_t depth, bool braced) {
    // Position just after the brace, which the error for a dictionary that never closes points at.
    const std::size_t open = pos_;
    PlistValue dict{PlistValue::Dictionary()};
    while (true) {
      if (auto s = skipSpace(); !s) return fail(s.error());
      // Without braces, the end of the text ends the dictionary; with braces, it is an error.
      if (atEnd()) {
        if (braced) return errorAt(open, "unterminated dictionary");
        return dict;
      }
      if (braced && peek() == '}') {
        ++pos_;
        return dict;
      }
      auto key = parseKey();
      if (!key) return fail(key.error());
      if (auto s = skipSpace(); !s) return fail(s.error());
      if (atEnd() || peek() != '=') return error(sprintf("expected \"=\" after the key %q", *key));
      ++pos_;
      if (auto s = skipSpace(); !s) return fail(s.error());
      auto value = parseValue(depth + 1);
      if (!value) return value;
      if (auto s = skipSpace(); !s) return fail(s.error());
      // Every entry, the last one included, must end with ";".
      if (atEnd() || peek() != ';') return error(sprintf("expected \";\" after the value of %q", *key));
      ++pos_;
      dict.set(std::move(*key), std::move(*value));
    }
  }

  // The items of an array, after its "(": values separated by commas, a trailing comma allowed.
  Result<PlistValue> parseArray(std::size_t depth) {
    const std::size_t open = pos_;
    PlistValue::Array items;
    while (true) {
      if (auto s = skipSpace(); !s) return fail(s.error());
      if (atEnd()) return errorAt(open, "unterminated array");
      if (peek() == ')') {
        ++pos_;
        return PlistValue(std::move(items));
      }
      // An empty slot such as (,) reaches parseValue at a comma and fails there. Only a comma
      // directly before ")" is allowed.
      auto item = parseValue(depth + 1);
      if (!item) return item;
      items.push_back(std::move(*item));
      if (auto s = skipSpace(); !s) return fail(s.error());
      if (atEnd()) return errorAt(open, "unterminated array");
      if (peek() == ',') {
        ++pos_;
      } else if (peek() != ')') {
        return error("expected \",\" or \")\" in an array");
      }
    }
  }

  // Hexadecimal bytes after "<", white space allowed between digits, up to ">".
  Result<PlistValue> parseData() {
    const std::size_t open = pos_;
    std::string bytes;
    // The first digit of a pair that is waiting for its second, or -1. Both <0a 1B> and <0 a1b>
    // give the bytes 0x0A and 0x1B.
    int high = -1;
    while (true) {
      if (atEnd()) return errorAt(open, "unterminated data");
      const char c = text_[pos_++];
      if (c == '>') break;
      // Only space, tab, CR and LF are skipped between digits; a form feed is an invalid character
      // here.
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
      const int v = hexValue(c);
      if (v < 0) return errorAt(pos_ - 1, sprintf("invalid character %q in data", std::string(1, c)));
      if (high < 0) {
        high = v;
      } else {
        bytes += static_cast<char>(high * 16 + v);
        high = -1;
      }
    }
    // A digit still pending at ">" means the count of digits was odd.
    if (high >= 0) return errorAt(open, "data with an odd number of hexadecimal digits");
    return PlistValue(PlistData{std::move(bytes)});
  }

  // GNUstep's typed values after "<*": I integer, R real, B boolean (Y or N), D date, up to ">".
  Result<PlistValue> parseTyped() {
    const std::size_t open = pos_;
    // The body runs to the first ">" after "<*", so no typed value can contain ">". For <*I42>,
    // type is 'I' and body is "42".
    const std::size_t close = text_.find('>', pos_);
    if (atEnd() || close == std::string_view::npos) return errorAt(open, "unterminated typed value");
    const char type = peek();
    const std::string body(text_.substr(pos_ + 1, close - pos_ - 1));
    // pos_ moves past ">" before the body is checked, and every failure below is reported at the
    // opening.
    pos_ = close + 1;
    switch (type) {
      case 'I': {
        if (auto i = parseInteger(body)) return PlistValue(*i);
        break;
      }
      case 'R': {
        if (auto d = parseReal(body)) return PlistValue(*d);
        break;
      }
      case 'B': {
        // Only the single letters Y and N are booleans; YES or y fail.
        if (body == "Y") return PlistValue(true);
        if (body == "N") return PlistValue(false);
        break;
      }
      case 'D': {
        if (auto d = parseDate(body)) return PlistValue(*d);
        break;
      }
      default: return errorAt(open, sprintf("unknown typed value <*%s>", std::string(1, type)));
    }
    return errorAt(open, sprintf("invalid typed value <*%s%s>", std::string(1, type), body));
  }

  static std::optional<std::int64_t> parseInteger(const std::string& s) {
    // The first-character check rejects leading white space, which strtoll would otherwise skip.
    if (s.empty() || !(std::isdigit(static_cast<unsigned char>(s.front())) || s.front() == '-' || s.front() == '+'))
      return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(s.c_str(), &end, 10);
    // errno flags values outside the range of long long, and the end check rejects trailing text
    // such as 12x.
    if (errno != 0 || end != s.c_str() + s.size() || !(std::isdigit(static_cast<unsigned char>(s.back()))))
      return std::nullopt;
    return static_cast<std::int64_t>(v);
  }

  static std::optional<double> parseReal(const std::string& s) {
    // strtod would skip leading white space, so it is rejected first. The end check rejects
    // trailing text, and isfinite rejects inf, nan and values too large for a double.
    if (s.empty() || std::isspace(static_cast<unsigned char>(s.front()))) return std::nullopt;
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    if (end != s.c_str() + s.size() || !std::isfinite(v)) return std::nullopt;
    return v;
  }

  // "YYYY-MM-DD HH:MM:SS +HHMM".
  static std::optional<PlistDate> parseDate(const std::string& s) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0, zone = 0;
    char sign = 0;
    int used = 0;
    // %n stores the count of characters consumed without counting as a field, so exactly 8 fields
    // are needed and used must cover the whole string. A space in the format matches any run of
    // white space, including none.
    if (std::sscanf(s.c_str(), "%4d-%2d-%2d %2d:%2d:%2d %c%4d%n", &y, &mo, &d, &h, &mi, &sec, &sign, &zone, &used) !=
            8 ||
        static_cast<std::size_t>(used) != s.size() || (sign != '+' && sign != '-'))
      return std::nullopt;
    // Bounds each field on its own; the zone's last two digits, its minutes, may be at most 59.
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || sec > 60 || zone % 100 > 59) return std::nullopt;
    // The zone is read as one number HHMM, so +0130 gives 1 * 3600 + 30 * 60 = 5400 seconds.
    // Subtracting it turns local time into UTC: 2001-01-01 01:00:00 +0100 gives 978307200, which
    // is 0 seconds since 2001.
    const std::int64_t offset = (zone / 100 * 3600 + zone % 100 * 60) * (sign == '-' ? -1 : 1);
    const std::int64_t unix = daysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * 86400 + h * 3600 +
                              mi * 60 + sec - offset;
    return PlistDate{static_cast<double>(unix - kUnixTo2001)};
  }

  // A quoted string after its opening quote, with the escapes \a \b \f \n \r \t \v, \ooo (octal) and \Uxxxx
  // (UTF-16); a backslash before any other character keeps that character.
  Result<std::string> parseQuoted(char quote) {
    // Points at the opening quote itself, so that an unterminated string is reported where it
    // began.
    const std::size_t open = pos_ - 1;
    std::string out;
    std::uint32_t pendingHigh = 0;  // a high surrogate waiting for its low half, or 0
    // Replaces a high surrogate that no low half followed with U+FFFD. It runs before any other
    // character is added and again at the closing quote.
    auto flushHigh = [&] {
      if (pendingHigh != 0) appendUtf8(out, 0xFFFD);
      pendingHigh = 0;
    };
    while (true) {
      if (atEnd()) return errorAt(open, "unterminated string");
      const char c = text_[pos_++];
      // Only the kind of quote that opened the string closes it; the other kind is kept as it is.
      if (c == quote) break;
      if (c != '\\') {
        flushHigh();
        out += c;
        continue;
      }
      if (atEnd()) return errorAt(open, "unterminated string");
      const char e = text_[pos_++];
      // \U takes one to four hexadecimal digits. A high and a low surrogate combine: \UD83D\UDE00
      // gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
      if (e == 'U') {
        std::uint32_t unit = 0;
        int digits = 0;
        while (digits < 4 && !atEnd() && hexValue(peek()) >= 0) {
          unit = unit * 16 + static_cast<std::uint32_t>(hexValue(peek()));
          ++pos_;
          ++digits;
        }
        if (digits == 0) return errorAt(pos_, "\\U without hexadecimal digits");
        if (unit >= 0xD800 && unit <= 0xDBFF) {
          flushHigh();
          pendingHigh = unit;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
          if (pendingHigh != 0) {
            appendUtf8(out, 0x10000 + ((pendingHigh - 0xD800) << 10) + (unit - 0xDC00));
            pendingHigh = 0;
          } else {
            // A low half with no high half before it becomes U+FFFD.
            appendUtf8(out, 0xFFFD);
          }
        } else {
          flushHigh();
          appendUtf8(out, unit);
        }
        continue;
      }
      flushHigh();
      // Up to three octal digits, taken as a code point and written as UTF-8. \101 gives "A", and
      // \351 gives the two bytes of U+00E9, not the single byte 0xE9.
      if (e >= '0' && e <= '7') {
        std::uint32_t v = static_cast<std::uint32_t>(e - '0');
        for (int i = 0; i < 2 && !atEnd() && peek() >= '0' && peek() <= '7'; ++i)
          v = v * 8 + static_cast<std::uint32_t>(text_[pos_++] - '0');
        appendUtf8(out, v);
        continue;
      }
      switch (e) {
        case 'a': out += '\a'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'v': out += '\v'; break;
        default: out += e; break;
      }
    }
    flushHigh();
    return out;
  }

  // The input, viewed but not owned.
  std::string_view text_;
  // Index of the next unread character in text_.
  std::size_t pos_ = 0;
};

}  // namespace

// Parses the whole input as one document. A fresh parser for each call keeps no state between
// calls.
Result<PlistValue> decodeTextPlist(std::string_view bytes) { return TextParser(bytes).document(); }

}  // namespace velto::base::apple
