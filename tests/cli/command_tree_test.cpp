// The command tree through the real binary: help layouts, version, argument errors and exit statuses.
#include <regex>

#include <gtest/gtest.h>

#include "base/process.hpp"
#include "support/text.hpp"
#include "support/velto_cli.hpp"

namespace velto::testing {
namespace {

// Running with no arguments must exit 0 and print the root help. Only the opening, the first three
// commands and the two lines of the profile flag are pinned, so commands added further down the
// list do not break this test.
TEST(CommandTree, RootWithoutArgumentsPrintsHelp) {
  CliSandbox box;
  auto r = box.run({});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.out.starts_with(
      "Velto CLI is a powerful and versatile command-line interface developed as part of the sdk build system.\n\n"
      "Usage:\n  velto [command]\n\nAvailable Commands:\n  android     This command groups subcommands for android "
      "build.\n"
      "  completion  Generate the autocompletion script for the specified shell\n"
      "  configure   Configure Velto with --game-id, --build-key --sdk-release-url and --profile\n"))
      << r.out;
  // The profile flag's description wraps, and its second line starts 25 spaces in, the width of "
  // -p, --profile string   ", so it lines up under the first line's description.
  EXPECT_TRUE(contains(r.out, "  -p, --profile string   Use a specific profile from the \".velto/velto.yaml\" file"));
  EXPECT_TRUE(contains(r.out, "\n                         You can also set the profile using the VELTO_PROFILE"));
  // --help must give exactly the same output as no arguments at all.
  EXPECT_EQ(box.run({"--help"}).out, r.out);
}

// The group help is compared as one whole string. Any new android subcommand, example or changed
// wording needs this text updated, including its lack of a Usage section and the space kept at the
// end of the build example.
TEST(CommandTree, GroupHelpLayout) {
  CliSandbox box;
  const std::string expected =
      "This command groups subcommands for android build.\n"
      "\n"
      "Available Commands:\n"
      "  build          Compiling and building Android applications.\n"
      "  check          Check Android application artifacts.\n"
      "  gen-variant    Generate a new APK including variant information.\n"
      "  get-variant    Get variant information from apk.\n"
      "  init           Init Android build data.\n"
      "  list-distros   List the distros available to the Velto CLI.\n"
      "  setup          Setup Android Project for distro.\n"
      "  upload-symbols Locate, analyze or upload debug information files.\n"
      "\n"
      "Examples:\n"
      "  Init Android Build Data\n"
      "    $ velto android init --data-dir <value> [--distros <values>]\n"
      "\n"
      "  Setup Android Project\n"
      "    $ velto android setup --distro <value>\n"
      "\n"
      "  Build APK\n"
      "    $ velto android build [--distros <values>] [--gradle-options <values>] \n"
      "\n"
      "  Check APK\n"
      "    $ velto android check --artifact <value> [--verbose] [--strict] [--output <format>]\n"
      "\n"
      "  List Distros\n"
      "    $ velto android list-distros\n"
      "\n"
      "  Gen Variant\n"
      "    $ velto android gen-variant --variant <value> --apk <value> [--subvariant <value>] [--output <value>]\n"
      "\n"
      "  Get Variant\n"
      "    $ velto android get-variant --apk <value>\n"
      "\n"
      "  Upload Symbols\n"
      "    $ velto android upload-symbols --project <value> --auth-token <value> --symbols <value>\n"
      "\n"
      "Use \"velto android [command] --help\" for more information a command.\n";
  // The bare group name, --help and -h must each print the identical text with status 0.
  for (const auto& args :
       std::vector<std::vector<std::string>>{{"android"}, {"android", "--help"}, {"android", "-h"}}) {
    auto r = box.run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, expected);
  }
}

TEST(CommandTree, LeafHelpHasUsageFlagsAndGlobalFlags) {
  CliSandbox box;
  // Only the start is pinned: the description, the usage line, the command's own -h flag, and then
  // the Global Flags section opening with the profile flag.
  auto r = box.run({"android", "list-distros", "--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(
      r.out.starts_with("List the distros available to the Velto CLI.\n\nUsage:\n  velto android list-distros\n\n"
                        "Flags:\n  -h, --help   help for list-distros\n\nGlobal Flags:\n  -p, --profile string"))
      << r.out;
  // Help needs no profile: nothing was loaded.
  EXPECT_FALSE(contains(r.out + r.err, "velto.yaml does not exist"));
}

// Each case pins the whole of standard error and requires standard output to be empty, so no part
// of the help may go to standard output on an argument error.
TEST(CommandTree, ArgumentErrorsEndWithStatusOne) {
  CliSandbox box;
  // The cases also fix that help is not a command, that unknown names with no close match get no
  // suggestion, and that the missing required flags are listed as build-key then game-id.
  struct Case {
    std::vector<std::string> args;
    std::string err;  // all of standard error
  };
  // A mistyped command or flag gets the nearest name; a flag error prints a short usage, not the whole help.
  std::vector<Case> cases = {
      {{"help"}, "Error: unknown command \"help\" for \"velto\"\nRun 'velto --help' for usage.\n"},
      {{"andriod"},
       "Error: unknown command \"andriod\" for \"velto\"\nDid you mean \"velto android\"?\n"
       "Run 'velto --help' for usage.\n"},
      {{"android", "chek"},
       "Error: unknown command \"chek\" for \"velto android\"\nDid you mean \"velto android check\"?\n"
       "Run 'velto android --help' for usage.\n"},
      {{"android", "nope"},
       "Error: unknown command \"nope\" for \"velto android\"\nRun 'velto android --help' for usage.\n"},
      {{"version", "--bogus"},
       "Error: unknown flag: --bogus\nUsage: velto version\nRun 'velto version --help' for more.\n"},
      {{"android", "check", "--artifcat", "app.apk"},
       "Error: unknown flag: --artifcat\nDid you mean --artifact?\nUsage: velto android check [flags]\n"
       "Run 'velto android check --help' for more.\n"},
      {{"android", "setup", "--distros=oppo"},
       "Error: unknown flag: --distros\nDid you mean --distro?\nUsage: velto android setup --distro <value> [flags]\n"
       "Run 'velto android setup --help' for more.\n"},
      {{"android", "--prfile", "x"},
       "Error: unknown flag: --prfile\nDid you mean --profile?\nUsage: velto android [command]\n"
       "Run 'velto android --help' for more.\n"},
      {{"configure", "-x"},
       "Error: unknown shorthand flag: 'x' in -x\nUsage: velto configure [flags]\nRun 'velto configure --help' for "
       "more.\n"},
      {{"configure"},
       "Error: required flag(s) \"build-key\", \"game-id\" not set\nUsage: velto configure [flags]\n"
       "Run 'velto configure --help' for more.\n"},
      {{"configure", "--game-id", "g"},
       "Error: required flag(s) \"build-key\" not set\nUsage: velto configure [flags]\n"
       "Run 'velto configure --help' for more.\n"},
      {{"configure", "--game-id"},
       "Error: flag needs an argument: --game-id\nUsage: velto configure [flags]\nRun 'velto configure --help' for "
       "more.\n"},
  };
  // Several cases share their first argument, so the label on the status check only narrows a
  // failure down; the full error comparison tells the cases apart.
  for (const auto& c : cases) {
    auto r = box.run(c.args);
    EXPECT_EQ(r.status, 1) << c.args.front();
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
}

// CLI11 reads `-p=NAME` as "=NAME" and lets `--flag=` take the next argument; both mean what users expect.
TEST(CommandTree, ValuesGivenWithAnEqualsSign) {
  CliSandbox box;
  // A profile named main is written so that the lookup of nope fails as an invalid profile rather
  // than as a missing velto.yaml.
  box.writeProfile("main", "g", "k", "http://127.0.0.1:1");
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::optional<std::string>> env;
    std::string err;
  };
  // Every case must end on this error, whose name reads nope and not =nope, which shows the equals
  // sign was taken off the value.
  const std::string nope = "Error: invalid profile = nope, Please check velto.yaml\n";
  std::vector<Case> cases = {
      {{"-p=nope", "android", "list-distros"}, {}, nope},
      {{"android", "list-distros", "-p=nope"}, {}, nope},
      // An empty value is no profile, so VELTO_PROFILE names it.
      {{"--profile=", "android", "list-distros"}, {{"VELTO_PROFILE", "nope"}}, nope},
      {{"-p=", "android", "list-distros"}, {{"VELTO_PROFILE", "nope"}}, nope},
      // A boolean's one-letter form takes a value the same way.
      {{"android", "build", "-d=true", "-p=nope"}, {}, nope},
  };
  for (const auto& c : cases) {
    auto r = box.run(c.args, c.env);
    EXPECT_EQ(r.status, 1) << c.args.front();
    EXPECT_EQ(r.err, c.err) << c.args.front();
  }
  // On configure, -p=beta must name the profile beta, as the success line shows.
  auto configured = box.run({"configure", "--game-id", "g", "--build-key", "k", "-p=beta"});
  ASSERT_EQ(configured.status, 0) << configured.err;
  EXPECT_TRUE(configured.out.ends_with("Finished to create config file, profile=beta, location=" + box.home() +
                                       "/velto.yaml\n"))
      << configured.out;
}

TEST(CommandTree, VersionBlock) {
  CliSandbox box;
  // VELTO_HOME points at a folder that does not exist, so the test shows version reads no
  // configuration and still succeeds.
  auto r = box.run({"version"}, {{"VELTO_HOME", box.dir() / "missing"}});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> lines;
  // Splits on newlines and drops any text after the last one, so a count of six means six
  // newline-terminated lines.
  for (size_t start = 0, end; (end = r.out.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(r.out.substr(start, end - start));
  // lines[2] is not checked by content; only its column layout is tested in the loop below.
  ASSERT_EQ(lines.size(), 6u) << r.out;
  EXPECT_EQ(lines[0], "Velto:");
  EXPECT_EQ(lines[1], "  Version:     2.29.0");
  EXPECT_TRUE(lines[3].starts_with("  Built:       "));
  EXPECT_TRUE(lines[4].starts_with("  Git commit:  "));
  EXPECT_TRUE(lines[5].starts_with("  OS/Arch:     linux/"));
  // Every value starts in the sixteenth column.
  for (size_t i = 1; i < lines.size(); ++i) {
    // Index 15 is read next, so each line must be at least 16 characters long. Label and padding
    // fill columns 0 to 14, and the value must begin exactly at column 15.
    ASSERT_GT(lines[i].size(), 15u);
    EXPECT_EQ(lines[i][14], ' ') << lines[i];
    EXPECT_NE(lines[i][15], ' ') << lines[i];
  }
  // The build time must be a UTC timestamp in ISO 8601 form ending in Z, with nothing else after
  // the padding.
  EXPECT_TRUE(std::regex_match(lines[3].substr(15), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)"))) << lines[3];
  // The commit must be a full 40-digit lowercase hex hash or the literal word unknown.
  EXPECT_TRUE(std::regex_match(lines[4].substr(15), std::regex(R"([0-9a-f]{40}|unknown)"))) << lines[4];
}

TEST(CommandTree, GroupsLoadTheProfileBeforeTheirSubcommands) {
  CliSandbox box;
  // The sandbox starts with no velto.yaml, so even list-distros fails while the group loads its
  // profile.
  auto r = box.run({"android", "list-distros"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "Error: the velto.yaml does not exist. Please use command: velto configure --game-id <value> --build-key "
            "<value> --profile <value>\n");

  // --profile is accepted before and after the subcommand.
  box.writeProfile("main", "g", "k", "http://127.0.0.1:1");
  // The three spellings place the flag before the group, after the leaf and between group and
  // leaf. Each must reach the same profile lookup.
  for (const auto& args : std::vector<std::vector<std::string>>{{"-p", "nope", "android", "list-distros"},
                                                                {"android", "list-distros", "--profile", "nope"},
                                                                {"android", "--profile=nope", "list-distros"}}) {
    auto e = box.run(args);
    EXPECT_EQ(e.status, 1);
    EXPECT_EQ(e.err, "Error: invalid profile = nope, Please check velto.yaml\n");
  }
  // With no flag given, VELTO_PROFILE alone selects the profile.
  auto fromEnv = box.run({"android", "list-distros"}, {{"VELTO_PROFILE", "nope"}});
  EXPECT_EQ(fromEnv.err, "Error: invalid profile = nope, Please check velto.yaml\n");
}

TEST(CommandTree, CompletionScriptsComeFromTheTree) {
  CliSandbox box;
  // The bash script is saved so that a separate bash process can source it below.
  auto bash = box.run({"completion", "bash"});
  ASSERT_EQ(bash.status, 0);
  box.dir().write("velto.bash", bash.out);
  // Complete "velto android li" and "velto android list-distros --pr" in a real bash.
  base::ProcessSpec launch;
  // $0 is the script path given as the next argv item. COMP_WORDS and COMP_CWORD are set by hand
  // the way bash sets them on Tab, and __velto_complete is the function the generated script must
  // define.
  launch.argv = {
      "bash", "-c",
      "source \"$0\"; COMP_WORDS=(velto android li); COMP_CWORD=2; __velto_complete; echo \"${COMPREPLY[*]}\";"
      "COMP_WORDS=(velto -p x android list-distros --pr); COMP_CWORD=5; __velto_complete; echo \"${COMPREPLY[*]}\"",
      box.dir() / "velto.bash"};
  launch.out = base::StreamMode::Capture;
  auto r = base::runProcess(launch);
  ASSERT_TRUE(r);
  // One line per completion call. In the second call, the global -p and its value x come before
  // the subcommand, and completion must still reach the list-distros flags.
  EXPECT_EQ(r->out, "list-distros\n--profile\n");

  auto fish = box.run({"completion", "fish"});
  EXPECT_EQ(fish.status, 0);
  // For fish and zsh only one marker each is checked: the top-level android completion for fish,
  // and the compdef header for zsh.
  EXPECT_TRUE(contains(fish.out, "complete -c velto -f -n '__fish_use_subcommand' -a android")) << fish.out;
  auto zsh = box.run({"completion", "zsh"});
  EXPECT_TRUE(zsh.out.starts_with("#compdef velto\n"));
}

}  // namespace
}  // namespace velto::testing
