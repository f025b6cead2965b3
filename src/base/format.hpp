// Go-style formatting: the one printer of Go's fmt verbs. Messages use sprintf, errorf (base/error.hpp) and printf
// with a format that is checked when compiling; the template engine's printf runs the same engine over its values.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace velto::base {

class Error;

// What the format check knows about an argument.
enum class FormatArgKind : std::uint8_t { String, Signed, Unsigned, Float, Bool, Error, Strings };

template <class T>
inline constexpr bool kFormattable =
    std::is_arithmetic_v<T> || std::is_same_v<T, Error> || std::is_same_v<T, std::vector<std::string>> ||
    std::is_convertible_v<const T&, std::string_view>;

// The kind of an argument type; a type that is none of these does not compile.
template <class T>
consteval FormatArgKind formatArgKind() {
  using U = std::remove_cvref_t<T>;
  static_assert(kFormattable<U>, "format arguments are strings, integers, floats, bools, errors and string lists");
  if constexpr (std::is_same_v<U, bool>)
    return FormatArgKind::Bool;
  else if constexpr (std::is_integral_v<U>)
    return std::is_signed_v<U> ? FormatArgKind::Signed : FormatArgKind::Unsigned;
  else if constexpr (std::is_floating_point_v<U>)
    return FormatArgKind::Float;
  else if constexpr (std::is_same_v<U, Error>)
    return FormatArgKind::Error;
  else if constexpr (std::is_same_v<U, std::vector<std::string>>)
    return FormatArgKind::Strings;
  else
    return FormatArgKind::String;
}

// The compile-time check of a format. Each failure calls one of these functions, which are declared only, so the
// compiler stops with the function's name as the reason.
namespace format_errors {
void the_format_has_more_verbs_than_arguments();
void the_format_has_fewer_verbs_than_arguments();
void the_format_ends_inside_a_verb();
void the_verb_is_not_one_this_formatter_knows();
void the_verb_needs_an_integer();  // %d %b %o %O %c %U, and a '*' width or precision
void the_verb_needs_a_string();    // %s (a string, an error or a string list)
void the_verb_needs_a_bool();      // %t
void the_verb_needs_a_float();     // %e %E %f %F %g %G
void the_verb_w_needs_an_error();  // %w
void the_verb_does_not_fit_the_argument();
}  // namespace format_errors

namespace format_check {

consteval bool isInteger(FormatArgKind k) { return k == FormatArgKind::Signed || k == FormatArgKind::Unsigned; }

consteval void checkVerb(char verb, FormatArgKind k) {
  using K = FormatArgKind;
  switch (verb) {
    case 'v': return;
    case 'w':
      if (k != K::Error) format_errors::the_verb_w_needs_an_error();
      return;
    case 'd':
    case 'b':
    case 'o':
    case 'O':
    case 'c':
    case 'U':
      if (!isInteger(k)) format_errors::the_verb_needs_an_integer();
      return;
    case 's':
      if (k != K::String && k != K::Error && k != K::Strings) format_errors::the_verb_needs_a_string();
      return;
    case 'q':
    case 'x':
    case 'X':
      if (k != K::String && k != K::Error && k != K::Strings && !isInteger(k))
        format_errors::the_verb_does_not_fit_the_argument();
      return;
    case 't':
      if (k != K::Bool) format_errors::the_verb_needs_a_bool();
      return;
    case 'e':
    case 'E':
    case 'f':
    case 'F':
    case 'g':
    case 'G':
      if (k != K::Float) format_errors::the_verb_needs_a_float();
      return;
    default: format_errors::the_verb_is_not_one_this_formatter_knows();
  }
}

// Walks the format as the engine does: flags "#0+- ", a width (digits or '*'), a precision ('.' then digits or
// '*'), one verb; each '*' and each verb other than %% takes the next argument.
consteval void check(std::string_view format, std::span<const FormatArgKind> kinds) {
  std::size_t next = 0;
  auto take = [&]() {
    if (next >= kinds.size()) format_errors::the_format_has_more_verbs_than_arguments();
    return kinds[next++];
  };
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') continue;
    ++i;
    while (i < format.size() && std::string_view("#0+- ").find(format[i]) != std::string_view::npos) ++i;
    for (int part = 0; part < 2; ++part) {
      if (part == 1) {
        if (i >= format.size() || format[i] != '.') break;
        ++i;
      }
      if (i < format.size() && format[i] == '*') {
        if (!isInteger(take())) format_errors::the_verb_needs_an_integer();
        ++i;
      } else {
        while (i < format.size() && format[i] >= '0' && format[i] <= '9') ++i;
      }
    }
    if (i >= format.size()) format_errors::the_format_ends_inside_a_verb();
    if (format[i] == '%') continue;
    checkVerb(format[i], take());
  }
  if (next != kinds.size()) format_errors::the_format_has_fewer_verbs_than_arguments();
}

}  // namespace format_check

// A format string whose verbs were checked against the argument types A... when compiling: their number, and that
// each verb fits its argument (%d an integer, %w an error, %s a string, ...). Built implicitly from a literal.
template <class... A>
class BasicFormatString {
 public:
  template <class S>
  requires std::convertible_to<const S&, std::string_view>
  consteval BasicFormatString(const S& text) : text_(text) {
    const std::array<FormatArgKind, sizeof...(A)> kinds = {formatArgKind<A>()...};
    format_check::check(text_, kinds);
  }
  constexpr std::string_view text() const { return text_; }

 private:
  std::string_view text_;
};

// The format parameter of a function that formats `args` of types A... (the types are taken from the arguments).
template <class... A>
using FormatString = BasicFormatString<std::type_identity_t<A>...>;

// One argument of the formatter: a view of the caller's value, valid for the length of the call.
class FormatArg {
 public:
  using Value = std::variant<std::string_view, std::int64_t, std::uint64_t, double, bool, const Error*,
                             const std::vector<std::string>*>;

  FormatArg(std::string_view s) : value_(s) {}
  FormatArg(const std::string& s) : value_(std::string_view(s)) {}
  FormatArg(const char* s) : value_(std::string_view(s ? s : "")) {}
  FormatArg(bool b) : value_(b) {}
  FormatArg(const Error& e) : value_(&e) {}
  FormatArg(const std::vector<std::string>& v) : value_(&v) {}
  FormatArg(double d) : value_(d) {}
  template <class I>
  requires(std::is_integral_v<I> && !std::is_same_v<I, bool>) FormatArg(I i) {
    if constexpr (std::is_signed_v<I>)
      value_ = static_cast<std::int64_t>(i);
    else
      value_ = static_cast<std::uint64_t>(i);
  }

  const Value& value() const { return value_; }

 private:
  Value value_;
};

// Formats with Go's fmt rules, checking the format only at run time: a verb that does not fit its argument prints
// as "%!d(string=x)", a missing argument as "%!s(MISSING)", extra ones as "%!(EXTRA int=1)".
std::string sprintfArgs(std::string_view format, std::span<const FormatArg> args);

// Go's fmt.Sprintf: the verbs %v %s %d %q %t %x %X %o %O %b %c %U %e %E %f %F %g %G with the flags "#0+- ", width
// and precision; %w prints like %v (errorf keeps its argument as the cause).
template <class... A>
std::string sprintf(FormatString<A...> format, const A&... args) {
  const std::array<FormatArg, sizeof...(A)> list = {FormatArg(args)...};
  return sprintfArgs(format.text(), list);
}

// Writes text to a stream as it is (no line break added).
void writeText(std::FILE* stream, std::string_view text);

// Go's fmt.Printf: the sprintf text on standard output.
template <class... A>
void printf(FormatString<A...> format, const A&... args) {
  writeText(stdout, sprintf<A...>(format, args...));
}

// Go's fmt.Fprintf to a C stream (standard error for the error line).
template <class... A>
void fprintf(std::FILE* stream, FormatString<A...> format, const A&... args) {
  writeText(stream, sprintf<A...>(format, args...));
}

// Go's strconv.Quote: a double-quoted string; \a \b \f \n \r \t \v \\ \" escaped, other runes that are not
// printable as \xNN, \uNNNN or \UNNNNNNNN, and each byte of an invalid UTF-8 sequence as \xNN.
std::string quote(std::string_view s);

// The engine that sprintf and the template engine's printf share.
namespace gofmt {

// The flags, width and precision of one verb.
struct Flags {
  bool minus = false, plus = false, sharp = false, space = false, zero = false;
  bool plusV = false;  // %+v: field names in records; the plus flag itself is cleared
  bool hasWidth = false, hasPrec = false;
  int width = 0, prec = 0;
};

// The arguments of one formatting, as the engine reads and prints them.
class Arguments {
 public:
  virtual std::size_t size() const = 0;
  // The value of argument i when it is an integer: a '*' width or precision takes it.
  virtual std::optional<std::int64_t> integer(std::size_t i) const = 0;
  // Appends argument i under the verb; a verb that does not fit appends badVerb's text.
  virtual void format(std::string& out, std::size_t i, char32_t verb, const Flags& flags) const = 0;
  // How an unused argument shows in "%!(EXTRA ...)": "type=value", or "<nil>".
  virtual std::string describe(std::size_t i) const = 0;

 protected:
  ~Arguments() = default;
};

// Go's fmt.Sprintf over `args`.
std::string format(std::string_view format, const Arguments& args);

// Appends `s` padded to the width with spaces (zeros when `zeroAllowed` and the flag asks), counting runes.
void pad(std::string& out, std::string_view s, const Flags& f, bool zeroAllowed = false);
// "%!d(string=x)": a verb that does not fit its argument.
void badVerb(std::string& out, char32_t verb, std::string_view typeName, std::string_view valueText);

// The verbs of each kind of value; each returns false, writing nothing, when the verb does not fit.
bool formatBool(std::string& out, bool value, char32_t verb, const Flags& f);
// An integer given as sign and magnitude, so that every int64 and uint64 fits: %v %d %b %o %O %x %X %c %q %U.
bool formatInteger(std::string& out, bool negative, std::uint64_t magnitude, char32_t verb, const Flags& f);
bool formatFloat(std::string& out, double value, char32_t verb, const Flags& f);
// %v %s %q %x %X.
bool formatString(std::string& out, std::string_view s, char32_t verb, const Flags& f);

// A float as %v prints it (strconv.FormatFloat(v, 'g', -1, 64)).
std::string floatText(double value);

}  // namespace gofmt

}  // namespace velto::base
