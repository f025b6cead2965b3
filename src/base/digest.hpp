// Message digests of files and texts (OpenSSL), as lower-case hexadecimal.
#pragma once

#include <string>
#include <string_view>

#include "base/error.hpp"

namespace velto::base {

// SHA-256 of a file, read in a stream; the error names the file.
Result<std::string> sha256File(const std::string& path);
// SHA-256 of bytes.
std::string sha256Hex(std::string_view bytes);
// SHA-1 of bytes.
std::string sha1Hex(std::string_view bytes);

}  // namespace velto::base
