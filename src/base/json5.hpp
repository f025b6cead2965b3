// A strict reader of JSON5 as the HarmonyOS tools write their project files: JSON plus trailing commas, unquoted
// (identifier) keys and single-quoted strings. Comments are refused: a file rewritten from the parsed value would
// lose them.
#pragma once

#include <string_view>

#include "base/error.hpp"
#include "base/json.hpp"

namespace velto::base {

// Parses one JSON5 value (surrounded by white space only). Numbers written as integers that fit 64 bits stay
// integers, others become doubles; a key given twice keeps its last value. Errors name the line and column, e.g.
// "invalid character '}' looking for a value at line 3, column 1", or "comments are not supported (line 2,
// column 3): the file would lose them when it is written back".
Result<Json> parseJson5(std::string_view text);

}  // namespace velto::base
