/*
 * Reads JSON5 text into a Json value with a single-pass recursive-descent Parser that walks a
 * borrowed string_view by byte offset. document() drives it: skip white space, read one value,
 * skip white space again, and require the end of input. Each parse method advances pos_ past what
 * it consumed and reports trouble through fail(), which keeps only the first message. Methods
 * return an empty Json on error, so every caller checks error_ after each call before going on,
 * and only document() turns the error into a failure result.
 */
#include "base/json5.hpp"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>

#include "base/utf8.hpp"

namespace velto::base {
namespace {

// Deeper nesting is refused before the recursion can exhaust the stack.
constexpr int kMaxDepth = 512;

// Bytes 0x80 and above count as identifier letters, so a key written in UTF-8 is accepted byte by
// byte without being decoded.
bool isIdentifierStart(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$' || c >= 0x80;
}

// Digits may follow but not start an identifier; literal() also uses this to refuse words such as
// truex, whose next byte extends the word.
bool isIdentifierPart(unsigned char c) { return isIdentifierStart(c) || (c >= '0' && c <= '9'); }

class Parser {
 public:
  // The view is not copied, so the text must outlive the Parser; parseJson5 uses it only within
  // the call.
  explicit Parser(std::string_view text) : text_(text) {}

  // skipSpace can set error_ directly on a comment, so error_ is checked after each skip as well
  // as after the value.
  Result<Json> document() {
    skipSpace();
    if (!error_.empty()) return failure();
    Json value = parseValue(0);
    if (!error_.empty()) return failure();
    skipSpace();
    if (!error_.empty()) return failure();
    if (pos_ < text_.size()) {
      fail("invalid character " + describe(text_[pos_]) + " after top-level value");
      return failure();
    }
    return value;
  }

 private:
  std::unexpected<Error> failure() const { return base::fail(error_); }

  // Records the first error with the position of the current character.
  void fail(const std::string& what) {
    // Later failures are ignored, so the message names the first place a problem was found while
    // the callers unwind.
    if (!error_.empty()) return;
    error_ = what + " at " + position(pos_);
  }

  std::string position(size_t at) const {
    size_t line = 1, column = 1;
    for (size_t i = 0; i < at && i < text_.size(); ++i) {
      if (text_[i] == '\n') {
        ++line;
        column = 1;
      } else {
        ++column;
      }
    }
    return sprintf("line %d, column %d", line, column);
  }

  // Printable ASCII is shown quoted and anything else as a hex byte, so a tab reads as byte 0x09
  // and no raw control or UTF-8 byte lands in the message.
  static std::string describe(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u < 0x7f) return std::string("'") + c + "'";
    char buf[16];
    std::snprintf(buf, sizeof buf, "byte 0x%02x", u);
    return buf;
  }

  bool atEnd() const { return pos_ >= text_.size(); }

  // Only the four JSON white space bytes are skipped. A '/' followed by '/' or '*' sets error_
  // directly rather than through fail, giving its own wording with the position in parentheses; a
  // lone '/' is left for the caller to reject.
  void skipSpace() {
    while (!atEnd()) {
      char c = text_[pos_];
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
        ++pos_;
      } else if (c == '/' && pos_ + 1 < text_.size() && (text_[pos_ + 1] == '/' || text_[pos_ + 1] == '*')) {
        error_ = "comments are not supported (" + position(pos_) +
                 "): the file would lose them when it is written back; remove them and run again";
        return;
      } else {
        return;
      }
    }
  }

  // Depth counts the enclosing objects and arrays, the top-level value being depth 0; with
  // kMaxDepth 512, 513 nested arrays parse and a 514th is refused.
  Json parseValue(int depth) {
    if (depth > kMaxDepth) {
      fail("nesting too deep");
      return {};
    }
    if (atEnd()) {
      fail("unexpected end of input looking for a value");
      return {};
    }
    char c = text_[pos_];
    switch (c) {
      case '{': return parseObject(depth);
      case '[': return parseArray(depth);
      case '"':
      case '\'': return Json(parseString());
      // Only the lowercase words are recognised; anything else starting with t, f or n is refused
      // inside literal().
      case 't': return literal("true", Json(true));
      case 'f': return literal("false", Json(false));
      case 'n': return literal("null", Json(nullptr));
      default:
        // A leading '+' or '.', Infinity and NaN fall through to this error, since parseNumber is
        // entered only on '-' or a digit.
        if (c == '-' || (c >= '0' && c <= '9')) return parseNumber();
        fail("invalid character " + describe(c) + " looking for a value");
        return {};
    }
  }

  // The word must match in full and not run on into an identifier byte, so nullable or true1 is
  // refused; the error points at the word's first character.
  Json literal(std::string_view word, Json value) {
    if (text_.substr(pos_, word.size()) != word ||
        (pos_ + word.size() < text_.size() &&
         isIdentifierPart(static_cast<unsigned char>(text_[pos_ + word.size()])))) {
      fail("invalid character " + describe(text_[pos_]) + " looking for a value");
      return {};
    }
    pos_ += word.size();
    return value;
  }

  // pos_ is on '{'. Each round skips space, ends on '}', or reads key, ':' and value and then
  // needs ',' or '}'. After a ',' the loop returns to the '}' check, which lets a trailing comma
  // through; {} returns on the first round and {,} fails in parseKey.
  Json parseObject(int depth) {
    ++pos_;  // '{'
    Json object = Json::object();
    for (;;) {
      skipSpace();
      if (!error_.empty()) return {};
      if (atEnd()) {
        fail("unexpected end of input in object");
        return {};
      }
      if (text_[pos_] == '}') {
        ++pos_;
        return object;
      }
      std::string key = parseKey();
      if (!error_.empty()) return {};
      skipSpace();
      if (!error_.empty()) return {};
      if (atEnd() || text_[pos_] != ':') {
        atEnd() ? fail("unexpected end of input after object key")
                : fail("invalid character " + describe(text_[pos_]) + " after object key");
        return {};
      }
      ++pos_;
      skipSpace();
      if (!error_.empty()) return {};
      Json value = parseValue(depth + 1);
      if (!error_.empty()) return {};
      // Assignment rather than insertion, so a repeated key replaces the earlier value.
      object[key] = std::move(value);
      skipSpace();
      if (!error_.empty()) return {};
      if (atEnd()) {
        fail("unexpected end of input in object");
        return {};
      }
      if (text_[pos_] == ',') {
        ++pos_;  // a trailing comma before '}' is allowed
      } else if (text_[pos_] != '}') {
        fail("invalid character " + describe(text_[pos_]) + " after object member");
        return {};
      }
    }
  }

  // The caller has already checked that pos_ is inside the text. Bare keys take no escapes and end
  // at the first non-identifier byte, so an unquoted key cannot hold '-' or '.'.
  std::string parseKey() {
    char c = text_[pos_];
    if (c == '"' || c == '\'') return parseString();
    if (!isIdentifierStart(static_cast<unsigned char>(c))) {
      fail("invalid character " + describe(c) + " looking for an object key");
      return {};
    }
    size_t start = pos_;
    while (!atEnd() && isIdentifierPart(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    return std::string(text_.substr(start, pos_ - start));
  }

  // Mirrors parseObject: [1,] yields one element, while [,1] fails because ',' is not a value.
  Json parseArray(int depth) {
    ++pos_;  // '['
    Json array = Json::array();
    for (;;) {
      skipSpace();
      if (!error_.empty()) return {};
      if (atEnd()) {
        fail("unexpected end of input in array");
        return {};
      }
      if (text_[pos_] == ']') {
        ++pos_;
        return array;
      }
      Json value = parseValue(depth + 1);
      if (!error_.empty()) return {};
      array.push_back(std::move(value));
      skipSpace();
      if (!error_.empty()) return {};
      if (atEnd()) {
        fail("unexpected end of input in array");
        return {};
      }
      if (text_[pos_] == ',') {
        ++pos_;  // a trailing comma before ']' is allowed
      } else if (text_[pos_] != ']') {
        fail("invalid character " + describe(text_[pos_]) + " after array element");
        return {};
      }
    }
  }

  // Four hex digits at pos_, or -1.
  long hex4() {
    // Needs four bytes left; a non-hex digit returns -1 without moving pos_. Example: "00e9"
    // builds 0, 0, 0xe, then 0xe9.
    if (pos_ + 4 > text_.size()) return -1;
    long v = 0;
    for (size_t i = 0; i < 4; ++i) {
      char c = text_[pos_ + i];
      v <<= 4;
      if (c >= '0' && c <= '9')
        v |= c - '0';
      else if (c >= 'a' && c <= 'f')
        v |= c - 'a' + 10;
      else if (c >= 'A' && c <= 'F')
        v |= c - 'A' + 10;
      else
        return -1;
    }
    pos_ += 4;
    return v;
  }

  // pos_ starts on the opening quote, and only that same quote ends the string, so the other quote
  // needs no escape. Other bytes pass through undecoded; bytes below 0x20, a raw newline included,
  // are refused.
  std::string parseString() {
    char quote = text_[pos_++];
    std::string out;
    for (;;) {
      if (atEnd()) {
        fail("unexpected end of input in string");
        return {};
      }
      char c = text_[pos_];
      if (c == quote) {
        ++pos_;
        return out;
      }
      if (static_cast<unsigned char>(c) < 0x20) {
        fail("invalid character " + describe(c) + " in string");
        return {};
      }
      if (c != '\\') {
        out += c;
        ++pos_;
        continue;
      }
      ++pos_;
      if (atEnd()) {
        fail("unexpected end of input in string escape");
        return {};
      }
      char e = text_[pos_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\'': out += '\''; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          long cp = hex4();
          if (cp < 0) {
            fail("invalid \\u escape in string");
            return {};
          }
          // A surrogate pair makes one character; a lone surrogate reads as U+FFFD, as Go's decoder reads it.
          if (cp >= 0xD800 && cp < 0xDC00 && text_.substr(pos_, 2) == "\\u") {
            size_t save = pos_;
            pos_ += 2;
            long low = hex4();
            if (low >= 0xDC00 && low < 0xE000) {
              appendRune(out, 0x10000 + ((static_cast<std::uint32_t>(cp) - 0xD800) << 10) +
                                  (static_cast<std::uint32_t>(low) - 0xDC00));
              break;
            }
            pos_ = save;
          }
          // Reached for an ordinary code point, a high surrogate without a valid low one, and a
          // lone low surrogate; the whole range 0xD800 to 0xDFFF becomes U+FFFD.
          appendRune(out, (cp >= 0xD800 && cp < 0xE000) ? 0xFFFD : static_cast<std::uint32_t>(cp));
          break;
        }
        default:
          // Steps back so the reported position is that of the escape letter itself.
          --pos_;
          fail("invalid escape " + describe(e) + " in string");
          return {};
      }
    }
  }

  // Checks the number grammar by hand, then converts the exact span. Integers try int64 and then
  // uint64, so 18446744073709551615 stays an integer and 18446744073709551616 becomes a double; a
  // '.' or an exponent always gives a double.
  Json parseNumber() {
    size_t start = pos_;
    if (text_[pos_] == '-') ++pos_;
    auto digits = [&] {
      size_t from = pos_;
      while (!atEnd() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
      return pos_ - from;
    };
    size_t intStart = pos_;
    if (digits() == 0) {
      atEnd() ? fail("unexpected end of input in number")
              : fail("invalid character " + describe(text_[pos_]) + " in number");
      return {};
    }
    // A zero may only stand alone: for 012, pos_ is put back on the '1' so the error names it.
    if (text_[intStart] == '0' && pos_ - intStart > 1) {
      pos_ = intStart + 1;
      fail("invalid character " + describe(text_[pos_]) + " after leading zero in number");
      return {};
    }
    bool integral = true;
    if (!atEnd() && text_[pos_] == '.') {
      integral = false;
      ++pos_;
      if (digits() == 0) {
        fail("missing digits after decimal point in number");
        return {};
      }
    }
    if (!atEnd() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
      integral = false;
      ++pos_;
      if (!atEnd() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
      if (digits() == 0) {
        fail("missing digits in exponent of number");
        return {};
      }
    }
    std::string_view literal = text_.substr(start, pos_ - start);
    const char* first = literal.data();
    const char* last = literal.data() + literal.size();
    if (integral) {
      std::int64_t i = 0;
      if (auto [end, ec] = std::from_chars(first, last, i); ec == std::errc() && end == last) return Json(i);
      std::uint64_t u = 0;
      if (auto [end, ec] = std::from_chars(first, last, u); ec == std::errc() && end == last) return Json(u);
    }
    // from_chars fails with result_out_of_range for a magnitude beyond double, such as 1e400, so
    // such a number is refused rather than read as infinity.
    double d = 0;
    auto [end, ec] = std::from_chars(first, last, d);
    if (ec != std::errc() || end != last) {
      // Rewound so the position points at the number's first character.
      pos_ = start;
      fail("number " + std::string(literal) + " out of range");
      return {};
    }
    return Json(d);
  }

  // text_ is borrowed, pos_ is the offset of the next unread byte, and error_ stays empty until
  // the first failure; once it is set, each method returns at its next check.
  std::string_view text_;
  size_t pos_ = 0;
  std::string error_;
};

}  // namespace

// A fresh Parser for each call, so no position or error carries over from one text to the next.
Result<Json> parseJson5(std::string_view text) { return Parser(text).document(); }

}  // namespace velto::base
