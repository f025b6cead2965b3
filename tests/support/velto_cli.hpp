// Runs the built velto binary as a user would: own home, own working folder, captured output.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace velto::testing {

// What one run of velto did.
struct CliResult {
  int status = -1;
  std::string out;
  std::string err;
  long peakMemoryKiB = 0;  // the run's largest resident set, its children's included
};

// A user's machine for end-to-end tests: VELTO_HOME, HOME and the working folder live in a scratch folder.
class CliSandbox {
 public:
  CliSandbox();

  // Runs velto with the arguments; `env` adds or (with nullopt) removes variables for this run. A `wrapper` command
  // runs velto itself, with velto's path and the arguments after its own (e.g. a shell that sets limits first).
  CliResult run(const std::vector<std::string>& args, const std::map<std::string, std::optional<std::string>>& env = {},
                const std::vector<std::string>& wrapper = {}) const;

  // Writes a profile file with one profile pointing at `endpoint`.
  void writeProfile(const std::string& name, const std::string& gameId, const std::string& buildKey,
                    const std::string& endpoint) const;

  const ScratchDir& dir() const { return dir_; }
  std::string home() const { return dir_ / "velto-home"; }
  std::string workDir() const { return dir_ / "work"; }

 private:
  ScratchDir dir_;
};

}  // namespace velto::testing
