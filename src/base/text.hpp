// Small helpers for ASCII text: the white space and letter case of tool output, headers and attribute values.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velto::base {

// `s` without leading and trailing ASCII white space (space, \t, \n, \v, \f, \r), as Go's strings.TrimSpace treats
// ASCII text.
std::string_view trimAsciiSpace(std::string_view s);

// `s` with ASCII letters in lower case; other bytes unchanged.
std::string asciiLower(std::string_view s);
// `s` with ASCII letters in upper case; other bytes unchanged.
std::string asciiUpper(std::string_view s);

// Appends the UTF-8 encoding of a code point; surrogates and values past U+10FFFF become U+FFFD.
void appendUtf8(std::string& out, std::uint32_t codePoint);

// The items (strings or string views) with `separator` between them (Go's strings.Join).
template <class Strings>
std::string join(const Strings& items, std::string_view separator) {
  std::string out;
  bool first = true;
  for (std::string_view item : items) {
    if (!first) out += separator;
    out += item;
    first = false;
  }
  return out;
}

}  // namespace velto::base
