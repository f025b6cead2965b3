// Lexer and parser of the template engine: template text to trees, with Go's grammar and error texts.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/template_tree.hpp"
#include "base/utf8.hpp"

namespace velto::base::tmpl::detail {

namespace {

// ---- lexer ----

enum class Tok {
  Error,
  Bool,
  Char,
  CharConstant,
  Complex,
  Assign,
  Declare,
  Eof,
  Field,
  Identifier,
  LeftDelim,
  LeftParen,
  Number,
  Pipe,
  RawString,
  RightDelim,
  RightParen,
  Space,
  String,
  Text,
  Variable,
  // keywords
  Block,
  Break,
  Continue,
  Dot,
  Define,
  Else,
  End,
  If,
  Nil,
  Range,
  Template,
  With,
};

// Every keyword token is declared after Block in Tok, so this single comparison classifies them; a
// new non-keyword token placed after Block would be shown as "<word>" in parser messages.
bool isKeyword(Tok t) { return t >= Tok::Block; }

// pos is a byte offset into the lexed input, and val views either that input or the lexer's error_
// text, so tokens must not outlive either.
struct Token {
  Tok type;
  std::size_t pos;
  std::string_view val;
};

// next() returns this at end of input with width 0, so a backup() after it moves nothing;
// isAlphaNumeric rejects it because it is negative.
constexpr std::int32_t kEof = -1;
constexpr std::string_view kSpaceChars = " \t\r\n";

// Only these four ASCII characters separate tokens or form trim markers; isEmptyTree in the parser
// also counts \v and \f.
bool isSpace(std::int32_t r) { return r == ' ' || r == '\t' || r == '\r' || r == '\n'; }

// Letters, digits and '_'; every rune beyond ASCII that is not a control or separator counts as a letter.
bool isAlphaNumeric(std::int32_t r) {
  if (r < 0) return false;
  if (r < 0x80) return r == '_' || (r >= 'a' && r <= 'z') || (r >= 'A' && r <= 'Z') || (r >= '0' && r <= '9');
  // next() yields U+FFFD for malformed UTF-8, so a bad byte ends an identifier or field instead of
  // joining it.
  if (r == 0xFFFD || (r >= 0x80 && r < 0xA0)) return false;
  if ((r >= 0x2000 && r <= 0x206F) || (r >= 0x3000 && r <= 0x3003) || r == 0xFEFF || (r >= 0xFF01 && r <= 0xFF0F))
    return false;
  return true;
}

// A trim marker needs exactly one space character next to the dash: "{{- x}}" trims, while
// "{{-3}}" lexes as the number -3.
bool hasLeftTrimMarker(std::string_view s) { return s.size() >= 2 && s[0] == '-' && isSpace(s[1]); }
bool hasRightTrimMarker(std::string_view s) { return s.size() >= 2 && isSpace(s[0]) && s[1] == '-'; }

// Counts trailing whitespace bytes: for "ab  \n" the last non-space is at index 1, so 5 - 1 - 1 =
// 3; all-space or empty text returns its full length.
std::size_t rightTrimLength(std::string_view s) {
  std::size_t end = s.find_last_not_of(kSpaceChars);
  return end == std::string_view::npos ? s.size() : s.size() - end - 1;
}

// The index of the first non-space byte equals the count of leading whitespace; all-space text
// gives its full length.
std::size_t leftTrimLength(std::string_view s) {
  std::size_t start = s.find_first_not_of(kSpaceChars);
  return start == std::string_view::npos ? s.size() : start;
}

// The state functions consume input between start_ (the start of the pending token) and pos_. Each
// emits zero or more tokens and returns the next state. Delimiters are taken from the constructor,
// so any strings can stand in for "{{" and "}}".
class Lexer {
 public:
  Lexer(std::string_view input, std::string_view left, std::string_view right)
      : input_(input), left_(left), right_(right) {}

  // All tokens up to and including the end of input or the first error.
  std::vector<Token> run() {
    // Done is returned only after an Eof or an Error token is emitted, so the vector always ends
    // with exactly one of them; the parser relies on this when it clamps reads past the end.
    State state = State::Text;
    while (state != State::Done) state = step(state);
    // The tokens are moved out, so run is meant to be called once per lexer.
    return std::move(tokens_);
  }

 private:
  enum class State {
    Text,
    LeftDelim,
    Comment,
    Inside,
    Space,
    Quote,
    RawQuote,
    Char,
    Number,
    Identifier,
    Field,
    Variable,
    Done
  };

  State step(State s) {
    switch (s) {
      case State::Text: return lexText();
      case State::LeftDelim: return lexLeftDelim();
      case State::Comment: return lexComment();
      case State::Inside: return lexInsideAction();
      case State::Space: return lexSpace();
      case State::Quote: return lexQuote();
      case State::RawQuote: return lexRawQuote();
      case State::Char: return lexChar();
      case State::Number: return lexNumber();
      case State::Identifier: return lexIdentifier();
      case State::Field: return lexFieldOrVariable(Tok::Field);
      // A bare "$" before a terminator is emitted here as the variable "$"; otherwise the name
      // after it is read like a field.
      case State::Variable:
        if (atTerminator()) {
          emit(Tok::Variable);
          return State::Inside;
        }
        return lexFieldOrVariable(Tok::Variable);
      case State::Done: break;
    }
    return State::Done;
  }

  // Decodes one UTF-8 rune and records its byte count in width_, so backup can undo exactly this
  // read. For E2 82 AC: the lead byte has top nibble 0xE, so n = 3; payload bits are 0xE2 & 0x0F =
  // 2, then (2<<6)|0x02 = 0x82, then (0x82<<6)|0x2C = 0x20AC. A bad lead byte, a truncated
  // sequence or a non-continuation byte gives U+FFFD with width 1.
  std::int32_t next() {
    if (pos_ >= input_.size()) {
      width_ = 0;
      return kEof;
    }
    auto c = static_cast<unsigned char>(input_[pos_]);
    std::int32_t r = c;
    std::size_t n = 1;
    if (c >= 0x80) {
      n = (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
      bool ok = n != 0 && pos_ + n <= input_.size();
      // 0x7F >> n masks the payload bits of the lead byte: 0x1F for two-byte, 0x0F for three-byte
      // and 0x07 for four-byte sequences.
      std::int32_t v = ok ? (c & (0x7F >> n)) : 0;
      for (std::size_t k = 1; ok && k < n; ++k) {
        auto cc = static_cast<unsigned char>(input_[pos_ + k]);
        ok = (cc & 0xC0) == 0x80;
        v = (v << 6) | (cc & 0x3F);
      }
      if (ok) {
        r = v;
      } else {
        r = 0xFFFD;
        n = 1;
      }
    }
    width_ = n;
    pos_ += n;
    return r;
  }

  // Only one rune of lookahead exists, because backup can undo only the most recent next().
  std::int32_t peek() {
    std::int32_t r = next();
    backup();
    return r;
  }

  void backup() { pos_ -= width_; }
  void ignore() { start_ = pos_; }

  // Only ASCII runes can match, so a multi-byte rune is always given back.
  bool accept(std::string_view valid) {
    std::int32_t r = next();
    if (r >= 0 && r < 0x80 && valid.find(static_cast<char>(r)) != std::string_view::npos) return true;
    backup();
    return false;
  }

  void acceptRun(std::string_view valid) {
    while (accept(valid)) {
    }
  }

  // The token views the input from start_ to pos_; start_ then moves up so the next token begins
  // where this one ended.
  void emit(Tok type) {
    tokens_.push_back(Token{type, start_, input_.substr(start_, pos_ - start_)});
    start_ = pos_;
  }

  // The message is stored in error_ so the Error token's view stays valid for the lexer's
  // lifetime; returning Done stops lexing, so error_ is never overwritten.
  template <class... A>
  State errorf(FormatString<A...> format, const A&... args) {
    error_ = base::sprintf(format, args...);
    tokens_.push_back(Token{Tok::Error, start_, error_});
    return State::Done;
  }

  // Whether a right delimiter, possibly trim-marked (" -}}"), starts here.
  std::pair<bool, bool> atRightDelim() const {
    std::string_view rest = input_.substr(pos_);
    if (rest.starts_with(right_)) return {true, false};
    if (hasRightTrimMarker(rest) && rest.substr(2).starts_with(right_)) return {true, true};
    return {false, false};
  }

  // These are the characters that may legally follow an identifier, field or variable name; the
  // trim-marked right delimiter begins with a space, so it is covered by the first check.
  bool atTerminator() {
    std::int32_t r = peek();
    if (isSpace(r)) return true;
    switch (r) {
      case kEof:
      case '.':
      case ',':
      case '|':
      case ':':
      case ')':
      case '(': return true;
      default: break;
    }
    return input_.substr(pos_).starts_with(right_);
  }

  // With a trim marker after the next left delimiter, trailing whitespace is cut from the Text
  // token and skipped. For "a  {{- x}}": x = 3 and the text "a  " has 2 trailing spaces, so "a" is
  // emitted and pos_ returns to 3. Text that is only whitespace then emits no token.
  State lexText() {
    std::size_t x = input_.find(left_, pos_);
    if (x != std::string_view::npos) {
      if (x > pos_) {
        pos_ = x;
        std::size_t trim = 0;
        if (hasLeftTrimMarker(input_.substr(x + left_.size())))
          trim = rightTrimLength(input_.substr(start_, pos_ - start_));
        pos_ -= trim;
        if (pos_ > start_) emit(Tok::Text);
        pos_ += trim;
        ignore();
      }
      return State::LeftDelim;
    }
    // With no left delimiter left, the rest of the input is one Text token, followed by the final
    // Eof.
    pos_ = input_.size();
    if (pos_ > start_) emit(Tok::Text);
    emit(Tok::Eof);
    return State::Done;
  }

  State lexLeftDelim() {
    pos_ += left_.size();
    bool trim = hasLeftTrimMarker(input_.substr(pos_));
    std::size_t afterMarker = trim ? 2 : 0;
    if (input_.substr(pos_ + afterMarker).starts_with("/*")) {
      pos_ += afterMarker;
      ignore();
      return State::Comment;
    }
    emit(Tok::LeftDelim);
    pos_ += afterMarker;
    ignore();
    parenDepth_ = 0;
    return State::Inside;
  }

  State lexComment() {
    pos_ += 2;
    std::size_t x = input_.find("*/", pos_);
    if (x == std::string_view::npos) return errorf("unclosed comment");
    pos_ = x + 2;
    auto [delim, trim] = atRightDelim();
    if (!delim) return errorf("comment ends before closing delimiter");
    if (trim) pos_ += 2;
    pos_ += right_.size();
    if (trim) pos_ += leftTrimLength(input_.substr(pos_));
    ignore();
    return State::Text;
  }

  // On a trim-marked delimiter the " -" is skipped first, so the RightDelim token holds only the
  // delimiter; whitespace after it is then dropped from the following text.
  State lexRightDelim(bool trim) {
    if (trim) {
      pos_ += 2;
      ignore();
    }
    pos_ += right_.size();
    emit(Tok::RightDelim);
    if (trim) {
      pos_ += leftTrimLength(input_.substr(pos_));
      ignore();
    }
    return State::Text;
  }

  // The right delimiter is checked before reading a rune so "}}" is never lexed as two Char
  // tokens; reaching it with a paren still open is an error.
  State lexInsideAction() {
    auto [delim, trim] = atRightDelim();
    if (delim) {
      if (parenDepth_ == 0) return lexRightDelim(trim);
      return errorf("unclosed left paren");
    }
    std::int32_t r = next();
    if (r == kEof) return errorf("unclosed action");
    // The space is given back so lexSpace counts it and can see whether it starts a " -}}" trim
    // marker.
    if (isSpace(r)) {
      backup();
      return State::Space;
    }
    switch (r) {
      case '=': emit(Tok::Assign); return State::Inside;
      // A lone ':' is only valid as the start of ":=".
      case ':':
        if (next() != '=') return errorf("expected :=");
        emit(Tok::Declare);
        return State::Inside;
      case '|': emit(Tok::Pipe); return State::Inside;
      case '"': return State::Quote;
      case '`': return State::RawQuote;
      case '$': return State::Variable;
      case '\'': return State::Char;
      // A '.' before a non-digit starts a field or the bare dot, while ".5" or a '.' at the very
      // end goes to the number scanner.
      case '.':
        if (pos_ < input_.size() && (input_[pos_] < '0' || input_[pos_] > '9')) return State::Field;
        backup();
        return State::Number;
      case '(':
        ++parenDepth_;
        emit(Tok::LeftParen);
        return State::Inside;
      case ')':
        --parenDepth_;
        if (parenDepth_ < 0) return errorf("unexpected right paren");
        emit(Tok::RightParen);
        return State::Inside;
      default: break;
    }
    // A leading sign or digit starts a number; a "-" belonging to a trim marker was already caught
    // by atRightDelim.
    if (r == '+' || r == '-' || (r >= '0' && r <= '9')) {
      backup();
      return State::Number;
    }
    if (isAlphaNumeric(r)) {
      backup();
      return State::Identifier;
    }
    // Other printable ASCII, for example ',', becomes a one-character Char token; the parser uses
    // the comma in range declarations.
    if (r < 0x7F && r >= 0x20) {
      emit(Tok::Char);
      return State::Inside;
    }
    return errorf("unrecognized character in action: %#U", r);
  }

  // At least one space was consumed, since this state is entered only after a space was given
  // back, so pos_ - 1 is in range. If the last space begins " -}}", it is given back for
  // atRightDelim. For "x -}}" there was one space, so no Space token is emitted; for "x  -}}" a
  // one-space token is emitted.
  State lexSpace() {
    int numSpaces = 0;
    while (isSpace(peek())) {
      next();
      ++numSpaces;
    }
    // A space followed by "-}}" belongs to the trim marker.
    if (hasRightTrimMarker(input_.substr(pos_ - 1)) && input_.substr(pos_ + 1).starts_with(right_)) {
      backup();
      if (numSpaces == 1) return State::Inside;
    }
    emit(Tok::Space);
    return State::Inside;
  }

  // Reads alphanumerics, then requires a terminator, so "foo$" fails with the '$'. Keywords get
  // their own token types, "true" and "false" become Bool, and any other word, such as "iffy",
  // becomes Identifier.
  State lexIdentifier() {
    for (;;) {
      std::int32_t r = next();
      if (isAlphaNumeric(r)) continue;
      backup();
      std::string_view word = input_.substr(start_, pos_ - start_);
      if (!atTerminator()) return errorf("bad character %#U", r);
      static constexpr std::pair<std::string_view, Tok> keywords[] = {
          {"block", Tok::Block},
          {"break", Tok::Break},
          {"continue", Tok::Continue},
          {"define", Tok::Define},
          {"else", Tok::Else},
          {"end", Tok::End},
          {"if", Tok::If},
          {"nil", Tok::Nil},
          {"range", Tok::Range},
          {"template", Tok::Template},
          {"with", Tok::With},
      };
      for (const auto& [name, tok] : keywords) {
        if (word == name) {
          emit(tok);
          return State::Inside;
        }
      }
      emit(word == "true" || word == "false" ? Tok::Bool : Tok::Identifier);
      return State::Inside;
    }
  }

  // Entered after '.' or '$'. A bare "." becomes Dot and a bare "$" becomes Variable. Since '.' is
  // a terminator, ".a.b" lexes as the two Field tokens ".a" and ".b", and the parser joins them
  // into one field chain.
  State lexFieldOrVariable(Tok type) {
    if (atTerminator()) {
      emit(type == Tok::Variable ? Tok::Variable : Tok::Dot);
      return State::Inside;
    }
    std::int32_t r;
    for (;;) {
      r = next();
      if (!isAlphaNumeric(r)) {
        backup();
        break;
      }
    }
    if (!atTerminator()) return errorf("bad character %#U", r);
    emit(type);
    return State::Inside;
  }

  // Entered after the opening quote. A backslash skips the next rune, so '\'' ends at the last
  // quote. The token keeps both quotes; its contents are checked only in the parser's number().
  State lexChar() {
    for (;;) {
      std::int32_t r = next();
      if (r == '\\') {
        r = next();
        if (r != kEof && r != '\n') continue;
      }
      if (r == kEof || r == '\n') return errorf("unterminated character constant");
      if (r == '\'') break;
    }
    emit(Tok::CharConstant);
    return State::Inside;
  }

  // Scans loosely and leaves validation to the parser's parse functions. The digit set's size
  // identifies the base: 11 is decimal, which alone may take an e exponent, and 23 is hexadecimal,
  // which alone may take a p exponent, so changing these strings changes both checks.
  bool scanNumber() {
    accept("+-");
    std::string_view digits = "0123456789_";
    if (accept("0")) {
      if (accept("xX"))
        digits = "0123456789abcdefABCDEF_";
      else if (accept("oO"))
        digits = "01234567_";
      else if (accept("bB"))
        digits = "01_";
    }
    acceptRun(digits);
    if (accept(".")) acceptRun(digits);
    if (digits.size() == 11 && accept("eE")) {
      accept("+-");
      acceptRun("0123456789_");
    }
    if (digits.size() == 23 && accept("pP")) {
      accept("+-");
      acceptRun("0123456789_");
    }
    accept("i");
    // A letter right after the number consumes that rune so the error shows it: "12abc" reports
    // "12a".
    if (isAlphaNumeric(peek())) {
      next();
      return false;
    }
    return true;
  }

  // A second signed part right after the first forms a complex literal, which must end in 'i':
  // "1+2i" gives Complex, and "1+2" is a bad number syntax.
  State lexNumber() {
    if (!scanNumber()) return errorf("bad number syntax: %q", input_.substr(start_, pos_ - start_));
    std::int32_t sign = peek();
    if (sign == '+' || sign == '-') {
      if (!scanNumber() || input_[pos_ - 1] != 'i')
        return errorf("bad number syntax: %q", input_.substr(start_, pos_ - start_));
      emit(Tok::Complex);
    } else {
      emit(Tok::Number);
    }
    return State::Inside;
  }

  // Like lexChar: an escaped rune is skipped, and a newline or end of input before the closing
  // quote is an error.
  State lexQuote() {
    for (;;) {
      std::int32_t r = next();
      if (r == '\\') {
        r = next();
        if (r != kEof && r != '\n') continue;
      }
      if (r == kEof || r == '\n') return errorf("unterminated quoted string");
      if (r == '"') break;
    }
    emit(Tok::String);
    return State::Inside;
  }

  // Raw strings have no escapes and may span lines; only end of input before the closing backquote
  // fails.
  State lexRawQuote() {
    for (;;) {
      std::int32_t r = next();
      if (r == kEof) return errorf("unterminated raw quoted string");
      if (r == '`') break;
    }
    emit(Tok::RawString);
    return State::Inside;
  }

  // input_, left_ and right_ are views, so the strings passed to the constructor must outlive the
  // lexer and its tokens.
  std::string_view input_, left_, right_;
  // width_ is the byte size of the last rune read by next(), which backup() subtracts.
  std::size_t pos_ = 0, start_ = 0, width_ = 0;
  // parenDepth_ counts the parentheses open in the current action.
  int parenDepth_ = 0;
  std::vector<Token> tokens_;
  // The text of the error token; the lexer stops at its first error.
  std::string error_;
};

// ---- literals ----

int hexValue(char c) {
  // Also used by parseUint as the digit value for every base up to 16; -1 rejects the character.
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// strconv.UnquoteChar: one character or escape at s[i] of a literal quoted with `quote`. A byte escape
// (\x, octal) sets `isByte`. Returns false on a syntax error.
bool unquoteChar(std::string_view s, std::size_t& i, char quote, std::uint32_t& value, bool& isByte) {
  // On success i has moved past everything consumed, so callers can loop or check what follows.
  isByte = false;
  if (i >= s.size()) return false;
  auto c = static_cast<unsigned char>(s[i]);
  // An unescaped quote of the literal's own kind inside its body is a syntax error.
  if (c == static_cast<unsigned char>(quote) && (quote == '\'' || quote == '"')) return false;
  if (c != '\\') {
    if (c < 0x80) {
      value = c;
      ++i;
      return true;
    }
    // A non-ASCII byte starts a UTF-8 sequence decoded by its lead byte; a bad lead byte or a
    // truncated sequence yields U+FFFD and consumes one byte.
    std::size_t n = (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > s.size()) {
      value = 0xFFFD;
      ++i;
      return true;
    }
    std::uint32_t r = c & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) r = (r << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    value = r;
    i += n;
    return true;
  }
  // A backslash as the last byte has no escape letter to read.
  if (i + 1 >= s.size()) return false;
  char e = s[i + 1];
  i += 2;
  switch (e) {
    case 'a': value = '\a'; return true;
    case 'b': value = '\b'; return true;
    case 'f': value = '\f'; return true;
    case 'n': value = '\n'; return true;
    case 'r': value = '\r'; return true;
    case 't': value = '\t'; return true;
    case 'v': value = '\v'; return true;
    case '\\': value = '\\'; return true;
    // An escaped quote is valid only for the matching quote, so \' inside "..." fails.
    case '\'':
    case '"':
      if (e != quote) return false;
      value = static_cast<unsigned char>(e);
      return true;
    case 'x':
    case 'u':
    case 'U': {
      std::size_t n = e == 'x' ? 2 : e == 'u' ? 4 : 8;
      if (i + n > s.size()) return false;
      std::uint32_t v = 0;
      for (std::size_t k = 0; k < n; ++k) {
        int h = hexValue(s[i + k]);
        if (h < 0) return false;
        v = (v << 4) | static_cast<std::uint32_t>(h);
      }
      i += n;
      if (e == 'x') {
        value = v;
        isByte = true;
        return true;
      }
      if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return false;
      value = v;
      return true;
    }
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7': {
      // Octal escapes need exactly three digits and are bytes: "\101" gives 65, while "\400" gives
      // 256 and fails.
      std::uint32_t v = static_cast<std::uint32_t>(e - '0');
      if (i + 2 > s.size()) return false;
      for (std::size_t k = 0; k < 2; ++k) {
        char d = s[i + k];
        if (d < '0' || d > '7') return false;
        v = v * 8 + static_cast<std::uint32_t>(d - '0');
      }
      i += 2;
      if (v > 255) return false;
      value = v;
      isByte = true;
      return true;
    }
    default: return false;
  }
}

// strconv.Unquote of a "..." or `...` literal.
std::optional<std::string> unquote(std::string_view quoted) {
  // Both ends must be the same quote character and the literal needs at least two bytes.
  if (quoted.size() < 2 || quoted.front() != quoted.back()) return std::nullopt;
  std::string_view body = quoted.substr(1, quoted.size() - 2);
  std::string out;
  // Raw strings may not contain a backquote, and their carriage returns are dropped.
  if (quoted.front() == '`') {
    if (body.find('`') != std::string_view::npos) return std::nullopt;
    for (char c : body) {
      if (c != '\r') out += c;
    }
    return out;
  }
  if (quoted.front() != '"') return std::nullopt;
  // A raw newline ends the literal with failure. Ordinary bytes, including each byte of multi-byte
  // UTF-8, are copied as they are; only backslashes and quotes go through unquoteChar, which
  // rejects an unescaped quote.
  for (std::size_t i = 0; i < body.size();) {
    if (body[i] == '\n') return std::nullopt;
    if (body[i] != '\\' && body[i] != '"') {
      out += body[i++];
      continue;
    }
    std::uint32_t v = 0;
    bool isByte = false;
    if (!unquoteChar(body, i, '"', v, isByte)) return std::nullopt;
    // Byte escapes add one raw byte, and other escapes add a rune as UTF-8: "a\x41" yields "aA".
    if (isByte)
      out += static_cast<char>(v);
    else
      appendRune(out, v);
  }
  return out;
}

// Whether the underscores of a number literal only separate digits (Go's rule).
bool underscoreOK(std::string_view s) {
  // saw is the class of the last character: '^' for the start, '0' for a digit or base prefix, '_'
  // for an underscore and '!' for anything else. "1_000" passes, while "_1", "1__0", "1_" and
  // "1_.5" fail; in "0x_1" the prefix counts as a digit.
  char saw = '^';
  std::size_t i = 0;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  bool hex = false;
  if (s.size() >= 2 && s[0] == '0') {
    // OR-ing with 0x20 lowercases ASCII letters, so "0X" and "0x" are treated alike.
    char p = static_cast<char>(s[1] | 0x20);
    if (p == 'b' || p == 'o' || p == 'x') {
      i = 2;
      saw = '0';
      hex = p == 'x';
    }
  }
  for (; i < s.size(); ++i) {
    char c = s[i];
    char lower = static_cast<char>(c | 0x20);
    if ((c >= '0' && c <= '9') || (hex && lower >= 'a' && lower <= 'f')) {
      saw = '0';
      continue;
    }
    if (c == '_') {
      if (saw != '0') return false;
      saw = '_';
      continue;
    }
    if (saw == '_') return false;
    saw = '!';
  }
  return saw != '_';
}

// strconv.ParseUint(s, 0, 64).
std::optional<std::uint64_t> parseUint(std::string_view s) {
  if (s.empty()) return std::nullopt;
  int base = 10;
  std::string_view digits = s;
  // The base comes from the prefix. A leading 0 with more characters and no letter means octal, so
  // "017" gives 15, and "0" alone stays decimal.
  if (s[0] == '0' && s.size() > 1) {
    char p = static_cast<char>(s[1] | 0x20);
    if (p == 'x')
      base = 16, digits = s.substr(2);
    else if (p == 'o')
      base = 8, digits = s.substr(2);
    else if (p == 'b')
      base = 2, digits = s.substr(2);
    else
      base = 8, digits = s.substr(1);
  }
  // Underscores are checked against the whole text, prefix included, and then skipped in the digit
  // loop.
  if (s.find('_') != std::string_view::npos && !underscoreOK(s)) return std::nullopt;
  std::uint64_t n = 0;
  bool any = false;
  for (char c : digits) {
    if (c == '_') continue;
    int d = hexValue(c);
    if (d < 0 || d >= base) return std::nullopt;
    // Checks before multiplying that n * base + d still fits in 64 bits, so an overflowing literal
    // returns nothing instead of wrapping.
    if (n > (UINT64_MAX - static_cast<std::uint64_t>(d)) / static_cast<std::uint64_t>(base)) return std::nullopt;
    n = n * base + static_cast<std::uint64_t>(d);
    any = true;
  }
  // A prefix with no digits, such as "0x", fails.
  if (!any) return std::nullopt;
  return n;
}

// strconv.ParseInt(s, 0, 64).
std::optional<std::int64_t> parseInt(std::string_view s) {
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  auto u = parseUint(s);
  if (!u) return std::nullopt;
  if (neg) {
    // The magnitude may reach INT64_MAX + 1; negating it in unsigned arithmetic and converting
    // gives INT64_MIN for "-9223372036854775808".
    if (*u > static_cast<std::uint64_t>(INT64_MAX) + 1) return std::nullopt;
    return static_cast<std::int64_t>(0 - *u);
  }
  if (*u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
  return static_cast<std::int64_t>(*u);
}

// strconv.ParseFloat(s, 64): decimal or hexadecimal (with a p exponent); out of range is a failure.
std::optional<double> parseFloat(std::string_view s) {
  // Underscores are validated on the original text before being stripped, since from_chars accepts
  // none.
  if (s.find('_') != std::string_view::npos && !underscoreOK(s)) return std::nullopt;
  std::string clean;
  for (char c : s) {
    if (c != '_') clean += c;
  }
  bool neg = false;
  std::string_view body = clean;
  // The sign is removed here and applied at the end; a second sign, as in "+-1", is rejected.
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    neg = body[0] == '-';
    body.remove_prefix(1);
  }
  if (body.empty() || body[0] == '+' || body[0] == '-') return std::nullopt;
  double v = 0;
  std::from_chars_result res;
  // from_chars takes hex digits without the "0x" prefix, so it is stripped, and a hex float must
  // have a p exponent.
  if (body.size() > 2 && body[0] == '0' && (body[1] | 0x20) == 'x') {
    std::string_view hex = body.substr(2);
    if (hex.find_first_of("pP") == std::string_view::npos || hex.empty() || hex[0] == 'p' || hex[0] == 'P')
      return std::nullopt;
    res = std::from_chars(hex.data(), hex.data() + hex.size(), v, std::chars_format::hex);
    // The whole text must be consumed, and an out-of-range value such as "1e400" makes ec
    // non-zero, so it fails as well.
    if (res.ec != std::errc() || res.ptr != hex.data() + hex.size()) return std::nullopt;
  } else {
    res = std::from_chars(body.data(), body.data() + body.size(), v, std::chars_format::general);
    if (res.ec != std::errc() || res.ptr != body.data() + body.size()) return std::nullopt;
  }
  return neg ? -v : v;
}

// ---- parser ----

struct ParseFailure {
  // Thrown by Parser::errorf and caught in parseInto, which turns it into a failed Status.
  std::string message;
};

// How deeply control structures and parenthesised pipelines may nest.
constexpr int kMaxNesting = 400;

// The parser reads the lexer's tokens by index: index_ is the cursor and seen_ is the furthest
// token read, used for the line in error messages. scope_ points at the Scope of the template
// being parsed, which lives on the stack of parseTop or parseNested. Every error throws
// ParseFailure.
class Parser {
 public:
  Parser(TemplateSet& set, std::string_view name, std::shared_ptr<const std::string> source, std::vector<Token> tokens)
      : set_(set), parseName_(name), source_(std::move(source)), tokens_(std::move(tokens)) {}

  void parseTop() {
    // Each template starts with "$" already declared.
    Scope top{{"$"}, 0};
    scope_ = &top;
    auto root = std::make_unique<ListNode>(peek().pos);
    while (peek().type != Tok::Eof) {
      if (peek().type == Tok::LeftDelim) {
        // The index is saved so a "{{" not followed by "define" is restored and read again by
        // textOrAction.
        std::size_t delim = index_;
        next();
        if (nextNonSpace().type == Tok::Define) {
          parseDefinition();
          continue;
        }
        index_ = delim;
      }
      NodePtr n = textOrAction();
      // A stray {{end}} or {{else}} at top level has no construct to close.
      if (n->type == NodeType::End || n->type == NodeType::Else) errorf("unexpected %s", n->text());
      root->nodes.push_back(std::move(n));
    }
    // The root is added after the definitions have been parsed, and add ignores a whitespace-only
    // root when a non-empty tree of that name already exists.
    add(std::string(parseName_), std::move(root));
  }

 private:
  // Counts one level of nesting for as long as it lives; too deep a template is refused.
  struct Nesting {
    // errorf throws, so exceeding kMaxNesting ends the parse; the destructor still decrements
    // depth_ when a later error unwinds through a live Nesting.
    explicit Nesting(Parser& p) : parser(p) {
      if (++parser.depth_ > kMaxNesting) parser.errorf("max expression depth exceeded");
    }
    ~Nesting() { --parser.depth_; }
    Parser& parser;
  };

  // What a template being parsed has declared: its variables and how deep in ranges it is.
  struct Scope {
    // A flat list of declared names; control() truncates it back to its size at entry, so
    // variables declared inside if, range or with are unknown after their {{end}}.
    std::vector<std::string> vars;
    // Raised only while a range body is parsed; breakControl rejects {{break}} and {{continue}}
    // when it is zero.
    int rangeDepth = 0;
  };

  // -- token stream --

  const Token& at(std::size_t i) {
    // Reads past the end return the last token, which is always Eof or Error, so loops looking for
    // Eof terminate.
    if (i >= tokens_.size()) i = tokens_.size() - 1;
    if (i > seen_) seen_ = i;
    return tokens_[i];
  }
  const Token& next() {
    const Token& t = at(index_);
    // index_ stops at the vector size, so repeated reads at the end keep returning the last token.
    if (index_ < tokens_.size()) ++index_;
    return t;
  }
  // Undoes one next(); it assumes the previous read advanced.
  void backup() { --index_; }
  const Token& peek() { return at(index_); }
  // Terminates because the last token, Eof or Error, is never a Space.
  const Token& nextNonSpace() {
    for (;;) {
      const Token& t = next();
      if (t.type != Tok::Space) return t;
    }
  }
  const Token& peekNonSpace() {
    // Only the non-space token is given back, so the spaces before it stay consumed and a
    // following peek() sees that token directly.
    const Token& t = nextNonSpace();
    backup();
    return t;
  }

  // Go's description of a token in messages: "EOF", <keyword>, a quoted value cut after 10 characters.
  static std::string describe(const Token& t) {
    if (t.type == Tok::Eof) return "EOF";
    if (t.type == Tok::Error) return std::string(t.val);
    // Keywords are shown in angle brackets, for example "<end>".
    if (isKeyword(t.type)) return "<" + std::string(t.val) + ">";
    if (t.val.size() <= 10) return quote(t.val);
    // Counts rune starts, meaning bytes that are not UTF-8 continuation bytes; when the eleventh
    // rune starts, the cut falls there, so a 15-letter value shows its first 10 letters, quoted,
    // then "...".
    std::size_t runes = 0, cut = t.val.size();
    for (std::size_t i = 0; i < t.val.size(); ++i) {
      if ((static_cast<unsigned char>(t.val[i]) & 0xC0) != 0x80 && runes++ == 10) {
        cut = i;
        break;
      }
    }
    return quote(t.val.substr(0, cut)) + "...";
  }

  // Stops the parse with the message, prefixed with the template name and the line of the last token read.
  template <class... A>
  [[noreturn]] void errorf(FormatString<A...> format, const A&... args) {
    const Token& t = tokens_[std::min(seen_, tokens_.size() - 1)];
    std::size_t line =
        1 + std::count(source_->begin(), source_->begin() + static_cast<long>(std::min(t.pos, source_->size())), '\n');
    throw ParseFailure{base::sprintf("template: %s:%d: %s", parseName_, line, base::sprintf(format, args...))};
  }

  [[noreturn]] void unexpected(const Token& t, std::string_view context) {
    errorf("unexpected %s in %s", describe(t), context);
  }

  // Skips spaces and then requires the given type, reporting the found token with the context
  // otherwise.
  const Token& expect(Tok type, std::string_view context) {
    const Token& t = nextNonSpace();
    if (t.type != type) unexpected(t, context);
    return t;
  }

  // -- trees --

  static bool isEmptyTree(const Node* n) {
    // A missing tree, whitespace-only text and lists made only of such parts count as empty; any
    // action makes a tree non-empty.
    if (n == nullptr) return true;
    switch (n->type) {
      case NodeType::List:
        for (const auto& child : static_cast<const ListNode*>(n)->nodes) {
          if (!isEmptyTree(child.get())) return false;
        }
        return true;
      case NodeType::Text: {
        const std::string& s = static_cast<const TextNode*>(n)->value;
        return s.find_first_not_of(" \t\r\n\v\f") == std::string::npos;
      }
      default: return false;
    }
  }

  // Installs a tree unless a non-empty one of that name exists; two non-empty ones are an error.
  void add(const std::string& name, std::unique_ptr<ListNode> root) {
    auto it = set_.trees.find(name);
    // A whitespace-only new tree never replaces a real one, and a repeated non-empty definition,
    // as in two {{define "a"}}x{{end}}, is an error.
    if (it != set_.trees.end() && !isEmptyTree(it->second->root.get())) {
      if (!isEmptyTree(root.get())) errorf("template: multiple definition of template %q", name);
      return;
    }
    auto tree = std::make_shared<Tree>();
    tree->name = name;
    tree->parseName = std::string(parseName_);
    tree->source = source_;
    tree->root = std::move(root);
    // insert_or_assign also replaces an existing empty tree of that name.
    set_.trees.insert_or_assign(name, std::move(tree));
  }

  // Parses a nested template (define or block body) with a scope of its own.
  std::unique_ptr<ListNode> parseNested(std::string_view context) {
    // The nested body cannot see the outer variables and starts outside any range, so {{break}}
    // inside a block body within a range is rejected.
    Scope inner{{"$"}, 0};
    Scope* outer = scope_;
    scope_ = &inner;
    auto [list, end] = itemList();
    // A define or block body must be closed by {{end}}; an {{else}} ending it is an error.
    if (end->type != NodeType::End) errorf("unexpected %s in %s", end->text(), context);
    scope_ = outer;
    return std::move(list);
  }

  // Called after "{{define" was consumed; the form is {{define "name"}}body{{end}}, and the name
  // may be a quoted or raw string.
  void parseDefinition() {
    constexpr std::string_view context = "define clause";
    const Token& nameToken = nextNonSpace();
    if (nameToken.type != Tok::String && nameToken.type != Tok::RawString) unexpected(nameToken, context);
    auto name = unquote(nameToken.val);
    if (!name) errorf("invalid syntax");
    expect(Tok::RightDelim, context);
    auto root = parseNested(context);
    add(*name, std::move(root));
  }

  // Returns the list together with the End or Else marker that stopped it, which the caller
  // checks; reaching Eof first is an error.
  std::pair<std::unique_ptr<ListNode>, NodePtr> itemList() {
    auto list = std::make_unique<ListNode>(peekNonSpace().pos);
    while (peekNonSpace().type != Tok::Eof) {
      NodePtr n = textOrAction();
      if (n->type == NodeType::End || n->type == NodeType::Else) return {std::move(list), std::move(n)};
      list->nodes.push_back(std::move(n));
    }
    errorf("unexpected EOF");
  }

  NodePtr textOrAction() {
    const Token& t = nextNonSpace();
    switch (t.type) {
      // The TextNode copies the text, so it does not depend on the token's view.
      case Tok::Text: return std::make_unique<TextNode>(t.pos, std::string(t.val));
      case Tok::LeftDelim: return action();
      default: unexpected(t, "input");
    }
  }

  // Keywords dispatch to their constructs. Any other token is given back and the action is parsed
  // as a pipeline up to the right delimiter.
  NodePtr action() {
    const Token& t = nextNonSpace();
    switch (t.type) {
      case Tok::Block: return blockControl();
      case Tok::Break: return breakControl(t.pos, "break");
      case Tok::Continue: return breakControl(t.pos, "continue");
      case Tok::Else: return elseControl();
      // {{end}} must be followed at once by the right delimiter.
      case Tok::End: return std::make_unique<MarkerNode>(NodeType::End, expect(Tok::RightDelim, "end").pos);
      case Tok::If: return control(NodeType::If, "if");
      case Tok::Range: return control(NodeType::Range, "range");
      case Tok::Template: return templateControl();
      case Tok::With: return control(NodeType::With, "with");
      default: break;
    }
    backup();
    std::size_t pos = peek().pos;
    return std::make_unique<ActionNode>(pos, pipeline("command", Tok::RightDelim));
  }

  // The form must be exactly {{break}} or {{continue}} and must sit inside a range of the current
  // template.
  NodePtr breakControl(std::size_t pos, std::string_view word) {
    const Token& t = nextNonSpace();
    if (t.type != Tok::RightDelim) unexpected(t, base::sprintf("{{%s}}", word));
    if (scope_->rangeDepth == 0) errorf("{{%s}} outside {{range}}", word);
    return std::make_unique<MarkerNode>(word == "break" ? NodeType::Break : NodeType::Continue, pos);
  }

  NodePtr elseControl() {
    // For "else if" and "else with" the keyword token is left unread, only the spaces before it
    // consumed, so control() finds it with peek().
    const Token& peeked = peekNonSpace();
    // "{{else if ...}}" and "{{else with ...}}" read as "{{else}}{{if ...}}...{{end}}".
    if (peeked.type == Tok::If || peeked.type == Tok::With)
      return std::make_unique<MarkerNode>(NodeType::Else, peeked.pos);
    const Token& t = expect(Tok::RightDelim, "else");
    return std::make_unique<MarkerNode>(NodeType::Else, t.pos);
  }

  // Handles {{kw pipeline}} list, optionally {{else}} list, then {{end}}. mark records the
  // variable count so declarations from the pipeline and body are dropped at the end.
  NodePtr control(NodeType type, std::string_view context) {
    Nesting nesting(*this);
    std::size_t mark = scope_->vars.size();
    auto node = std::make_unique<BranchNode>(type, 0);
    node->pipe = pipeline(context, Tok::RightDelim);
    node->pos = node->pipe->pos;
    // rangeDepth is raised only around the main body, so {{break}} in a range's else branch is
    // rejected.
    if (type == NodeType::Range) ++scope_->rangeDepth;
    auto [list, end] = itemList();
    if (type == NodeType::Range) --scope_->rangeDepth;
    node->list = std::move(list);
    if (end->type == NodeType::Else) {
      // {{if a}}x{{else if b}}y{{end}} becomes If(a, [x], [If(b, [y])]); the inner control
      // consumes the one {{end}}, and every link of the chain adds one nesting level.
      if (type == NodeType::If && peek().type == Tok::If) {
        next();
        node->elseList = std::make_unique<ListNode>(end->pos);
        node->elseList->nodes.push_back(control(NodeType::If, "if"));
      } else if (type == NodeType::With && peek().type == Tok::With) {
        next();
        node->elseList = std::make_unique<ListNode>(end->pos);
        node->elseList->nodes.push_back(control(NodeType::With, "with"));
      } else {
        auto [elseList, elseEnd] = itemList();
        if (elseEnd->type != NodeType::End) errorf("expected end; found %s", elseEnd->text());
        node->elseList = std::move(elseList);
      }
    }
    scope_->vars.resize(mark);
    return node;
  }

  // Accepts a quoted or raw string token and returns its unquoted value; any other token is
  // reported as unexpected in the context.
  std::string templateName(const Token& t, std::string_view context) {
    if (t.type != Tok::String && t.type != Tok::RawString) unexpected(t, context);
    auto name = unquote(t.val);
    if (!name) errorf("invalid syntax");
    return *name;
  }

  // Form {{template "name"}} or {{template "name" pipeline}}; pipe stays null when the right
  // delimiter follows the name.
  NodePtr templateControl() {
    constexpr std::string_view context = "template clause";
    const Token& t = nextNonSpace();
    std::size_t pos = t.pos;
    std::string name = templateName(t, context);
    std::unique_ptr<PipeNode> pipe;
    if (nextNonSpace().type != Tok::RightDelim) {
      // Gives the peeked token back so pipeline reads it as its first token; the spaces before it
      // stay consumed.
      backup();
      pipe = pipeline(context, Tok::RightDelim);
    }
    return std::make_unique<TemplateNode>(pos, std::move(name), std::move(pipe));
  }

  // {{block "name" pipeline}}body{{end}} both defines "name" through add and returns a node
  // invoking it with the pipeline. The pipeline is required, and a missing one fails with "missing
  // value for block clause".
  NodePtr blockControl() {
    Nesting nesting(*this);
    constexpr std::string_view context = "block clause";
    const Token& t = nextNonSpace();
    std::size_t pos = t.pos;
    std::string name = templateName(t, context);
    auto pipe = pipeline(context, Tok::RightDelim);
    auto root = parseNested(context);
    add(name, std::move(root));
    return std::make_unique<TemplateNode>(pos, std::move(name), std::move(pipe));
  }

  std::unique_ptr<PipeNode> pipeline(std::string_view context, Tok end) {
    auto pipe = std::make_unique<PipeNode>(peekNonSpace().pos);
    // Declarations: "$x :=", "$x =", or "$i, $e :=" in a range.
    for (;;) {
      const Token& v = peekNonSpace();
      if (v.type != Tok::Variable) break;
      // Saved so a variable that starts no declaration, as in "$x | f", is read again as an
      // operand.
      std::size_t variableIndex = index_;
      next();
      const Token& following = peekNonSpace();
      if (following.type == Tok::Assign || following.type == Tok::Declare) {
        pipe->isAssign = following.type == Tok::Assign;
        nextNonSpace();
        pipe->decl.push_back(std::make_unique<VariableNode>(v.pos, std::vector<std::string>{std::string(v.val)}));
        // The name joins the scope before the pipeline's commands and the construct's body are
        // parsed.
        scope_->vars.emplace_back(v.val);
        break;
      }
      // A comma is allowed only in range, for two variables: in "$i, $e := ." the comma after $i
      // continues the loop and $e then takes ":=". A comma after a second variable, or any comma
      // outside range, gives "too many declarations".
      if (following.type == Tok::Char && following.val == ",") {
        nextNonSpace();
        pipe->decl.push_back(std::make_unique<VariableNode>(v.pos, std::vector<std::string>{std::string(v.val)}));
        scope_->vars.emplace_back(v.val);
        if (context == "range" && pipe->decl.size() < 2) {
          Tok t = peekNonSpace().type;
          if (t == Tok::Variable || t == Tok::RightDelim || t == Tok::RightParen) continue;
          errorf("range can only initialize variables");
        }
        errorf("too many declarations in %s", context);
      }
      index_ = variableIndex;
      break;
    }
    // Each token that can start an operand begins a command; command() consumes a trailing '|'
    // itself, so the loop continues with the next stage until the end token.
    for (;;) {
      const Token& t = nextNonSpace();
      if (t.type == end) {
        checkPipeline(*pipe, context);
        return pipe;
      }
      switch (t.type) {
        case Tok::Bool:
        case Tok::CharConstant:
        case Tok::Complex:
        case Tok::Dot:
        case Tok::Field:
        case Tok::Identifier:
        case Tok::Number:
        case Tok::Nil:
        case Tok::RawString:
        case Tok::String:
        case Tok::Variable:
        case Tok::LeftParen:
          backup();
          pipe->cmds.push_back(command());
          break;
        default: unexpected(t, context);
      }
    }
  }

  void checkPipeline(const PipeNode& pipe, std::string_view context) {
    // An empty pipeline reports the context, for example "missing value for if".
    if (pipe.cmds.empty()) errorf("missing value for %s", context);
    // Stages are numbered from 1 and only the first may begin with a literal or the dot: "{{f |
    // 3}}" fails with stage 2.
    for (std::size_t i = 1; i < pipe.cmds.size(); ++i) {
      switch (pipe.cmds[i]->args[0]->type) {
        case NodeType::Bool:
        case NodeType::Dot:
        case NodeType::Nil:
        case NodeType::Number:
        case NodeType::String: errorf("non executable command in pipeline stage %d", i + 1);
        default: break;
      }
    }
  }

  std::unique_ptr<CommandNode> command() {
    // Operands are read until '|', a right delimiter or a right paren; the '|' is consumed while
    // the closing tokens are given back to the caller.
    auto cmd = std::make_unique<CommandNode>(peekNonSpace().pos);
    for (;;) {
      // Consumes the spaces before the operand so operand() starts at a real token.
      peekNonSpace();
      NodePtr operand = this->operand();
      // operand returns null when the token cannot start one, and term has already given it back,
      // so the next() below reads it. For "f a b | g" the command becomes [f a b] and the Pipe
      // ends it.
      if (operand) cmd->args.push_back(std::move(operand));
      const Token& t = next();
      if (t.type == Tok::Space) continue;
      // An Error token carries the lexer's message, which becomes the parse error.
      if (t.type == Tok::Error) errorf("%s", t.val);
      if (t.type == Tok::RightDelim || t.type == Tok::RightParen) {
        backup();
      } else if (t.type != Tok::Pipe) {
        errorf("unexpected %s in operand", describe(t));
      }
      break;
    }
    if (cmd->args.empty()) errorf("empty command");
    return cmd;
  }

  NodePtr operand() {
    NodePtr node = term();
    if (!node) return nullptr;
    // Field tokens directly after a term form a chain.
    if (peek().type != Tok::Field) return node;
    auto chain = std::make_unique<ChainNode>(peek().pos, nullptr);
    while (peek().type == Tok::Field) chain->fields.emplace_back(next().val.substr(1));
    // ".a" with ".b" merges into FieldNode{a, b}, and "$x" with ".y" into VariableNode{$x, y}.
    // Other terms, such as "(f).y", keep a ChainNode, and literals such as "\"s\".x" are errors.
    switch (node->type) {
      case NodeType::Field: {
        auto* field = static_cast<FieldNode*>(node.get());
        std::vector<std::string> ident = std::move(field->ident);
        for (auto& f : chain->fields) ident.push_back(std::move(f));
        return std::make_unique<FieldNode>(chain->pos, std::move(ident));
      }
      case NodeType::Variable: {
        auto* variable = static_cast<VariableNode*>(node.get());
        std::vector<std::string> ident = std::move(variable->ident);
        for (auto& f : chain->fields) ident.push_back(std::move(f));
        return std::make_unique<VariableNode>(chain->pos, std::move(ident));
      }
      case NodeType::Bool:
      case NodeType::String:
      case NodeType::Number:
      case NodeType::Nil:
      case NodeType::Dot: errorf("unexpected . after term %q", node->text());
      default: chain->node = std::move(node); return chain;
    }
  }

  NodePtr term() {
    const Token& t = nextNonSpace();
    switch (t.type) {
      case Tok::Error: errorf("%s", t.val);
      case Tok::Identifier:
        // Functions are checked when parsing, so a function must be registered in the set or be a
        // builtin before the text is parsed.
        if (!set_.funcs.contains(t.val) && !isBuiltin(t.val)) errorf("function %q not defined", t.val);
        return std::make_unique<IdentifierNode>(t.pos, std::string(t.val));
      case Tok::Dot: return std::make_unique<MarkerNode>(NodeType::Dot, t.pos);
      case Tok::Nil: return std::make_unique<MarkerNode>(NodeType::Nil, t.pos);
      case Tok::Variable: return useVar(t);
      case Tok::Field:
        return std::make_unique<FieldNode>(t.pos, std::vector<std::string>{std::string(t.val.substr(1))});
      case Tok::Bool: return std::make_unique<BoolNode>(t.pos, t.val == "true");
      case Tok::CharConstant:
      case Tok::Complex:
      case Tok::Number: return number(t);
      case Tok::LeftParen: {
        // A parenthesised pipeline becomes a term of its own and counts one nesting level.
        Nesting nesting(*this);
        return pipeline("parenthesized pipeline", Tok::RightParen);
      }
      case Tok::String:
      case Tok::RawString: {
        auto s = unquote(t.val);
        if (!s) errorf("invalid syntax");
        // The node keeps both the quoted source text and the unquoted value.
        return std::make_unique<StringNode>(t.pos, std::string(t.val), std::move(*s));
      }
      // The token is given back so command() can see whether it ends the command.
      default: backup(); return nullptr;
    }
  }

  NodePtr useVar(const Token& t) {
    std::string name(t.val);
    // Looks through the whole flat list of the current scope; "$" is always present, and fields
    // after the name are added later by operand().
    if (std::find(scope_->vars.begin(), scope_->vars.end(), name) == scope_->vars.end())
      errorf("undefined variable %q", name);
    return std::make_unique<VariableNode>(t.pos, std::vector<std::string>{std::move(name)});
  }

  NodePtr number(const Token& t) {
    auto node = std::make_unique<NumberNode>(t.pos, std::string(t.val));
    std::string_view text = t.val;
    if (t.type == Tok::CharConstant) {
      // A character constant becomes an integer: 'a' gives 97. Exactly one character or escape
      // must precede the closing quote, so 'ab' is malformed.
      std::size_t i = 1;
      std::uint32_t r = 0;
      bool isByte = false;
      if (!unquoteChar(text, i, '\'', r, isByte)) errorf("invalid syntax");
      if (text.substr(i) != "'") errorf("malformed character constant: %s", text);
      node->value = static_cast<std::int64_t>(r);
      return node;
    }
    if (t.type == Tok::Complex || text.ends_with('i')) errorf("complex constant %s is not supported", text);
    auto u = parseUint(text);
    auto i = parseInt(text);
    // A hex integer such as "0x1E" contains 'E', so it is exempt from the float-syntax test unless
    // it has a p exponent.
    bool isHexInt = text.size() > 2 && text[0] == '0' && (text[1] | 0x20) == 'x' &&
                    text.find_first_of("pP") == std::string_view::npos;
    bool floatSyntax = !isHexInt && text.find_first_of(".eEpP") != std::string_view::npos;
    // A value in int64 range is stored as an integer, or as a double when written with float
    // syntax. A value fitting only uint64, such as 18446744073709551615, is flagged as overflowing
    // int and gets no value.
    if (i) {
      node->value = floatSyntax ? Value(static_cast<double>(*i)) : Value(*i);
    } else if (u) {
      if (floatSyntax)
        node->value = static_cast<double>(*u);
      else
        node->overflowsInt = true;
    } else {
      // Otherwise the text must parse as a float, "1e3" giving 1000; an integer-looking text that
      // overflows, such as 99999999999999999999, reports integer overflow.
      auto f = parseFloat(text);
      if (!f) errorf("illegal number syntax: %q", text);
      if (text.find_first_of(".eEpP") == std::string_view::npos) errorf("integer overflow: %q", text);
      node->value = *f;
    }
    return node;
  }

  TemplateSet& set_;
  // A view of the caller's name, valid only during parseInto; each Tree copies it into a string.
  std::string_view parseName_;
  // Shared with every tree the parse adds, and the owner of the text the token views point into.
  std::shared_ptr<const std::string> source_;
  std::vector<Token> tokens_;
  std::size_t index_ = 0;
  std::size_t seen_ = 0;
  // The current count of nested control structures and parenthesised pipelines.
  int depth_ = 0;
  Scope* scope_ = nullptr;
};

}  // namespace

Status parseInto(TemplateSet& set, std::string_view name, std::string_view text, std::string_view leftDelim,
                 std::string_view rightDelim) {
  // The text is copied into shared storage so tokens and trees refer to memory that outlives the
  // caller's string.
  auto source = std::make_shared<const std::string>(text);
  // Empty delimiters fall back to "{{" and "}}".
  Lexer lexer(*source, leftDelim.empty() ? "{{" : leftDelim, rightDelim.empty() ? "}}" : rightDelim);
  // The whole input is lexed first, and a lexing error surfaces only when the parser reaches the
  // Error token. The lexer stays alive during parsing because that token's text points into it.
  std::vector<Token> tokens = lexer.run();
  try {
    Parser parser(set, name, source, std::move(tokens));
    parser.parseTop();
  } catch (const ParseFailure& failure) {
    // Trees are added while the parse goes on, and on failure every tree in the set is cleared,
    // including those from earlier successful parses.
    set.trees.clear();
    return fail(failure.message);
  }
  return {};
}

}  // namespace velto::base::tmpl::detail
