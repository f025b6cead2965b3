#include "support/text.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace velto::testing {

std::string manifestFixture(const std::string& name) {
  std::ifstream in(std::string(VELTO_SOURCE_DIR) + "/tests/fixtures/android/manifests/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << "missing fixture " << name;
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace velto::testing
