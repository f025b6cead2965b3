// `velto configure` through the real binary.
#include <gtest/gtest.h>

#include "support/velto_cli.hpp"

namespace velto::testing {
namespace {

TEST(Configure, WritesProfileNamedAfterGameOrFlag) {
  CliSandbox box;
  auto r = box.run({"configure", "--game-id", "g1", "--build-key", "k1", "--endpoint", "http://127.0.0.1:9"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string yaml = box.home() + "/velto.yaml";
  // VELTO_HOME is announced each time it is consulted.
  EXPECT_EQ(r.out, "load config from default VELTO_HOME, filepath = " + yaml + "\n" +
                       "load config from VELTO_HOME, filepath = " + box.home() + "\n" +
                       "load config from VELTO_HOME, filepath = " + box.home() + "\n" +
                       "load config from VELTO_HOME, filepath = " + box.home() + "\n" +
                       "Finished to create config file, profile=g1, location=" + yaml + "\n");
  EXPECT_EQ(fileMode(yaml), 0600);

  // VELTO_PROFILE plays no part in configure; -p names the profile.
  r = box.run({"configure", "--game-id", "g2", "--build-key", "k2", "-p", "b"}, {{"VELTO_PROFILE", "ignored"}});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.ends_with("Finished to create config file, profile=b, location=" + yaml + "\n"));
  EXPECT_EQ(box.dir().read("velto-home/velto.yaml"),
            "b:\n  game-id: g2\n  build-key: k2\n  endpoint: https://api.ostrel.com\n"
            "  sdk-release-url: https://sdk.ostrel.com/releases\n"
            "g1:\n  game-id: g1\n  build-key: k1\n  endpoint: http://127.0.0.1:9\n"
            "  sdk-release-url: https://sdk.ostrel.com/releases\n");
}

TEST(Configure, DefaultsComeFromSettingsAndConfigFileVariableWins) {
  CliSandbox box;
  std::string file = box.dir() / "elsewhere.yaml";
  auto r = box.run({"configure", "--game-id", "g", "--build-key", "k"},
                   {{"VELTO_CONFIG_FILE", file},
                    {"VELTO_DEFAULT_ENDPOINT", "http://build.example.test"},
                    {"VELTO_DEFAULT_SDK_RELEASE_URL", "http://sdk.example.test/releases"}});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.ends_with("location=" + file + "\n")) << r.out;
  EXPECT_EQ(box.dir().read("elsewhere.yaml"),
            "g:\n  game-id: g\n  build-key: k\n  endpoint: http://build.example.test\n"
            "  sdk-release-url: http://sdk.example.test/releases\n");
  // The home folder is made even though the file went elsewhere.
  EXPECT_EQ(fileMode(box.home()), 0755);
}

TEST(Configure, UnreadableProfilesFileIsNotOverwritten) {
  CliSandbox box;
  box.dir().write("velto-home/velto.yaml", "a: [broken\n");
  auto r = box.run({"configure", "--game-id", "g", "--build-key", "k"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.starts_with("Error: yaml: ")) << r.err;
  EXPECT_EQ(box.dir().read("velto-home/velto.yaml"), "a: [broken\n");
}

}  // namespace
}  // namespace velto::testing
