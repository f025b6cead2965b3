/*
 * Starts the default devserver, points profile "demo" at its URL and creates the data folder; a
 * failed start ends SetUp before the profile is written.
 */
#include "support/example_game.hpp"

#include <filesystem>

namespace velto::testing {

void ExampleGameTest::SetUp() {
  auto started = DevServer::start();
  ASSERT_TRUE(started) << started.error().message();
  server.emplace(std::move(*started));
  box.writeProfile("demo", kExampleGameId, kExampleBuildKey, server->url());
  std::filesystem::create_directories(data());
}

}  // namespace velto::testing
