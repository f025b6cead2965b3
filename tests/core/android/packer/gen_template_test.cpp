#include "core/android/packer/gen_template.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace velto::android::packer {
namespace {

using base::tmpl::Value;

TEST(GenTemplate, RendersIntoNewFoldersAndKeepsOldFilesOnFailure) {
  testing::ScratchDir dir;
  std::string path = dir / "app/src/main/res/xml/config.xml";
  auto data = Value(std::map<std::string, std::string>{{"b", "2"}, {"a", "1"}});
  ASSERT_TRUE(GenTemplate(path, "{{- range $k, $v := . }}{{ $k }}={{ $v }};{{ end -}}\n{{ .missing }}", data));
  EXPECT_EQ(dir.read("app/src/main/res/xml/config.xml"), "a=1;b=2;<no value>");
  EXPECT_EQ(testing::fileMode(dir / "app/src/main/res/xml"), 0755);

  // A parse error names the file; an execution error leaves the earlier content whole.
  auto parseError = GenTemplate(path, "{{ if }}", data);
  ASSERT_FALSE(parseError);
  EXPECT_TRUE(parseError.error().message().starts_with("template: " + path + ":1:")) << parseError.error().message();
  auto execError = GenTemplate(path, "partial {{ index . 3 }}", Value(std::vector<std::string>{"x"}));
  ASSERT_FALSE(execError);
  EXPECT_EQ(dir.read("app/src/main/res/xml/config.xml"), "a=1;b=2;<no value>");

  // An empty text serves as data for templates without actions.
  ASSERT_TRUE(GenTemplate(dir / "Main.java", "class Main {}\n", Value("")));
  EXPECT_EQ(dir.read("Main.java"), "class Main {}\n");
}

}  // namespace
}  // namespace velto::android::packer
