/*
 * Locates the Gradle program, checks its version against kMaxGradleVersion and runs it. NewGradle
 * is the combined entry: LookupGradle chooses the binary, then CheckVersion runs `<binary> -v`
 * through getVersion and compares the parsed result. Run later puts the same stored binary path in
 * front of each argument list. The binary path is the only state the methods share.
 */
#include "core/android/builder/gradle.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include <re2/re2.h>

#include "base/file.hpp"
#include "base/process.hpp"
#include "base/version.hpp"
#include "core/settings.hpp"

namespace velto::android::builder {

using base::Result;
using base::Status;

namespace {

// True only for a regular file this process may execute; a directory or a non-executable file
// gives false.
bool isExecutableFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The path of `name` on the search path, or empty.
std::string findOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "";
  // The `<=` bound makes a trailing colon count: for PATH "/bin:" the empty last entry is also
  // visited. Empty entries are searched as the current directory.
  for (size_t start = 0; start <= dirs.size();) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = base::joinPath(end > start ? dirs.substr(start, end - start) : ".", name);
    if (isExecutableFile(candidate)) return candidate;
    start = end + 1;
  }
  return "";
}

}  // namespace

Result<Gradle> LookupGradle() {
  // When GRADLE_HOME is set it decides alone: a missing bin folder or gradle file fails instead of
  // falling back to ./gradlew or the search path. Only existence is checked here, not
  // executability.
  if (const char* home = std::getenv("GRADLE_HOME")) {
    std::string bin = base::joinPath(home, "bin");
    if (!base::pathExists(bin)) return base::fail("unable to find gradle at GRADLE_HOME/bin, please check the path");
    std::string gradle = base::joinPath(bin, "gradle");
    if (!base::pathExists(gradle)) return base::fail("'gradle' not found in GRADLE_HOME/bin");
    return Gradle(gradle);
  }
  // A project's own wrapper is preferred over a gradle found on the search path.
  if (isExecutableFile("./gradlew")) return Gradle("./gradlew");
  if (std::string onPath = findOnPath("gradle"); !onPath.empty()) return Gradle(onPath);
  return base::fail("unable to find gradle, Please install gradle 6.9.4 from " + settings::GradleInstallUrl());
}

Result<Gradle> NewGradle() {
  auto gradle = LookupGradle();
  // A lookup error is returned unchanged, and the version is never checked.
  if (!gradle) return gradle;
  VELTO_TRY(gradle->CheckVersion());
  return gradle;
}

Result<std::string> Gradle::getVersion() const {
  auto out = base::captureOutput({binary_, "-v"});
  if (!out) return base::fail(out.error());
  // Matches a line beginning "Gradle " followed by a two-part number, such as "Gradle 8.5".
  static const RE2 versionLine(R"(^Gradle \d+.\d+)");
  size_t start = 0;
  while (start <= out->size()) {
    size_t end = out->find('\n', start);
    // The last line is read too, even when the output has no final newline.
    std::string line = out->substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (RE2::PartialMatch(line, versionLine)) {
      // The second blank-separated field.
      size_t first = line.find(' ');
      size_t second = line.find(' ', first + 1);
      // For "Gradle 8.5" there is no second space, so the value runs to the end of the line:
      // "8.5". For "Gradle 8.5 x" it stops before " x".
      return line.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  // No matching line is not an error here; the empty string goes on to CheckVersion's parse.
  return std::string();
}

Status Gradle::CheckVersion() const {
  auto version = getVersion();
  // A Gradle that cannot tell its version is given the benefit of the doubt.
  if (!version) return {};
  // The value is trimmed at both ends so a trailing carriage return or blank does not reach
  // parseVersion.
  std::string text = *version;
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.erase(0, 1);
  auto parsed = base::parseVersion(text);
  if (!parsed) return base::fail(base::errorf("invalid version: %w", parsed.error()));
  auto max = base::parseVersion(kMaxGradleVersion);
  // Only strictly newer versions fail, so 8.11.1 itself passes. The message shows the untrimmed
  // version text.
  if (base::compareVersions(*parsed, *max) > 0)
    return base::fail(
        base::errorf("your gradle version is %s, must be less than or equal to %s", *version, kMaxGradleVersion));
  return {};
}

Status Gradle::Run(const std::vector<std::string>& args) const {
  std::vector<std::string> argv{binary_};
  argv.insert(argv.end(), args.begin(), args.end());
  // Gradle's output goes to the user's streams rather than being captured. A failing status is
  // what Builder::Build wraps with the task and distro.
  return base::runEchoed(argv);
}

}  // namespace velto::android::builder
