// Small helpers for ASCII text: the white space and letter case of tool output, headers and attribute values.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velto::base {

// `s` without leading and trailing ASCII white space (space, \t, \n, \v, \f, \r), as Go's strings.TrimSpace treats
// ASCII text.
std::string_view trimAsciiSpace(std::string_view s);

// `s` with ASCII letters in lower case; other bytes unchanged.
std::string asciiLower(std::string_view s);
// `s` with ASCII letters in upper case; other bytes unchanged.
std::string asciiUpper(std::string_view s);

// A size for people in binary units: "812 B", "4.2 KiB", "37.5 MiB", "1.1 GiB".
std::string formatByteSize(double bytes);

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

// The items of a comma-separated list value (a list flag, a list of codes): `value` split at every `separator`;
// items that are empty or only white space are dropped, the others are kept as they are.
std::vector<std::string> splitList(std::string_view value, char separator = ',');

// The number of single-character insertions, deletions, substitutions and swaps of neighbours that turn `a` into
// `b` (optimal string alignment distance), byte by byte.
std::size_t editDistance(std::string_view a, std::string_view b);

// The candidate a user most likely meant by a mistyped `word`, for "Did you mean ...?" hints: the nearest by edit
// distance when that distance is at most a third of the word's length (at least 1), else the first candidate that
// starts with a word of three or more characters; none when nothing is close. Ties go to the earlier candidate.
std::optional<std::string> closestMatch(std::string_view word, std::span<const std::string> candidates);

}  // namespace velto::base
