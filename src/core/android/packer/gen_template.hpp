// The template writer of the Android packer: renders a template into a project file.
#pragma once

#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/template.hpp"

namespace velto::android::packer {

// Renders `templateStr` (named after `filename` in errors) with `data` and writes the result to `filename`,
// creating its folders (0755). The file is written atomically: a parse or execution error leaves an existing
// file as it was. `data` may be a map of strings, a record or an empty text.
base::Status GenTemplate(const std::string& filename, std::string_view templateStr, const base::tmpl::Value& data);

}  // namespace velto::android::packer
