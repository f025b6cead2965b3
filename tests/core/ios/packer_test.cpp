// UOPSDKConfig.json as the iOS check reads it back, and the assembler's pieces that need no server: the Ruby
// archive per host, the tree copy and the search for the .xcodeproj.
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/file.hpp"
#include "core/ios/assembler/assembler.hpp"
#include "core/ios/assembler/ruby.hpp"
#include "core/ios/packer/packer.hpp"
#include "support/temp_dir.hpp"

namespace velto::ios {
namespace {

// EncodeUOPSDKConfig maps douyin_app_id and douyin_osdk_type to app_id and osdk_type, using an
// empty string for an absent key. It turns douyin_debug_mode into a boolean, with the same truth
// spellings as the iOS check.
TEST(UOPSDKConfig, IsValidJsonWithTheValuesAsGiven) {
  struct Case {
    std::map<std::string, std::string> parameters;
    bool debugMode;
  };
  // Quotes, backslashes, ampersands, angle brackets and a newline must come back unchanged through
  // the JSON parser.
  const std::string hostile = "a+b & 'c' \"d\" <e> \\f\n";
  for (const auto& c : std::vector<Case>{
           {{}, false},
           {{{"douyin_debug_mode", "true"}}, true},
           {{{"douyin_debug_mode", "True"}}, true},
           {{{"douyin_debug_mode", "1"}}, true},
           {{{"douyin_debug_mode", "T"}}, true},
           {{{"douyin_debug_mode", "yes"}}, false},
           {{{"douyin_debug_mode", ""}}, false},
           {{{"douyin_debug_mode", "false"}, {"douyin_app_id", hostile}, {"douyin_osdk_type", "中文"}}, false},
       }) {
    const std::string text = packer::EncodeUOPSDKConfig(c.parameters);
    // With exceptions off, invalid text parses to a discarded value, so the failing text is
    // printed instead of the test throwing.
    auto json = nlohmann::ordered_json::parse(text, nullptr, /*allow_exceptions=*/false);
    ASSERT_FALSE(json.is_discarded()) << text;
    auto get = [&](const char* key) { return c.parameters.contains(key) ? c.parameters.at(key) : ""; };
    // ordered_json keeps key order and its equality compares it, so the keys must appear as
    // app_id, osdk_type, debug_mode.
    EXPECT_EQ(json, (nlohmann::ordered_json{{"app_id", get("douyin_app_id")},
                                            {"osdk_type", get("douyin_osdk_type")},
                                            {"debug_mode", c.debugMode}}))
        << text;
  }
  // The exact text pins the two-space indent and the lack of a trailing newline.
  EXPECT_EQ(packer::EncodeUOPSDKConfig({{"douyin_app_id", "dy1"}, {"douyin_osdk_type", "game"}}),
            "{\n  \"app_id\": \"dy1\",\n  \"osdk_type\": \"game\",\n  \"debug_mode\": false\n}");
}

TEST(RubyArchive, ExistsForMacAndLinuxOnBothArchitectures) {
  struct Case {
    std::string system, machine, archive;
  };
  for (const auto& c : std::vector<Case>{
           {"Darwin", "x86_64", "ruby_3.2.9_darwin_amd64.tar.gz"},
           {"Darwin", "arm64", "ruby_3.2.9_darwin_arm64.tar.gz"},
           {"Linux", "x86_64", "ruby_3.2.9_linux_amd64.tar.gz"},
           {"Linux", "aarch64", "ruby_3.2.9_linux_arm64.tar.gz"},
       }) {
    // The machine name is normalised: x86_64 becomes amd64, and both arm64 and aarch64 become
    // arm64.
    auto name = assembler::RubyArchiveName(c.system, c.machine);
    ASSERT_TRUE(name) << name.error().message();
    EXPECT_EQ(*name, c.archive);
  }
  for (const auto& [system, machine] : std::vector<std::pair<std::string, std::string>>{
           {"Linux", "riscv64"}, {"Linux", "i686"}, {"FreeBSD", "amd64"}}) {
    // Any other machine or system fails with a message naming the pair and listing the supported
    // hosts.
    auto name = assembler::RubyArchiveName(system, machine);
    ASSERT_FALSE(name);
    EXPECT_EQ(name.error().message(), "no Ruby runtime for " + system + "/" + machine +
                                          ": the Ruby archives exist for macOS and Linux on x86-64 and arm64");
  }
}

// copyDir overlays the source on the destination. Existing files are overwritten, file and folder
// modes are copied, and files present only in the destination are kept. A missing source returns
// false.
TEST(AssemblerFiles, CopyDirKeepsModesAndFindXcodeProjectTakesTheFirstByName) {
  testing::ScratchDir dir;
  dir.write("src/A.xcframework/Info.plist", "plist");
  dir.write("src/A.xcframework/ios-arm64/A.framework/A", "binary");
  ASSERT_EQ(::chmod((dir / "src/A.xcframework/ios-arm64/A.framework/A").c_str(), 0755), 0);
  ASSERT_EQ(::chmod((dir / "src/A.xcframework/ios-arm64").c_str(), 0700), 0);
  dir.write("dst/A.xcframework/Info.plist", "old");
  dir.write("dst/A.xcframework/stale", "kept");
  ASSERT_TRUE(assembler::copyDir(dir / "src/A.xcframework", dir / "dst/A.xcframework"));
  EXPECT_EQ(dir.read("dst/A.xcframework/Info.plist"), "plist");
  EXPECT_EQ(dir.read("dst/A.xcframework/ios-arm64/A.framework/A"), "binary");
  EXPECT_EQ(testing::fileMode(dir / "dst/A.xcframework/ios-arm64/A.framework/A"), 0755);
  EXPECT_EQ(testing::fileMode(dir / "dst/A.xcframework/ios-arm64"), 0700);
  EXPECT_EQ(dir.read("dst/A.xcframework/stale"), "kept");
  EXPECT_FALSE(assembler::copyDir(dir / "src/missing", dir / "dst/missing"));

  // findXcodeProject takes the first directory ending in .xcodeproj by name order, so "Another"
  // beats "Unity-iPhone". A plain file with that suffix is skipped even when it sorts first.
  ASSERT_TRUE(base::makeDirs(dir / "project/Unity-iPhone.xcodeproj"));
  ASSERT_TRUE(base::makeDirs(dir / "project/Another.xcodeproj"));
  dir.write("project/0.xcodeproj", "a file, not a project");
  auto found = assembler::findXcodeProject(dir / "project");
  ASSERT_TRUE(found) << found.error().message();
  EXPECT_EQ(*found, dir / "project/Another.xcodeproj");

  // A folder with no project and a folder that does not exist give different errors, and the
  // second carries the read failure's reason.
  ASSERT_TRUE(base::makeDirs(dir / "empty"));
  EXPECT_EQ(assembler::findXcodeProject(dir / "empty").error().message(),
            "the .xcodeproj file was not found in " + (dir / "empty"));
  EXPECT_TRUE(assembler::findXcodeProject(dir / "nowhere")
                  .error()
                  .message()
                  .starts_with("failed to read directory " + dir / "nowhere" + ": "));
}

}  // namespace
}  // namespace velto::ios
