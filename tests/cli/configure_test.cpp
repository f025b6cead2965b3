// `velto configure` through the real binary.
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "support/text.hpp"

#include "support/velto_cli.hpp"

namespace velto::testing {
namespace {

TEST(Configure, WritesProfileNamedAfterGameOrFlag) {
  CliSandbox box;
  // No -p is given, so the profile is named after the game ID, g1.
  auto r = box.run({"configure", "--game-id", "g1", "--build-key", "k1", "--endpoint", "http://127.0.0.1:9"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string yaml = box.home() + "/velto.yaml";
  // VELTO_HOME is announced each time it is consulted.
  EXPECT_EQ(r.out, "load config from default VELTO_HOME, filepath = " + yaml + "\n" +
                       "load config from VELTO_HOME, filepath = " + box.home() + "\n" +
                       "load config from VELTO_HOME, filepath = " + box.home() + "\n" +
                       "load config from VELTO_HOME, filepath = " + box.home() + "\n" +
                       "Finished to create config file, profile=g1, location=" + yaml + "\n");
  // The profiles file holds build keys, so it must be readable and writable by its owner only.
  EXPECT_EQ(fileMode(yaml), 0600);

  // VELTO_PROFILE plays no part in configure; -p names the profile.
  r = box.run({"configure", "--game-id", "g2", "--build-key", "k2", "-p", "b"}, {{"VELTO_PROFILE", "ignored"}});
  ASSERT_EQ(r.status, 0) << r.err;
  // -p wins over the game ID when naming the profile, and VELTO_PROFILE is ignored.
  EXPECT_TRUE(r.out.ends_with("Finished to create config file, profile=b, location=" + yaml + "\n"));
  // The second profile, b, is written before g1. Each profile keeps its four keys in a fixed
  // order, and one made without --endpoint or --sdk-release-url gets the default servers.
  EXPECT_EQ(box.dir().read("velto-home/velto.yaml"),
            "b:\n  game-id: g2\n  build-key: k2\n  endpoint: https://api.ostrel.com\n"
            "  sdk-release-url: https://sdk.ostrel.com/releases\n"
            "g1:\n  game-id: g1\n  build-key: k1\n  endpoint: http://127.0.0.1:9\n"
            "  sdk-release-url: https://sdk.ostrel.com/releases\n");
}

TEST(Configure, DefaultsComeFromSettingsAndConfigFileVariableWins) {
  CliSandbox box;
  std::string file = box.dir() / "elsewhere.yaml";
  // VELTO_CONFIG_FILE replaces the path of the profiles file. The two VELTO_DEFAULT_ variables
  // replace the servers a new profile gets when the flags are absent.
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
  // The YAML is malformed because its flow sequence is never closed.
  box.dir().write("velto-home/velto.yaml", "a: [broken\n");
  auto r = box.run({"configure", "--game-id", "g", "--build-key", "k"});
  // Configure must fail with the parser's message and leave the broken file byte for byte as it
  // was, rather than writing a fresh one over it.
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.starts_with("Error: yaml: ")) << r.err;
  EXPECT_EQ(box.dir().read("velto-home/velto.yaml"), "a: [broken\n");
}

TEST(Configure, RefusesServerAddressesWithoutScheme) {
  CliSandbox box;
  struct Case {
    std::vector<std::string> flags;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"--endpoint", "127.0.0.1:8080"},
       "Error: invalid --endpoint \"127.0.0.1:8080\": give a URL that starts with http:// or https://, such as "
       "https://127.0.0.1:8080\n"},
      {{"--endpoint", "localhost:8080"},
       "Error: invalid --endpoint \"localhost:8080\": give a URL that starts with http:// or https://, such as "
       "https://localhost:8080\n"},
      {{"--endpoint", "ftp://build.example.test"},
       "Error: invalid --endpoint \"ftp://build.example.test\": give a URL that starts with http:// or https://, "
       "such as https://api.example.com\n"},
      {{"--sdk-release-url", "sdk.example.test/releases"},
       "Error: invalid --sdk-release-url \"sdk.example.test/releases\": give a URL that starts with http:// or "
       "https://, such as https://sdk.example.test/releases\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"configure", "--game-id", "g", "--build-key", "k"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto r = box.run(args);
    EXPECT_EQ(r.status, 1) << c.flags[1];
    EXPECT_EQ(r.err, c.err);
    // A refused address must leave no profiles file behind.
    EXPECT_FALSE(std::filesystem::exists(box.home() + "/velto.yaml")) << c.flags[1];
  }
}

TEST(Configure, TheDefaultProfileIsNamedWhenThereAreSeveral) {
  CliSandbox box;
  const std::string note =
      "using profile beta (game ID g2, endpoint host 127.0.0.1:2), the first of 2 profiles in velto.yaml; choose "
      "one with --profile or VELTO_PROFILE\n";
  // prod is created first and is then the only profile.
  ASSERT_EQ(
      box.run({"configure", "--game-id", "g1", "--build-key", "k", "--endpoint", "http://127.0.0.1:1", "-p", "prod"})
          .status,
      0);
  // With one profile there is nothing to choose between.
  EXPECT_FALSE(contains(box.run({"android", "list-distros"}).err, "using profile"));

  // A second profile sorts first and becomes the default: say so, on standard error.
  ASSERT_EQ(box.run({"configure", "--game-id", "g2", "--build-key", "k", "--endpoint", "http://127.0.0.1:2/api", "-p",
                     "beta"})
                .status,
            0);
  // Only the start of standard error is pinned: the note must come before whatever the command
  // reports next.
  auto picked = box.run({"android", "list-distros"});
  EXPECT_EQ(picked.status, 1);
  EXPECT_TRUE(picked.err.starts_with(note)) << picked.err;
  // The note goes to standard error only, so standard output stays usable by scripts.
  EXPECT_FALSE(contains(picked.out, "using profile"));
  // Naming the profile, by flag or by variable, silences the note.
  for (const auto& named : {box.run({"android", "list-distros", "-p", "prod"}),
                            box.run({"android", "list-distros"}, {{"VELTO_PROFILE", "beta"}})}) {
    EXPECT_FALSE(contains(named.err, "using profile")) << named.err;
  }
  // A mistyped name gets the nearest profile.
  EXPECT_EQ(box.run({"android", "list-distros", "-p", "prd"}).err,
            "Error: invalid profile = prd, Please check velto.yaml (did you mean prod?)\n");
}

TEST(Configure, ProfilesFileThatIsALinkStaysALink) {
  CliSandbox box;
  // velto.yaml kept in a dotfiles repository and linked into the home folder.
  box.dir().write("dotfiles/velto.yaml", "old:\n  game-id: o\n  build-key: ko\n  endpoint: http://127.0.0.1:9\n");
  std::filesystem::create_directories(box.home());
  // A relative link target is resolved from the link's own folder, so ../dotfiles is found from
  // the home folder inside the sandbox.
  ASSERT_EQ(::symlink("../dotfiles/velto.yaml", (box.home() + "/velto.yaml").c_str()), 0);
  auto r = box.run({"configure", "--game-id", "g", "--build-key", "k", "-p", "new"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(std::filesystem::is_symlink(box.home() + "/velto.yaml"));
  const std::string written = box.dir().read("dotfiles/velto.yaml");
  // Both profiles must be in the link's target: the write went through the link and kept the
  // profile already there.
  EXPECT_NE(written.find("new:\n  game-id: g\n"), std::string::npos) << written;
  EXPECT_NE(written.find("old:\n  game-id: o\n"), std::string::npos) << written;
  EXPECT_EQ(fileMode(box.dir() / "dotfiles/velto.yaml"), 0600);
  // Any name containing .tmp- in either folder fails the test. This covers a leftover staging file
  // next to the link and next to its target.
  for (const auto& folder : {box.home(), box.dir() / "dotfiles"})
    for (const auto& e : std::filesystem::directory_iterator(folder))
      EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
}

}  // namespace
}  // namespace velto::testing
