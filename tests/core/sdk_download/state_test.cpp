/*
 * Tests for the step record saved as state.json beside a download. Encoding keeps a fixed member
 * order, sorts steps by name and survives a round trip through DecodeState, and IsFinished is
 * checked over subsets of steps. LoadState keeps a saved record only when it parses fully and its
 * version matches byte for byte; any other content gives a fresh pending record for the requested
 * version, and only a read error fails. SaveState stamps UpdatedAt, creates parent folders with
 * fixed modes and leaves no temporary file.
 */
#include "core/sdk_download/state.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <regex>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace velto::sdk_download {
namespace {

using testing::fileMode;
using testing::ScratchDir;

// Steps are marked in the order download, verify, extract but encoded by name; once steps have
// been marked the status reads "running", where a fresh state reads "pending".
TEST(StateJson, EncodesMembersInOrderWithStepsSortedByName) {
  StateJson state = NewState("1.8.0");
  state.MarkStepInProgress(Step::Download);
  state.MarkStepDone(Step::Download);
  state.MarkStepInProgress(Step::Verify);
  state.MarkStepFailed(Step::Verify);
  state.MarkStepInProgress(Step::Extract);
  state.UpdatedAt = "2025-01-02T03:04:05+08:00";
  EXPECT_EQ(EncodeState(state),
            "{\n  \"version\": \"1.8.0\",\n  \"status\": \"running\",\n  \"steps\": {\n    \"download\": \"done\",\n"
            "    \"extract\": \"in_progress\",\n    \"verify\": \"failed\"\n  },\n"
            "  \"updated_at\": \"2025-01-02T03:04:05+08:00\"\n}");
  // Verify failed, so no set including it is finished; an empty set is finished trivially.
  EXPECT_FALSE(state.IsFinished({Step::Download, Step::Verify}));
  EXPECT_TRUE(state.IsFinished({Step::Download}));
  EXPECT_TRUE(state.IsFinished({}));

  auto decoded = DecodeState(EncodeState(state));
  ASSERT_TRUE(decoded);
  // The round trip is checked by encoding the decoded record again.
  EXPECT_EQ(EncodeState(*decoded), EncodeState(state));
  EXPECT_NE(EncodeState(NewState("x")).find("\"status\": \"pending\",\n  \"steps\": {},"), std::string::npos);
}

TEST(LoadState, KeepsOnlyARecordOfTheSameVersion) {
  ScratchDir dir;
  const std::string path = dir / "state.json";
  const std::string failed =
      R"({"version": "1.8.0", "status": "failed", "steps": {"download": "done", "verify": "failed"},
          "updated_at": "2025-01-02T03:04:05Z"})";
  struct Case {
    const char* name;
    std::string content;  // empty: no file
    std::string version;
    bool kept;
  };
  // The rejected cases are a missing file, another version, a torn write, an unknown step or step
  // status, a member of the wrong type and a non-object; each gives an empty pending record rather
  // than an error.
  const std::vector<Case> cases = {
      {"no file", "", "1.8.0", false},
      {"same version, whatever its status", failed, "1.8.0", true},
      {"another version", failed, "1.9.0", false},
      {"versions compare byte for byte", failed, "1.8.0 ", false},
      {"torn file", R"({"version": "1.8.0", "sta)", "1.8.0", false},
      {"unknown step", R"({"version": "1.8.0", "steps": {"upload": "done"}})", "1.8.0", false},
      {"unknown status", R"({"version": "1.8.0", "steps": {"download": "half"}})", "1.8.0", false},
      {"wrong type", R"({"version": 18})", "1.8.0", false},
      {"not an object", R"(["1.8.0"])", "1.8.0", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(path);
    if (!c.content.empty()) dir.write("state.json", c.content);
    auto state = LoadState(path, c.version);
    ASSERT_TRUE(state) << state.error().message();
    // In both outcomes the record carries the version asked for.
    EXPECT_EQ(state->Version, c.version);
    if (c.kept) {
      EXPECT_EQ(state->Status, PipelineStatus::Failed);
      EXPECT_TRUE(state->IsDone(Step::Download));
      EXPECT_EQ(state->Steps.at(Step::Verify), StepStatus::Failed);
      EXPECT_EQ(state->UpdatedAt, "2025-01-02T03:04:05Z");
    } else {
      EXPECT_EQ(state->Status, PipelineStatus::Pending);
      EXPECT_TRUE(state->Steps.empty());
    }
  }

  std::filesystem::remove(path);
  // A directory at the path is a read error, which LoadState returns instead of starting fresh.
  std::filesystem::create_directory(path);
  auto unreadable = LoadState(path, "1.8.0");
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().message(), "read state file: read " + path + ": is a directory");
}

TEST(SaveState, WritesAtomicallyAndStampsTheTime) {
  ScratchDir dir;
  const std::string path = dir / "cache/sdk/state.json";
  StateJson state = NewState("2.0.0");
  state.UpdatedAt = "old";
  ASSERT_TRUE(SaveState(path, state));
  // SaveState writes the time into the caller's state, in the form date, T, time, then Z or a
  // numeric offset.
  EXPECT_TRUE(std::regex_match(state.UpdatedAt, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d))")))
      << state.UpdatedAt;
  EXPECT_EQ(dir.read("cache/sdk/state.json"), EncodeState(state));
  EXPECT_EQ(fileMode(path), 0644);
  EXPECT_EQ(fileMode(dir / "cache/sdk"), 0755);
  // The only entry is state.json itself.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "cache/sdk"), {}), 1) << "no temporary file left";

  dir.write("blocked", "a file where the folder should be");
  auto failed = SaveState(dir / "blocked/state.json", state);
  ASSERT_FALSE(failed);
  // The parent path is a file, so creating the folder fails and the error is wrapped.
  EXPECT_EQ(failed.error().message(), "mkdir state dir: mkdir " + dir / "blocked" + ": not a directory");
}

}  // namespace
}  // namespace velto::sdk_download
