/*
 * Byte-level string helpers: trimming and case changes on ASCII only, readable byte sizes, UTF-8
 * encoding of one code point, splitting of separated lists and typo suggestions. closestMatch is
 * built on editDistance and splitList on trimAsciiSpace; the other functions stand alone.
 */
#include "base/text.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace velto::base {

std::string_view trimAsciiSpace(std::string_view s) {
  constexpr std::string_view kSpace = " \t\n\v\f\r";
  const std::size_t begin = s.find_first_not_of(kSpace);
  // Empty or all-space input has no non-space byte, so an empty view is returned before the length
  // is computed from npos.
  if (begin == std::string_view::npos) return {};
  return s.substr(begin, s.find_last_not_of(kSpace) - begin + 1);
}

std::string formatByteSize(double bytes) {
  static constexpr const char* units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  int unit = 0;
  // Scaling stops at TiB, so 5 PiB prints as "5120.0 TiB"; 1536 is divided once to 1.5 and prints
  // "1.5 KiB", while 1023 stays "1023 B" without decimals.
  while (bytes >= 1024 && unit < 4) {
    bytes /= 1024;
    ++unit;
  }
  return unit == 0 ? fmt::format("{:.0f} {}", bytes, units[unit]) : fmt::format("{:.1f} {}", bytes, units[unit]);
}

std::string asciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string asciiUpper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

void appendUtf8(std::string& out, std::uint32_t cp) {
  // Invalid code points are replaced before encoding so the output stays valid UTF-8; for example
  // 0xE9 takes the two-byte branch and yields 0xC3 0xA9.
  if (cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) cp = 0xfffd;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xc0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xe0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  }
}

std::vector<std::string> splitList(std::string_view value, char separator) {
  std::vector<std::string> items;
  // The `<=` bound lets the text after the last separator be read; "a, ,b" gives {"a", "b"}, kept
  // items are not trimmed, and an empty value gives no items.
  for (std::size_t start = 0; start <= value.size();) {
    std::size_t end = value.find(separator, start);
    if (end == std::string_view::npos) end = value.size();
    std::string_view item = value.substr(start, end - start);
    if (!trimAsciiSpace(item).empty()) items.emplace_back(item);
    start = end + 1;
  }
  return items;
}

std::size_t editDistance(std::string_view a, std::string_view b) {
  // Three rows of the dynamic programme: two rows back are needed for swaps.
  std::vector<std::size_t> before(b.size() + 1), previous(b.size() + 1), current(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) previous[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    current[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t substitution = a[i - 1] == b[j - 1] ? 0 : 1;
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + substitution});
      // Swap of two neighbours: for "abc" against "acb" this check gives distance 1 rather than 2.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        current[j] = std::min(current[j], before[j - 2] + 1);
    }
    std::swap(before, previous);
    std::swap(previous, current);
  }
  // After the final swap `previous` holds the last row; when `a` is empty it is still the first
  // row, so the result is b.size().
  return previous[b.size()];
}

std::optional<std::string> closestMatch(std::string_view word, std::span<const std::string> candidates) {
  // Words of up to 5 bytes allow a distance of 1, and a 7-byte word allows 2.
  const std::size_t allowed = std::max<std::size_t>(word.size(), 3) / 3;
  const std::string* best = nullptr;
  // Starting just above `allowed` and comparing with strict < rejects farther candidates and keeps
  // the earlier one on ties.
  std::size_t bestDistance = allowed + 1;
  for (const std::string& candidate : candidates) {
    const std::size_t distance = editDistance(word, candidate);
    if (distance < bestDistance) {
      best = &candidate;
      bestDistance = distance;
    }
  }
  if (best) return *best;
  // Prefix fallback: "ver" is 4 edits from "version", above its allowance of 1, but is still
  // matched because "version" starts with it.
  if (word.size() >= 3) {
    for (const std::string& candidate : candidates) {
      if (candidate.starts_with(word)) return candidate;
    }
  }
  return std::nullopt;
}

}  // namespace velto::base
