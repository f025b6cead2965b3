// setup.rb as rendered: its inputs read back byte for byte by Ruby (hostile values included), its syntax, and the
// script for a few distros against golden files (tests/fixtures/ios/golden: the inputs of each distro and the steps
// that follow them; regenerate with VELTO_UPDATE_GOLDEN=1 after a deliberate change and review the difference).
#include "core/ios/assembler/script.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "base/file.hpp"
#include "base/process.hpp"
#include "support/temp_dir.hpp"

namespace velto::ios::assembler {
namespace {

namespace fs = std::filesystem;

const fs::path kGolden = fs::path(VELTO_SOURCE_DIR) / "tests/fixtures/ios/golden";

// Runs Debian's Ruby on a script file; returns its standard output, failing the test on a non-zero exit.
std::string runRuby(const std::vector<std::string>& args) {
  base::ProcessSpec launch;
  launch.argv = {"ruby"};
  launch.argv.insert(launch.argv.end(), args.begin(), args.end());
  launch.out = base::StreamMode::Capture;
  launch.err = base::StreamMode::Capture;
  auto run = base::runProcess(launch);
  EXPECT_TRUE(run) << (run ? "" : run.error().message());
  if (!run) return "";
  EXPECT_EQ(run->exitCode, 0) << run->err;
  return run->out;
}

// The script's inputs evaluated by Ruby: each value as "<byte count>:<bytes>" in a fixed order.
std::string evaluatedInputs(const std::string& script, const testing::ScratchDir& dir) {
  auto end = script.find(kScriptInputsEnd);
  EXPECT_NE(end, std::string::npos);
  std::string header = script.substr(0, end);
  header +=
      "values = [project_path, project_dir, game_id, icon_path] + domains + parameters.flat_map { |k, v| [k, v] }\n"
      "values.each { |v| $stdout.write(\"#{v.bytesize}:\"); $stdout.write(v.b) }\n";
  dir.write("header.rb", header);
  return runRuby({dir / "header.rb"});
}

std::string expectedInputs(const RubyTemplateData& data) {
  std::vector<std::string> values = {data.ProjectPath, data.ProjectDir, data.GameId, data.IconPath};
  values.insert(values.end(), data.Domains.begin(), data.Domains.end());
  for (const auto& [key, value] : data.Parameters) {
    values.push_back(key);
    values.push_back(value);
  }
  std::string out;
  for (const auto& v : values) out += std::to_string(v.size()) + ":" + v;
  return out;
}

TEST(SetupScript, RubyReadsEveryInputBackByteForByte) {
  testing::ScratchDir dir;
  const std::string marker = dir / "interpolated";
  // Values that would run code or lose text inside a Ruby double-quoted literal that escapes only quotes,
  // backslashes and control characters.
  const std::string run = "#{File.write(" + std::string("'") + marker + "', 'x')}";
  RubyTemplateData data{
      .ProjectDir = "/work/My \"Game\" #{x}/ios",
      .ProjectPath = "/work/My \"Game\" #{x}/ios/Unity-iPhone.xcodeproj",
      .Domains = {"weixin", run, "#$0", "a\\b\"c"},
      .Parameters = {{"hostile", run},
                     {"global", "pre#$PROGRAM_NAME post"},
                     {"instance", "#@x and #@@y"},
                     {"quotes", "say \"hi\" and 'bye'"},
                     {"backslashes", "C:\\path\\n\\x41\\u0041 \\#{ ends \\"},
                     {"controls", std::string("line1\nline2\r\n\ttab \x01\x1b\x7f", 21) + std::string(1, '\0') + "z"},
                     {"utf8", "此标识符 🎮 ü"},
                     {"not utf8", "\xff\xfe \xc3 \xed\xa0\x80 end"},
                     {"#{key}", "value"},
                     {"", ""}},
      .GameId = "310027#{1+1}",
      .IconPath = "/data/ios/app_store/game_icon.png",
  };
  auto script = RubyScript(data);
  ASSERT_TRUE(script) << script.error().message();
  EXPECT_EQ(evaluatedInputs(*script, dir), expectedInputs(data));
  EXPECT_FALSE(base::pathExists(marker)) << "a parameter ran code";
}

TEST(SetupScript, LiteralsEscapeWhatRubyWouldInterpret) {
  struct Case {
    std::string value, literal;
  };
  for (const auto& c : std::vector<Case>{
           {"", R"("")"},
           {"plain text", R"("plain text")"},
           {"#{x} #$y #@z", R"("\#{x} \#$y \#@z")"},
           {"a\"b\\c", R"("a\"b\\c")"},
           {"\n\t\r\x01\x7f", R"("\n\t\r\x01\x7F")"},
           {"中文", "\"中文\""},
           {"\xe4\xb8", R"("\xE4\xB8")"},
       })
    EXPECT_EQ(rubyStringLiteral(c.value), c.literal) << c.value;
}

// The distros of the golden files: together their domains and parameters take every branch of the script's steps.
struct GoldenCase {
  std::string name;
  RubyTemplateData data;
};

std::vector<GoldenCase> goldenCases() {
  return {
      {"minimal",
       {.ProjectDir = "/work/game/ios",
        .ProjectPath = "/work/game/ios/Unity-iPhone.xcodeproj",
        .Domains = {"sdk", "game", "ostrel_account"},
        .Parameters = {{"sdk_ios_version", "4.6.2"}},
        .GameId = "",
        .IconPath = ""}},
      {"every-step",
       {.ProjectDir = "/Users/dev/Unity Export/ios",
        .ProjectPath = "/Users/dev/Unity Export/ios/Unity-iPhone.xcodeproj",
        .Domains = {"sdk", "game", "douyin", "douyin_open", "bda", "weibo", "weixin", "agora", "qq", "taptap", "upush",
                    "sign_in_with_apple", "solar_engine", "sentry", "topon", "trackingio"},
        .Parameters = {{"douyin_ug_distro_allowlist", "app_store, app_store_cn"},
                       {"douyin_open_app_id", "aw1x2y3z"},
                       {"weibo_app_key", "3384521"},
                       {"weixin_app_id", "wx5a7c9e1b3d5f7092"},
                       {"agora_ios_app_key", "9f8e7d"},
                       {"qq_app_id", "1105023114"},
                       {"taptap_client_id", "tp4k2m"},
                       {"solar_engine_att_enabled", "true"},
                       {"solar_engine_ios_enabled", "true"},
                       {"game_universal_link", "https://demo.ostrel.example/app/"},
                       {"sdk_ios_version", "4.6.2"}},
        .GameId = "310027",
        .IconPath = "/tmp/velto_a1b2c3/ios/app_store/game_icon.png"}},
  };
}

// Compares `text` with a golden file; VELTO_UPDATE_GOLDEN=1 writes the file instead.
void expectGolden(const std::string& text, const std::string& name) {
  const fs::path golden = kGolden / name;
  if (std::getenv("VELTO_UPDATE_GOLDEN")) ASSERT_TRUE(base::writeFileAtomic(golden.string(), text, 0644));
  auto expected = base::readFile(golden.string());
  ASSERT_TRUE(expected) << expected.error().message();
  EXPECT_EQ(text, *expected) << "rendered script differs from " << golden;
}

TEST(SetupScript, RendersAsTheGoldenFilesAndParses) {
  testing::ScratchDir dir;
  for (const auto& c : goldenCases()) {
    SCOPED_TRACE(c.name);
    auto script = RubyScript(c.data);
    ASSERT_TRUE(script) << script.error().message();
    // The inputs differ per distro; the steps after them are the same for every distro.
    auto end = script->find(kScriptInputsEnd);
    ASSERT_NE(end, std::string::npos);
    expectGolden(script->substr(0, end), "inputs-" + c.name + ".rb");
    expectGolden(script->substr(end), "setup-steps.rb");

    const std::string path = dir / (c.name + ".rb");
    ASSERT_TRUE(renderRubyScript(path, c.data));
    EXPECT_EQ(testing::fileMode(path), 0755);
    EXPECT_EQ(runRuby({"-c", path}), "Syntax OK\n");
  }
}

}  // namespace
}  // namespace velto::ios::assembler
