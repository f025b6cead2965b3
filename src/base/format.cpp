/*
 * Implements Go's fmt printing for the sprintf, printf and errorf helpers. gofmt::format scans the
 * format, reads flags, width and precision (a '*' takes an integer argument) and the verb, and
 * then asks an Arguments object to print the next argument. MessageArguments answers by kind of
 * value, calling formatBool, formatInteger, formatFloat or formatString, which build the text and
 * widen it with pad. Floats go from std::to_chars into a Decimal that formatE and formatF lay out
 * as strconv does. MessageArguments also remembers the first error printed by %w, so errorfArgs
 * must run the format before it reads wrapped().
 */
#include "base/format.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "base/error.hpp"
#include "base/utf8.hpp"

namespace velto::base {
namespace gofmt {
namespace {

constexpr char kLowerDigits[] = "0123456789abcdef";
constexpr char kUpperDigits[] = "0123456789ABCDEF";

// Appends `value` in hexadecimal with at least `digits` digits.
void appendHex(std::string& out, std::uint64_t value, int digits, bool upper = false) {
  // Sixteen slots hold every nibble of a 64-bit value; the digits are stored lowest first and
  // appended in reverse by the last loop.
  char buf[16];
  int n = 0;
  do {
    buf[n++] = (upper ? kUpperDigits : kLowerDigits)[value & 0xF];
    value >>= 4;
  } while (value != 0);
  // Leading zeros come first, e.g. value 0xA with 2 digits: n is 1, one '0' is added, then 'a',
  // giving "0a".
  for (; n < digits; --digits) out += '0';
  while (n > 0) out += buf[--n];
}

// ---- floats: strconv.FormatFloat ----

// Decimal digits of a float: value = 0.digits × 10^dp; digits carry no trailing zeros.
struct Decimal {
  bool neg = false;
  std::string digits;
  int dp = 0;
};

// Reads the digits of std::to_chars's scientific output ("-1.2345e+06").
Decimal decimalFromScientific(std::string_view s) {
  // Example: "-1.2345e+06" gives neg, digits "12345" (the '.' is skipped), exp 6 and dp 7, that is
  // 0.12345 × 10^7 = 1234500.
  Decimal d;
  std::size_t i = 0;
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
      // Only a '+' is skipped; a '-' is left for from_chars, which reads it as part of the
      // exponent.
      std::from_chars(s.data() + i + (s[i + 1] == '+' ? 2 : 1), s.data() + s.size(), exp);
      break;
    }
  }
  while (d.digits.size() > 1 && d.digits.back() == '0') d.digits.pop_back();
  // Zero is stored as empty digits with dp 0; formatE and formatF test for empty digits to print
  // "0".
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
  // Scientific to_chars with no precision gives the shortest digits that read back as v; 64 bytes
  // hold any double in this form.
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  return decimalFromScientific(std::string_view(buf, res.ptr - buf));
}

// Digits rounded to `significant` digits.
Decimal roundedDecimal(double v, int significant) {
  // Room for the requested digits plus sign, point and exponent. The to_chars precision counts
  // digits after the point, so significant - 1 gives `significant` digits in all, e.g. 3.14159
  // with 3 gives "3.14e+00", digits "314", dp 1. Trailing zeros are trimmed later, so fewer digits
  // can come back.
  std::string buf(static_cast<std::size_t>(std::max(significant, 1)) + 32, '\0');
  auto res = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::scientific,
                           std::max(significant - 1, 0));
  return decimalFromScientific(std::string_view(buf.data(), res.ptr - buf.data()));
}

// Uses the digits as given: the first one, then `prec` more, padded with '0' past the end. The
// exponent has at least two digits, e.g. digits "12345", dp 7, prec 2 gives "1.23e+06".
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

// The integer part is digits [0, dp), padded with zeros, or "0" when dp ≤ 0. The fraction reads
// positions dp.. and prints '0' outside the digits, e.g. digits "125", dp 0, prec 3 gives "0.125".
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
std::string formatFloatText(double v, char fmt, int prec) {
  // formatFloat later replaces these texts to apply the plus and space flags.
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  bool shortest = prec < 0;
  switch (fmt) {
    case 'e':
    case 'E': {
      Decimal d = shortest ? shortestDecimal(v) : roundedDecimal(v, prec + 1);
      // The shortest %e shows every digit, e.g. 1234.5 has digits "12345" and prints "1.2345e+03".
      if (shortest) prec = std::max(static_cast<int>(d.digits.size()) - 1, 0);
      return formatE(d, prec, fmt);
    }
    case 'f': {
      if (shortest) {
        Decimal d = shortestDecimal(v);
        // The shortest %f shows nd - dp fraction digits, e.g. 0.001 has digits "1" and dp -2, so 3
        // places give "0.001".
        return formatF(d, std::max(static_cast<int>(d.digits.size()) - d.dp, 0));
      }
      // An explicit %f precision goes straight to to_chars. The 400 spare bytes cover the 309
      // integer digits of the largest double plus sign and point.
      std::string buf(static_cast<std::size_t>(prec) + 400, '\0');
      auto res = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed, prec);
      buf.resize(res.ptr - buf.data());
      return buf;
    }
    default: {  // g, G
      // A %g precision of 0 counts as 1.
      if (prec == 0) prec = 1;
      Decimal d = shortest ? shortestDecimal(v) : roundedDecimal(v, prec);
      int nd = static_cast<int>(d.digits.size());
      int eprec = prec;
      // The shortest form switches to %e when the exponent is at least 6 or below -4, e.g. 1e6
      // (digits "1", dp 7, exp 6) prints "1e+06" while 123456 prints "123456".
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

// ---- quoting: strconv ----

// One rune as strconv writes it inside a literal delimited by `delimiter`: the backslash escapes, printable runes
// as they are, the others as \x, \u or \U.
void appendQuotedRune(std::string& out, char32_t r, char delimiter) {
  // The delimiter and the backslash are escaped before the printability test, so a printable quote
  // still gets its backslash.
  if (r == static_cast<unsigned char>(delimiter) || r == '\\') {
    out += '\\';
    out += static_cast<char>(r);
    return;
  }
  if (isPrintRune(r)) {
    appendRune(out, r);
    return;
  }
  switch (r) {
    case '\a': out += "\\a"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\v': out += "\\v"; return;
  }
  // Control bytes and DEL take two hex digits, the rest of the BMP four, and higher planes eight.
  if (r < ' ' || r == 0x7F) {
    out += "\\x";
    appendHex(out, r, 2);
  } else if (r < 0x10000) {
    out += "\\u";
    appendHex(out, r, 4);
  } else {
    out += "\\U";
    appendHex(out, r, 8);
  }
}

// strconv.QuoteRune.
std::string quoteRune(bool negative, std::uint64_t magnitude) {
  // A negative value, one above U+10FFFF, or a surrogate prints as kRuneError.
  char32_t r = (negative || magnitude > 0x10FFFF || (magnitude >= 0xD800 && magnitude <= 0xDFFF))
                   ? kRuneError
                   : static_cast<char32_t>(magnitude);
  std::string out = "'";
  appendQuotedRune(out, r, '\'');
  return out + "'";
}

// Parses a decimal number at format[i]; Go refuses widths and precisions above 1e6.
bool parseNumber(std::string_view format, std::size_t& i, int& n, bool& present) {
  // The bound is tested before each multiply, so n stays well inside int. Any value over 1e6
  // returns false, and `present` tells whether a digit was read.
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

// A '*' width or precision: the next argument when it is an integer of at most 1e6.
std::optional<int> starArgument(const Arguments& args, std::size_t index) {
  // No argument, a non-integer, or a magnitude over 1e6 yields nullopt; format then prints
  // BADWIDTH or BADPREC.
  if (index >= args.size()) return std::nullopt;
  auto value = args.integer(index);
  if (!value || std::llabs(*value) > 1000000) return std::nullopt;
  return static_cast<int>(*value);
}

}  // namespace

void pad(std::string& out, std::string_view s, const Flags& f, bool zeroAllowed) {
  std::size_t n = runeCount(s);
  // The width counts runes, not bytes; a width that the text already meets adds nothing.
  if (!f.hasWidth || static_cast<std::size_t>(f.width) <= n) {
    out += s;
    return;
  }
  std::size_t fill = f.width - n;
  if (f.minus) {
    out += s;
    out.append(fill, ' ');
  } else {
    // A left-justified field always pads with spaces; zeros need both the flag and the caller's
    // permission.
    out.append(fill, (f.zero && zeroAllowed) ? '0' : ' ');
    out += s;
  }
}

void badVerb(std::string& out, char32_t verb, std::string_view typeName, std::string_view valueText) {
  out += "%!";
  appendRune(out, verb);
  out += '(';
  out += typeName;
  out += '=';
  out += valueText;
  out += ')';
}

bool formatBool(std::string& out, bool value, char32_t verb, const Flags& f) {
  // Only %t and %v print a bool.
  if (verb != 't' && verb != 'v') return false;
  pad(out, value ? "true" : "false", f);
  return true;
}

bool formatInteger(std::string& out, bool negative, std::uint64_t magnitude, char32_t verb, const Flags& f) {
  int base = 10;
  switch (verb) {
    case 'v':
    case 'd': break;
    case 'b': base = 2; break;
    case 'o':
    case 'O': base = 8; break;
    case 'x':
    case 'X': base = 16; break;
    case 'c': {
      std::string s;
      // Out-of-range values print as kRuneError.
      appendRune(s, (negative || magnitude > 0x10FFFF) ? kRuneError : static_cast<char32_t>(magnitude));
      pad(out, s, f);
      return true;
    }
    case 'q': pad(out, quoteRune(negative, magnitude), f); return true;
    case 'U': {
      std::string s = "U+";
      // A negative value prints its uint64 bit pattern. The hex has at least four uppercase
      // digits, e.g. 65 gives "U+0041", and with # "U+0041 'A'".
      appendHex(s, negative ? static_cast<std::uint64_t>(0) - magnitude : magnitude, 4, /*upper=*/true);
      if (f.sharp && !negative && magnitude <= 0x10FFFF && isPrintRune(static_cast<char32_t>(magnitude))) {
        s += " '";
        appendRune(s, static_cast<char32_t>(magnitude));
        s += "'";
      }
      pad(out, s, f);
      return true;
    }
    default: return false;
  }
  const char* digitsSet = verb == 'X' ? kUpperDigits : kLowerDigits;
  std::string digits;
  // Digits are put in front one by one; the loop does nothing for 0, which the next line covers.
  for (std::uint64_t u = magnitude; u > 0; u /= base) digits.insert(digits.begin(), digitsSet[u % base]);
  if (magnitude == 0) digits = "0";
  if (f.hasPrec) {
    // %.0d of 0 prints no digits; a precision pads with zeros, e.g. %.3d of 7 gives "007".
    if (f.prec == 0 && magnitude == 0) digits.clear();
    if (static_cast<int>(digits.size()) < f.prec) digits.insert(0, f.prec - digits.size(), '0');
  }
  std::string prefix;
  if (verb == 'O') {
    prefix = "0o";
  } else if (f.sharp) {
    if (base == 16) prefix = verb == 'X' ? "0X" : "0x";
    if (base == 2) prefix = "0b";
    // # adds an octal "0" only when the digits do not already start with one.
    if (base == 8 && (digits.empty() || digits[0] != '0')) prefix = "0";
  }
  std::string sign = negative ? "-" : f.plus ? "+" : f.space ? " " : "";
  // Zero padding fills the width with digits; Go adds the 0x prefix in front of them afterwards.
  if (!f.hasPrec && f.zero && f.hasWidth && !f.minus) {
    // The zeros fill the width minus the sign, and the prefix comes after, e.g. %#08x of 255 gives
    // "000000ff" and then "0x000000ff", ten wide; pad leaves longer text as it is.
    int room = f.width - static_cast<int>(sign.size());
    if (static_cast<int>(digits.size()) < room) digits.insert(0, room - digits.size(), '0');
  }
  pad(out, sign + prefix + digits, f);
  return true;
}

bool formatFloat(std::string& out, double v, char32_t verb, const Flags& f) {
  switch (verb) {
    case 'v':
    case 'e':
    case 'E':
    case 'f':
    case 'F':
    case 'g':
    case 'G': break;
    default: return false;
  }
  // %v is the shortest %g and %F is %f; e, E and f default to 6 places, g and G to the shortest
  // form.
  char fmtChar = verb == 'v' ? 'g' : verb == 'F' ? 'f' : static_cast<char>(verb);
  int prec = f.hasPrec ? f.prec : (fmtChar == 'e' || fmtChar == 'E' || fmtChar == 'f') ? 6 : -1;
  std::string s = formatFloatText(v, fmtChar, prec);
  // NaN and +Inf take the plus and space flags; -Inf keeps its text. The zero flag is dropped so
  // the padding is spaces.
  if (std::isinf(v) || std::isnan(v)) {
    if (std::isnan(v))
      s = f.plus ? "+NaN" : f.space ? " NaN" : "NaN";
    else if (v > 0)
      s = f.plus ? "+Inf" : f.space ? " Inf" : "Inf";
    Flags spaced = f;
    spaced.zero = false;
    pad(out, s, spaced);
    return true;
  }
  if (s[0] != '-') {
    if (f.plus)
      s.insert(0, "+");
    else if (f.space)
      s.insert(0, " ");
  }
  if (f.zero && f.hasWidth && !f.minus && static_cast<int>(s.size()) < f.width) {
    // Zeros go after any sign, e.g. %08.2f of -3.5 turns "-3.50" into "-0003.50".
    std::size_t at = (s[0] == '-' || s[0] == '+' || s[0] == ' ') ? 1 : 0;
    s.insert(at, f.width - s.size(), '0');
  }
  pad(out, s, f);
  return true;
}

bool formatString(std::string& out, std::string_view s, char32_t verb, const Flags& f) {
  switch (verb) {
    case 'v':
    case 's': {
      // The precision counts runes, so the cut falls on a rune boundary.
      if (f.hasPrec && runeCount(s) > static_cast<std::size_t>(f.prec)) {
        std::size_t i = 0;
        for (int n = 0; i < s.size() && n < f.prec; ++n) {
          std::size_t length = 0;
          decodeRune(s, i, length);
          i += length;
        }
        s = s.substr(0, i);
      }
      pad(out, s, f, /*zeroAllowed=*/true);
      return true;
    }
    case 'q': {
      // The backquoted form needs no backquote and no control byte except tab in the text;
      // otherwise quote() is used.
      bool backquote = f.sharp && s.find('`') == std::string_view::npos;
      for (unsigned char c : s) {
        if ((c < 0x20 && c != '\t') || c == 0x7F) backquote = false;
      }
      pad(out, backquote ? "`" + std::string(s) + "`" : quote(s), f);
      return true;
    }
    case 'x':
    case 'X': {
      // Two digits a byte; the precision limits the bytes, a space separates them, # adds 0x (before each byte
      // when they are separated).
      std::size_t length = f.hasPrec ? std::min(s.size(), static_cast<std::size_t>(f.prec)) : s.size();
      std::string hex;
      const char* prefix = verb == 'X' ? "0X" : "0x";
      for (std::size_t i = 0; i < length; ++i) {
        if (i > 0 && f.space) hex += ' ';
        if (f.sharp && (i == 0 || f.space)) hex += prefix;
        appendHex(hex, static_cast<unsigned char>(s[i]), 2, verb == 'X');
      }
      pad(out, hex, f);
      return true;
    }
    default: return false;
  }
}

std::string floatText(double value) { return formatFloatText(value, 'g', -1); }

std::string format(std::string_view format, const Arguments& args) {
  std::string out;
  std::size_t argNum = 0;
  std::size_t end = format.size();
  for (std::size_t i = 0; i < end;) {
    std::size_t lasti = i;
    while (i < end && format[i] != '%') ++i;
    // Text up to the next '%' is copied unchanged.
    if (i > lasti) out.append(format.substr(lasti, i - lasti));
    if (i >= end) break;
    ++i;  // skip %
    Flags f;
    for (; i < end; ++i) {
      char c = format[i];
      if (c == '#') {
        f.sharp = true;
      } else if (c == '0') {
        // '0' is ignored once '-' has been seen, and '-' clears an earlier '0'.
        f.zero = !f.minus;
      } else if (c == '+') {
        f.plus = true;
      } else if (c == '-') {
        f.minus = true;
        f.zero = false;
      } else if (c == ' ') {
        f.space = true;
      } else {
        break;
      }
    }
    if (i < end && format[i] == '*') {
      ++i;
      if (auto width = starArgument(args, argNum)) {
        f.width = *width;
        f.hasWidth = true;
        // A negative '*' width left-justifies with its absolute value.
        if (f.width < 0) {
          f.minus = true;
          f.zero = false;
          f.width = -f.width;
        }
      } else {
        out += "%!(BADWIDTH)";
      }
      // The argument is used up even when it was not a valid width.
      ++argNum;
    } else if (!parseNumber(format, i, f.width, f.hasWidth)) {
      // An over-large width ends all formatting; the rest of the format is not printed.
      out += "%!(NOVERB)";
      break;
    }
    if (i < end && format[i] == '.') {
      ++i;
      if (i < end && format[i] == '*') {
        ++i;
        if (auto prec = starArgument(args, argNum)) {
          // A negative '*' precision means no precision.
          f.prec = std::max(*prec, 0);
          f.hasPrec = *prec >= 0;
        } else {
          out += "%!(BADPREC)";
        }
        ++argNum;
      } else {
        // A '.' without digits still sets a precision, of 0.
        bool digits = false;
        if (!parseNumber(format, i, f.prec, digits)) {
          out += "%!(NOVERB)";
          break;
        }
        f.hasPrec = true;
      }
    }
    if (i >= end) {
      // A format that ends after '%', flags, width or precision is reported and formatting stops.
      out += "%!(NOVERB)";
      break;
    }
    std::size_t length = 0;
    // The verb is decoded as a whole rune, so a non-ASCII verb is shown whole in error texts.
    char32_t verb = decodeRune(format, i, length);
    i += length;
    // %% prints a percent sign and uses no argument.
    if (verb == '%') {
      out += '%';
      continue;
    }
    if (verb == 'v' && f.plus) {
      f.plus = false;
      f.plusV = true;
    }
    // A missing argument does not advance argNum, so each later verb also reports MISSING.
    if (argNum >= args.size()) {
      out += "%!";
      appendRune(out, verb);
      out += "(MISSING)";
      continue;
    }
    args.format(out, argNum++, verb, f);
  }
  if (argNum < args.size()) {
    // Each unused argument is listed with describe, separated by ", ".
    out += "%!(EXTRA ";
    for (std::size_t k = argNum; k < args.size(); ++k) {
      if (k > argNum) out += ", ";
      out += args.describe(k);
    }
    out += ')';
  }
  return out;
}

}  // namespace gofmt

std::string quote(std::string_view s) {
  std::string out = "\"";
  for (std::size_t i = 0; i < s.size();) {
    std::size_t length = 0;
    char32_t r = decodeRune(s, i, length);
    // Only an error rune one byte long marks an invalid byte, which is printed as \x and its
    // value.
    if (r == kRuneError && length == 1) {
      out += "\\x";
      gofmt::appendHex(out, static_cast<unsigned char>(s[i]), 2);
    } else {
      gofmt::appendQuotedRune(out, r, '"');
    }
    i += length;
  }
  return out + "\"";
}

namespace {

// The message arguments (strings, integers, floats, bools, errors, string lists) as the engine sees them. It notes
// the error that the first %w prints, which errorf keeps as the cause.
class MessageArguments final : public gofmt::Arguments {
 public:
  explicit MessageArguments(std::span<const FormatArg> args) : args_(args) {}

  std::size_t size() const override { return args_.size(); }

  std::optional<std::int64_t> integer(std::size_t i) const override {
    const auto& v = args_[i].value();
    if (const auto* s = std::get_if<std::int64_t>(&v)) return *s;
    // Unsigned values count only up to 1e6, so the cast to int64 cannot overflow; starArgument
    // checks the bound of signed ones.
    if (const auto* u = std::get_if<std::uint64_t>(&v); u && *u <= 1000000) return static_cast<std::int64_t>(*u);
    return std::nullopt;
  }

  void format(std::string& out, std::size_t i, char32_t verb, const gofmt::Flags& f) const override {
    const auto& v = args_[i].value();
    // Only the first %w error is kept; the member is mutable because format is const.
    if (const auto* error = std::get_if<const Error*>(&v); error && verb == 'w' && !wrapped_) wrapped_ = *error;
    if (!formatValue(out, v, verb, f)) gofmt::badVerb(out, verb, typeName(v), text(v));
  }

  std::string describe(std::size_t i) const override {
    const auto& v = args_[i].value();
    return std::string(typeName(v)) + "=" + text(v);
  }

  // The error of the first %w, once formatted.
  const Error* wrapped() const { return wrapped_; }

 private:
  static bool formatValue(std::string& out, const FormatArg::Value& v, char32_t verb, const gofmt::Flags& f) {
    struct Visitor {
      std::string& out;
      char32_t verb;
      const gofmt::Flags& f;
      bool operator()(std::string_view s) const { return gofmt::formatString(out, s, verb, f); }
      bool operator()(std::int64_t i) const {
        // The magnitude is negated in unsigned arithmetic, so INT64_MIN becomes 2^63 without
        // overflow.
        return gofmt::formatInteger(out, i < 0, i < 0 ? 0 - static_cast<std::uint64_t>(i) : i, verb, f);
      }
      bool operator()(std::uint64_t u) const { return gofmt::formatInteger(out, false, u, verb, f); }
      bool operator()(double d) const { return gofmt::formatFloat(out, d, verb, f); }
      bool operator()(bool b) const { return gofmt::formatBool(out, b, verb, f); }
      bool operator()(const Error* e) const {
        // An error prints as its message; %w prints like %v.
        return gofmt::formatString(out, e->message(), verb == 'w' ? 'v' : verb, f);
      }
      // A list always succeeds as a whole; each element that refuses the verb gets badVerb inline,
      // e.g. %d of {"a"} gives "[%!d(string=a)]".
      bool operator()(const std::vector<std::string>* list) const {
        // A list prints each element under the verb, as Go prints a []string.
        out += '[';
        for (std::size_t k = 0; k < list->size(); ++k) {
          if (k) out += ' ';
          if (!gofmt::formatString(out, (*list)[k], verb, f)) gofmt::badVerb(out, verb, "string", (*list)[k]);
        }
        out += ']';
        return true;
      }
    };
    return std::visit(Visitor{out, verb, f}, v);
  }

  static std::string_view typeName(const FormatArg::Value& v) {
    // The names follow the order of the alternatives in FormatArg::Value, since v.index() selects
    // them.
    static constexpr std::string_view kNames[] = {"string",  "int", "uint", "float64", "bool", "*errors.errorString",
                                                  "[]string"};
    return kNames[v.index()];
  }

  static std::string text(const FormatArg::Value& v) {
    std::string out;
    // Every alternative accepts 'v', so the text is never empty for lack of a fitting verb.
    formatValue(out, v, 'v', gofmt::Flags{});
    return out;
  }

  // A view only: the caller's arguments must outlive this object.
  std::span<const FormatArg> args_;
  mutable const Error* wrapped_ = nullptr;
};

}  // namespace

std::string sprintfArgs(std::string_view format, std::span<const FormatArg> args) {
  return gofmt::format(format, MessageArguments(args));
}

Error errorfArgs(std::string_view format, std::span<const FormatArg> args) {
  MessageArguments arguments(args);
  // The format must run first, because wrapped() is set while arguments are printed.
  std::string message = gofmt::format(format, arguments);
  if (const Error* cause = arguments.wrapped()) return Error(std::move(message), *cause);
  return Error(std::move(message));
}

// The bytes are written as they are, embedded NULs included, without checking how many were
// written.
void writeText(std::FILE* stream, std::string_view text) { std::fwrite(text.data(), 1, text.size(), stream); }

}  // namespace velto::base
