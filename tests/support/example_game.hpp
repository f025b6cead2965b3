// A test fixture for commands run against the example game: its own sandbox, a devserver serving the example
// game's data, the profile "demo" pointing at it, and an empty data folder.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/devserver.hpp"
#include "support/velto_cli.hpp"

namespace velto::testing {

class ExampleGameTest : public ::testing::Test {
 protected:
  void SetUp() override;
  // The data folder the commands are given ("data" in the sandbox).
  std::string data() const { return box.dir() / "data"; }

  CliSandbox box;
  std::optional<DevServer> server;
};

}  // namespace velto::testing
