// Version numbers: dot-separated numeric segments with an optional pre-release or build suffix ("8.11.1", "8.12-rc-1").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace velto::base {

// A parsed version number.
struct VersionNumber {
  std::vector<std::int64_t> segments;  // numeric segments; missing trailing segments count as 0
  std::string prerelease;              // text after "-", empty for a release
  std::string metadata;                // text after "+", ignored in comparisons
  std::string original;                // the text as given
};

// Parses a version such as "8.5", "v1.2.3", "8.12-rc-1" or "1.0+build.5"; the error names the text.
Result<VersionNumber> parseVersion(std::string_view text);

// Compares segment by segment as numbers (a release ranks above its pre-releases): -1, 0 or 1.
int compareVersions(const VersionNumber& a, const VersionNumber& b);

}  // namespace velto::base
