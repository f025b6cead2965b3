// Files served from a folder, with byte ranges.
#pragma once

#include <filesystem>
#include <string_view>

#include "answer.hpp"

namespace velto::devserver {

// The answer for a file below `root`: `relative` is the decoded URL path after the static prefix, `range` the
// request's Range header (may be empty). A path that would leave `root` is refused.
Answer answerStatic(const std::filesystem::path& root, std::string_view relative, std::string_view range);

}  // namespace velto::devserver
