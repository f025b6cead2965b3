// Small helpers for ASCII text: the white space and letter case of tool output, headers and attribute values.
#pragma once

#include <string>
#include <string_view>

namespace velto::base {

// `s` without leading and trailing ASCII white space (space, \t, \n, \v, \f, \r), as Go's strings.TrimSpace treats
// ASCII text.
std::string_view trimAsciiSpace(std::string_view s);

// `s` with ASCII letters in lower case; other bytes unchanged.
std::string asciiLower(std::string_view s);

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
