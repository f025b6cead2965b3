// Finding the HarmonyOS command-line tools below COMMANDLINE_TOOL_DIR and checking the hvigorw version.
#include "core/harmonyos/command_line_tools/command_line_tools.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "support/scoped.hpp"
#include "support/temp_dir.hpp"

namespace velto::harmonyos::command_line_tools {
namespace {

namespace fs = std::filesystem;

// Folder, relative to COMMANDLINE_TOOL_DIR, where hap-sign-tool.jar is looked for.
constexpr const char* kLib = "command-line-tools/sdk/default/openharmony/toolchains/lib";

// An installation with the given files below it; scripts print `output` for -v.
class Installation {
 public:
  // Writes the file below the scratch folder and gives only the owner read, write and execute
  // rights so scripts can run; returns the installation so calls can be chained.
  Installation& file(const std::string& relative, const std::string& content = "") {
    dir.write(relative, content);
    fs::permissions(dir / relative, fs::perms::owner_all);
    return *this;
  }
  Installation& hvigorw(const std::string& versionOutput, const std::string& name = "hvigorw") {
    // The version text is placed inside single quotes in the script, so it must not contain a
    // single quote itself.
    return file("command-line-tools/bin/" + name, "#!/bin/sh\nprintf '" + versionOutput + "'\n");
  }
  testing::ScratchDir dir;
};

// With the variable unset, only the hvigorw message carries the setup guide link. With it set but
// the bin or lib folder absent, each message names the expected relative path.
TEST(CommandLineTools, LookupMessages) {
  Installation tools;
  testing::ScopedEnv unset("COMMANDLINE_TOOL_DIR", std::nullopt);
  EXPECT_EQ(LookupHvigorw().error().message(),
            "COMMANDLINE_TOOL_DIR environment variable is not set. Please refer to the official guide to configure it: "
            "https://developer.huawei.com/consumer/cn/doc/harmonyos-guides/ide-command-line-building-app");
  EXPECT_EQ(LookupOhpm().error().message(), "COMMANDLINE_TOOL_DIR environment variable is not set");
  EXPECT_EQ(LookupHapSignTool().error().message(), "COMMANDLINE_TOOL_DIR environment variable is not set");

  testing::ScopedEnv set("COMMANDLINE_TOOL_DIR", tools.dir.path());
  EXPECT_EQ(LookupHvigorw().error().message(),
            "unable to find hvigorw at COMMANDLINE_TOOL_DIR/command-line-tools/bin/, please check the path");
  EXPECT_EQ(LookupOhpm().error().message(),
            "unable to find ohpm at COMMANDLINE_TOOL_DIR/command-line-tools/bin/, please check the path");
  EXPECT_EQ(LookupHapSignTool().error().message(),
            "unable to find hapSignTool at COMMANDLINE_TOOL_DIR/command-line-tools/sdk/default/openharmony/toolchains/"
            "lib, please check the path");

  // Once the folders exist, a missing tool gives a "not found in" message, and a directory named
  // hvigorw does not count as the program.
  fs::create_directories(tools.dir / "command-line-tools/bin/hvigorw");  // a directory is no program
  fs::create_directories(tools.dir / kLib);
  std::string bin = tools.dir / "command-line-tools/bin";
  EXPECT_EQ(LookupHvigorw().error().message(), "'hvigorw' not found in " + bin);
  EXPECT_EQ(LookupOhpm().error().message(), "'ohpm' not found in " + bin);
  EXPECT_EQ(LookupHapSignTool().error().message(),
            "'hap-sign-tool.jar' not found in COMMANDLINE_TOOL_DIR/command-line-tools/sdk/default/openharmony/"
            "toolchains/lib");

  // The Windows names serve when they are the only ones.
  tools.hvigorw("5.18.5", "hvigorw.bat")
      .file("command-line-tools/bin/ohpm.bat")
      .file(std::string(kLib) + "/hap-sign-tool.jar");
  EXPECT_EQ(*LookupHvigorw(), bin + "/hvigorw.bat");
  EXPECT_EQ(*LookupOhpm(), bin + "/ohpm.bat");
  EXPECT_EQ(*LookupHapSignTool(), tools.dir / kLib + "/hap-sign-tool.jar");
  tools.file("command-line-tools/bin/ohpm");
  // When both names exist, the plain name is chosen over the .bat one.
  EXPECT_EQ(*LookupOhpm(), bin + "/ohpm") << "the plain name first";
}

// Versions are compared numerically, component by component: 5.9.20 falls below the 5.18.5 floor,
// although it sorts after it as text. Leading blank lines and spaces are skipped and later lines
// ignored. Output that is not a version fails with "invalid version: ", while empty output passes.
TEST(CommandLineTools, HvigorwVersionFloor) {
  struct Case {
    std::string output;  // what -v prints
    std::string error;   // empty: the check passes
  };
  const Case cases[] = {
      {"5.18.5\n", ""},
      {"\n  5.19.0  \nsome note\n", ""},
      {"6.0.0", ""},
      {"5.18.4\n", "your hvigorw version is 5.18.4, must be greater than or equal to 5.18.5"},
      {"5.9.20", "your hvigorw version is 5.9.20, must be greater than or equal to 5.18.5"},
      {"hvigor v5", "invalid version: "},
      {"", ""},  // no version text: the run will tell
  };
  for (const auto& c : cases) {
    Installation tools;
    tools.hvigorw(c.output);
    auto status = Hvigorw(tools.dir / "command-line-tools/bin/hvigorw").CheckVersion();
    if (c.error.empty()) {
      EXPECT_TRUE(status) << c.output << ": " << status.error().message();
    } else {
      ASSERT_FALSE(status) << c.output;
      EXPECT_TRUE(status.error().message().starts_with(c.error)) << status.error().message();
    }
  }
  // A hvigorw that cannot run passes the check.
  Installation broken;
  broken.file("command-line-tools/bin/hvigorw", "not a program");
  fs::permissions(broken.dir / "command-line-tools/bin/hvigorw", fs::perms::owner_read);
  // The file has only read permission, so it cannot be executed, and the check then passes instead
  // of failing.
  EXPECT_TRUE(Hvigorw(broken.dir / "command-line-tools/bin/hvigorw").CheckVersion());
}

}  // namespace
}  // namespace velto::harmonyos::command_line_tools
