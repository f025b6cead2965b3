// setup.rb, the Ruby script that wires the SDK into the Xcode project with the xcodeproj and plist gems: its inputs
// and its rendering from the template the program carries.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "core/ios/assembler/xcode_setup.hpp"

namespace velto::ios::assembler {

// The values the script is rendered with: those the native setup works with.
using RubyTemplateData = XcodeSetupData;

// `value` as a Ruby double-quoted literal that Ruby reads back byte for byte: quotes, backslashes and "#" (which
// would start an interpolation such as #{...} or #$x) are escaped, control characters and bytes that are not UTF-8
// are written as escapes, UTF-8 text stays readable.
std::string rubyStringLiteral(std::string_view value);

// The line after which the script's inputs end and its steps begin.
inline constexpr const char* kScriptInputsEnd = "# ---- end of inputs ----";

// Renders setup.rb (template "ruby", delimiters "<%" and "%>") and writes it to `outputPath` with mode 0755. The
// script begins with its inputs as Ruby literals: project_path, project_dir, game_id, icon_path, domains,
// parameters (sorted by key), and the SDK entry of each domain, relative to the project folder.
base::Status renderRubyScript(const std::string& outputPath, const RubyTemplateData& data);

// The script's text for `data`.
base::Result<std::string> RubyScript(const RubyTemplateData& data);

}  // namespace velto::ios::assembler
