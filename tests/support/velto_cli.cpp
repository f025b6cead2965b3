/*
 * Runs the built velto binary inside a CliSandbox: a scratch folder holding VELTO_HOME, a separate
 * HOME and the working folder. run puts any wrapper before VELTO_BIN, fixes the environment and
 * captures both output streams.
 */
#include "support/velto_cli.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "base/process.hpp"

namespace velto::testing {

CliSandbox::CliSandbox() {
  // Both are made up front, because each run uses the work folder as its working directory and
  // user-home as HOME.
  std::filesystem::create_directories(workDir());
  std::filesystem::create_directories(dir_ / "user-home");
}

CliResult CliSandbox::run(const std::vector<std::string>& args,
                          const std::map<std::string, std::optional<std::string>>& env,
                          const std::vector<std::string>& wrapper) const {
  base::ProcessSpec launch;
  // The wrapper comes first, then VELTO_BIN, then the arguments; for example, wrapper {"nice"}
  // with args {"version"} runs nice <VELTO_BIN> version.
  launch.argv = wrapper;
  launch.argv.push_back(VELTO_BIN);
  launch.argv.insert(launch.argv.end(), args.begin(), args.end());
  launch.workDir = workDir();
  // Variables that could point velto at the host's real configuration, profile or data are
  // removed, and TMPDIR keeps temporary files inside the sandbox.
  launch.env = {{"VELTO_HOME", home()},          {"HOME", dir_ / "user-home"},
                {"TMPDIR", dir_.path()},         {"VELTO_CONFIG_FILE", std::nullopt},
                {"VELTO_PROFILE", std::nullopt}, {"VELTO_DATA_DIR", std::nullopt}};
  // The caller's entries are applied last, so they override these defaults, and nullopt removes a
  // variable.
  for (const auto& [k, v] : env) launch.env[k] = v;
  launch.out = base::StreamMode::Capture;
  launch.err = base::StreamMode::Capture;
  auto r = base::runProcess(launch);
  if (!r) {
    ADD_FAILURE() << "cannot run velto: " << r.error().message();
    // A launch failure gives the default CliResult: status -1 and empty output.
    return {};
  }
  return CliResult{r->exitCode, r->out, r->err, r->peakMemoryKiB};
}

void CliSandbox::writeProfile(const std::string& name, const std::string& gameId, const std::string& buildKey,
                              const std::string& endpoint) const {
  // The profile file is overwritten with only this profile, and sdk-release-url is set to an empty
  // string.
  dir_.write("velto-home/velto.yaml", name + ":\n  game-id: " + gameId + "\n  build-key: " + buildKey +
                                          "\n  endpoint: " + endpoint + "\n  sdk-release-url: \"\"\n");
}

}  // namespace velto::testing
