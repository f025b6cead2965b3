// `velto windows setup` through the real binary against the devserver.
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "base/file_lock.hpp"
#include "support/example_game.hpp"
#include "support/text.hpp"

namespace velto::testing {
namespace {

namespace fs = std::filesystem;

using WindowsSetup = ExampleGameTest;

// The init run prepares the project in the work folder. The cases then run setup in order on that
// one project, so the steam case overwrites the official_pc file written before it and the last
// case writes official_pc again. Each run checks the printed start and finish lines, the exact
// JSON and the 0644 file mode.
TEST_F(WindowsSetup, WritesTheDistrosVeltoSdkJson) {
  ASSERT_EQ(box.run({"windows", "init", "--data-dir", data()}).status, 0);
  const std::string path = box.workDir() + "/VeltoSDK.json";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::map<std::string, std::optional<std::string>> env;
    std::string json;
  };
  const std::string official =
      "{\n  \"distro\": \"official_pc\",\n  \"domains\": [\n    \"ostrel_account\"\n  ],\n  \"parameters\": {\n"
      "    \"launcher_channel\": \"official\",\n    \"sdk_windows_version\": \"2.3.0\"\n  }\n}";
  const std::string steam =
      "{\n  \"distro\": \"steam\",\n  \"domains\": [],\n  \"parameters\": {\n    \"sdk_windows_version\": \"2.3.0\",\n"
      "    \"steam_app_id\": \"2841230\"\n  }\n}";
  // In each case the distro name sits at index 1 of args, and the start and finish checks read it
  // back from there. The second case gives the data folder through VELTO_DATA_DIR. The third gives
  // none, so setup has to fetch the data itself.
  const std::vector<Case> cases = {
      {"from the data folder", {"--distro", "official_pc", "--data-dir", data()}, {}, official},
      {"only sdk and game: an empty list, replacing the last file",
       {"--distro", "steam"},
       {{"VELTO_DATA_DIR", data()}},
       steam},
      {"fetched into a temporary folder", {"--distro", "official_pc"}, {}, official},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"windows", "setup"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = box.run(args, c.env);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "\nstart setup " + c.args[1] + "\n")) << r.out;
    EXPECT_TRUE(r.out.ends_with("finished setup for " + c.args[1] + ", filepath=" + path + "\n")) << r.out;
    EXPECT_EQ(box.dir().read("work/VeltoSDK.json"), c.json);
    EXPECT_EQ(fileMode(path), 0644);
  }
  // After all cases, no entry whose name starts with velto_ may remain in the sandbox folder. This
  // shows that the temporary folder used for fetched data was removed.
  for (const auto& e : fs::directory_iterator(box.dir().path()))
    EXPECT_FALSE(e.path().filename().string().starts_with("velto_")) << "temporary data folder left: " << e.path();
}

// Each run must exit with status 1. An unknown distro lists the game's distros. A distro absent
// from the given data folder reports that its windows subfolder has none. A missing --distro is
// reported as a required flag. None of the three may leave a VeltoSDK.json behind.
TEST_F(WindowsSetup, UnknownOrMissingDistrosFailWithoutWriting) {
  auto unknown = box.run({"windows", "setup", "--distro", "nope"});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.err, "Error: unknown distro nope; the game's distros: official_pc, steam\n");

  auto missing = box.run({"windows", "setup", "--distro", "steam", "--data-dir", data()});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "Error: unknown distro steam; the distros in " + data() + "/windows: none\n");

  auto noDistro = box.run({"windows", "setup"});
  EXPECT_EQ(noDistro.status, 1);
  EXPECT_TRUE(contains(noDistro.err, "Error: required flag(s) \"distro\" not set")) << noDistro.err;
  EXPECT_FALSE(fs::exists(box.workDir() + "/VeltoSDK.json"));
}

// True once some process waits for the flock lock of `path` (a "->" line of /proc/locks on its inode).
bool someoneWaitsFor(const std::string& path) {
  // A lock file that cannot be stat'ed, e.g. one not created yet, counts as having no waiter.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  std::ifstream locks("/proc/locks");
  // /proc/locks names each locked file as major:minor:inode followed by a space. Matching the
  // inode with its leading colon and trailing space keeps inode 12 from matching 123. Lines with
  // "->" are requests blocked behind a held lock.
  const std::string inode = ":" + std::to_string(st.st_ino) + " ";
  for (std::string line; std::getline(locks, line);)
    if (line.find("->") != std::string::npos && line.find(inode) != std::string::npos) return true;
  return false;
}

// Two runs on one project take turns: the second waits for the first, saying so, or fails at once when asked to.
TEST_F(WindowsSetup, RunsOnOneProjectTakeTurns) {
  ASSERT_EQ(box.run({"windows", "init", "--data-dir", data()}).status, 0);
  const std::string lockFile = box.workDir() + "/.velto.lock";
  // The path is canonical because the error and waiting messages print the resolved project
  // folder.
  const std::string project = fs::canonical(box.workDir()).string();
  const std::vector<std::string> setup = {"windows", "setup", "--distro", "official_pc", "--data-dir", data()};
  std::optional<base::FileLock> other;
  {
    // The lock is taken inside a scope and moved into other, so the test process holds the
    // project's lock until other.reset() below.
    auto held = base::FileLock::Acquire(lockFile, [] { return base::Status(); });
    ASSERT_TRUE(held) << held.error().message();
    other.emplace(std::move(*held));
  }

  // With VELTO_NO_WAIT=1 a busy project makes the run fail at once and write nothing.
  auto refused = box.run(setup, {{"VELTO_NO_WAIT", "1"}});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err,
            "Error: another velto run is working in " + project + "; unset VELTO_NO_WAIT to wait for it\n");
  EXPECT_FALSE(fs::exists(box.workDir() + "/VeltoSDK.json"));

  CliResult waited;
  // box.run blocks until the CLI exits, so the waiting run goes on its own thread. The loop polls
  // /proc/locks every 50 ms up to 400 times, about 20 seconds, and stops as soon as a waiter shows
  // up.
  std::thread second([&] { waited = box.run(setup, {{"VELTO_NO_WAIT", "0"}}); });
  bool waiting = false;
  for (int i = 0; i < 400 && !(waiting = someoneWaitsFor(lockFile)); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(waiting) << "the second run never waited for the lock";
  EXPECT_FALSE(fs::exists(box.workDir() + "/VeltoSDK.json")) << "written while the other run held the project";
  // Releasing the lock lets the second run go on. The join must come before reading waited, which
  // the thread writes.
  other.reset();
  second.join();
  EXPECT_EQ(waited.status, 0) << waited.err;
  // While waiting, the run prints only this single notice on stderr.
  EXPECT_EQ(waited.err, "waiting for another velto run in " + project + " to finish\n");
  EXPECT_TRUE(fs::exists(box.workDir() + "/VeltoSDK.json"));

  // Free, it neither waits nor says anything.
  auto free = box.run(setup, {{"VELTO_NO_WAIT", "1"}});
  // Once the lock is free, even VELTO_NO_WAIT=1 succeeds, and stderr stays empty.
  EXPECT_EQ(free.status, 0) << free.err;
  EXPECT_EQ(free.err, "");
}

// Uses a bare CliSandbox without the example game. Both platform groups must list setup in their
// help, and both must show the same setup usage and flags.
TEST(SetupCommands, AreListedInTheGroupsHelp) {
  CliSandbox box;
  for (const std::string platform : {"webgl", "windows"}) {
    SCOPED_TRACE(platform);
    // The help title for webgl is written WebGL and for windows Windows.
    const std::string title = platform == "webgl" ? "WebGL" : "Windows";
    auto group = box.run({platform});
    EXPECT_TRUE(contains(group.out, "  setup          Setup Unity for " + title + " Project for distro.\n"))
        << group.out;
    auto help = box.run({platform, "setup", "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(
        contains(help.out, "Usage:\n  velto " + platform +
                               " setup --distro <value> [flags]\n\nFlags:\n"
                               "      --data-dir string   Specify the data directory for Velto CLI to load build "
                               "data\n      --distro string     Specify the distro for setup project\n"))
        << help.out;
  }
}

}  // namespace
}  // namespace velto::testing
