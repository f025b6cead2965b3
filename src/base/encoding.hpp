// Base64 of RFC 4648 (standard alphabet, with padding).
#pragma once

#include <string>
#include <string_view>

#include "base/error.hpp"

namespace velto::base {

// Decodes standard Base64; `what` names the field in the error text.
Result<std::string> decodeBase64(std::string_view text, std::string_view what);
// Encodes bytes as standard Base64 with padding.
std::string encodeBase64(std::string_view bytes);

}  // namespace velto::base
