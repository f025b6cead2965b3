/*
 * Parses dotted numeric versions with an optional "v" prefix, "-" pre-release and "+" build
 * metadata, and compares them.
 */
#include "base/version.hpp"

#include <algorithm>
#include <cctype>

namespace velto::base {

Result<VersionNumber> parseVersion(std::string_view text) {
  VersionNumber v;
  v.original = std::string(text);
  auto malformed = [&] { return fail(errorf("malformed version: %s", std::string(text))); };
  std::string_view rest = text;
  if (!rest.empty() && (rest.front() == 'v' || rest.front() == 'V')) rest.remove_prefix(1);
  // '+' is split off before '-', so in "1.0-rc+build-5" the metadata is "build-5" and the
  // pre-release is "rc".
  if (auto plus = rest.find('+'); plus != std::string_view::npos) {
    v.metadata = std::string(rest.substr(plus + 1));
    rest = rest.substr(0, plus);
  }
  if (auto dash = rest.find('-'); dash != std::string_view::npos) {
    v.prerelease = std::string(rest.substr(dash + 1));
    rest = rest.substr(0, dash);
    // A trailing "-" with nothing after it, as in "1.2-", is malformed.
    if (v.prerelease.empty()) return malformed();
  }
  if (rest.empty()) return malformed();
  size_t start = 0;
  while (true) {
    size_t dot = rest.find('.', start);
    std::string_view part = rest.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // Each segment must be a non-empty run of digits, so "1..2", "1." and "1.x" fail. At most 18
    // digits keeps stoll below the int64 limit: 999999999999999999 is under about 9.22e18.
    if (part.empty() || part.size() > 18 ||
        !std::all_of(part.begin(), part.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
      return malformed();
    v.segments.push_back(std::stoll(std::string(part)));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return v;
}

int compareVersions(const VersionNumber& a, const VersionNumber& b) {
  size_t n = std::max(a.segments.size(), b.segments.size());
  for (size_t i = 0; i < n; ++i) {
    // A missing segment counts as 0, so "8.5" equals "8.5.0".
    std::int64_t x = i < a.segments.size() ? a.segments[i] : 0;
    std::int64_t y = i < b.segments.size() ? b.segments[i] : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.prerelease == b.prerelease) return 0;
  // Equal numbers: a release ranks above any pre-release, so "8.12" > "8.12-rc-1".
  if (a.prerelease.empty()) return 1;
  if (b.prerelease.empty()) return -1;
  // Pre-releases are compared as plain strings, byte by byte.
  return a.prerelease < b.prerelease ? -1 : 1;
}

}  // namespace velto::base
