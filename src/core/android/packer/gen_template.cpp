#include "core/android/packer/gen_template.hpp"

#include "core/utils/file_util.hpp"

namespace velto::android::packer {

base::Status GenTemplate(const std::string& filename, std::string_view templateStr, const base::tmpl::Value& data) {
  auto parsed = base::tmpl::Template::parse(filename, templateStr);
  if (!parsed) return base::fail(parsed.error());
  auto text = parsed->render(data);
  if (!text) return base::fail(text.error());
  // Generated files get 0666 less the file-creation mask, as files created by the build tools do.
  return utils::WriteFile(filename, *text, 0666);
}

}  // namespace velto::android::packer
