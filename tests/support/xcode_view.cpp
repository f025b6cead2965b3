/*
 * Gives tests an outside view of generated Xcode files by running a Python helper script, or
 * plistutil followed by plistlib, and parsing their stdout as JSON. Any failure is recorded as a
 * test failure and gives null. treeContents takes a snapshot of a folder's files and links for
 * comparison.
 */
#include "support/xcode_view.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "base/file.hpp"
#include "base/process.hpp"
#include "support/temp_dir.hpp"

namespace velto::testing {

namespace {

namespace fs = std::filesystem;

// Debian's Python, which has Debian's openstep_plist (another python3 may come first on the search path).
constexpr const char* kPython = "/usr/bin/python3";

// Runs a program and returns its standard output, failing the test when it cannot run or exits non-zero.
std::string outputOf(const std::vector<std::string>& argv) {
  base::ProcessSpec launch;
  launch.argv = argv;
  launch.out = base::StreamMode::Capture;
  launch.err = base::StreamMode::Capture;
  auto run = base::runProcess(launch);
  // The error message is added only when the launch itself failed.
  EXPECT_TRUE(run) << argv[0] << ": " << (run ? "" : run.error().message());
  if (!run) return "";
  EXPECT_EQ(run->exitCode, 0) << argv[0] << ": " << run->err;
  // A non-zero exit gives empty text, which parsed then reports and turns into null.
  return run->exitCode == 0 ? run->out : "";
}

nlohmann::json parsed(const std::string& text) {
  // Parsing does not throw; the empty text from a failed run also ends up discarded.
  auto json = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  EXPECT_FALSE(json.is_discarded()) << text;
  return json.is_discarded() ? nlohmann::json() : json;
}

}  // namespace

nlohmann::json xcodeProjectView(const std::string& xcodeproj, const std::string& before) {
  std::vector<std::string> argv = {kPython, std::string(VELTO_SOURCE_DIR) + "/tests/support/xcode_project_view.py",
                                   xcodeproj + "/project.pbxproj"};
  // The second project file is passed only when `before` is given.
  if (!before.empty()) argv.push_back(before + "/project.pbxproj");
  return parsed(outputOf(argv));
}

nlohmann::json plistView(const std::string& path) {
  // The converted file lives in its own scratch folder, which is removed on return.
  ScratchDir dir;
  const std::string binary = dir / "converted.plist";
  // Only plistutil's exit status and the file it writes matter; its stdout is ignored.
  outputOf({"plistutil", "-i", path, "-o", binary});
  // The inline script loads sys.argv[1], the binary file; default=str turns dates and bytes into
  // text.
  return parsed(outputOf({kPython, "-c",
                          "import json, plistlib, sys\n"
                          "with open(sys.argv[1], 'rb') as f: value = plistlib.load(f)\n"
                          "print(json.dumps(value, default=str, ensure_ascii=False))\n",
                          binary}));
}

std::map<std::string, std::string> treeContents(const std::string& dir) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  // An error ends the walk without notice, leaving a partial map.
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string relative = fs::relative(it->path(), dir).string();
    // The link is tested before the file check, so a link is listed by its target rather than the
    // target's bytes; folders get no entry.
    if (it->is_symlink()) {
      out[relative] = "-> " + fs::read_symlink(it->path()).string();
    } else if (it->is_regular_file()) {
      auto bytes = base::readFile(it->path().string());
      // An unreadable file still appears, marked with a placeholder.
      out[relative] = bytes ? *bytes : "<unreadable>";
    }
  }
  return out;
}

}  // namespace velto::testing
