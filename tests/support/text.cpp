/*
 * Reads fixture files from the source tree under tests/fixtures. When a file cannot be opened, it
 * records a non-fatal test failure and returns empty text.
 */
#include "support/text.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace velto::testing {

namespace {
std::string readFixture(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // EXPECT rather than ASSERT, so the caller goes on with an empty string.
  EXPECT_TRUE(in.good()) << "missing fixture " << path;
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}
}  // namespace

std::string manifestFixture(const std::string& name) {
  return readFixture(std::string(VELTO_SOURCE_DIR) + "/tests/fixtures/android/manifests/" + name);
}

// Only builds the path; it does not check that the file exists.
std::string iosFixturePath(const std::string& relative) {
  return std::string(VELTO_SOURCE_DIR) + "/tests/fixtures/ios/" + relative;
}

std::string iosFixture(const std::string& relative) { return readFixture(iosFixturePath(relative)); }

}  // namespace velto::testing
