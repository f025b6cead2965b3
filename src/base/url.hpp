// Splitting URLs the way Go's url.Parse does, as far as scheme, host and path go: the links that setups write
// into app-link filters and skills.
#pragma once

#include <string>

#include "base/error.hpp"

namespace velto::base {

// The parts of a URL that app links use.
struct URL {
  std::string scheme;  // lower case; empty for a relative reference
  std::string host;    // with the port, if any
  std::string path;    // unescaped
};

// Splits `raw`; a malformed URL is an error such as `parse "h t": invalid character " " in host name`.
Result<URL> parseURL(const std::string& raw);

}  // namespace velto::base
