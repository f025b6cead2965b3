// Running child processes: captured or inherited streams, working directory and environment.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"

namespace velto::base {

// Where a child's output stream goes.
enum class StreamMode {
  Inherit,  // the tool's own stream
  Capture,  // collected into ProcessResult
  Discard,  // /dev/null
};

// What to run and how.
struct ProcessSpec {
  std::vector<std::string> argv;  // argv[0] is looked up on PATH when it has no '/'
  std::string workDir;            // empty: the tool's own working directory
  // Environment changes on top of the tool's own environment; nullopt removes a variable.
  std::map<std::string, std::optional<std::string>> env;
  std::optional<std::string> input;  // written to standard input, then closed; nullopt: /dev/null
  StreamMode out = StreamMode::Inherit;
  StreamMode err = StreamMode::Inherit;
};

// How a child ended.
struct ProcessResult {
  int exitCode = -1;       // the exit status, or -1 when a signal ended the child
  int termSignal = 0;      // the signal that ended the child, or 0
  std::string out;         // captured standard output
  std::string err;         // captured standard error
  long peakMemoryKiB = 0;  // the largest resident set of the child or of a child it waited for
  bool ok() const { return exitCode == 0; }
};

// Runs a child to completion. Failing to start it is an error; a non-zero exit is not.
Result<ProcessResult> runProcess(const ProcessSpec& launch);

// The command line as printed before a tool runs: "[program arg ...]", with the values of arguments that carry a
// password, token or secret ("--password=x", "-Pstore.password=x", or the argument after "--auth-token") masked.
std::string maskedCommandLine(const std::vector<std::string>& argv);

// A line of text naming a child's exit for messages: "exit status 2" or "signal: killed".
std::string describeExit(const ProcessResult& result);

// Runs a program and returns what it printed on standard output (standard error is dropped), e.g. a tool's version.
// Errors: failing to start it, and an exit other than 0, named as describeExit names it.
Result<std::string> captureOutput(const std::vector<std::string>& argv);

// Prints the masked command line on standard output, then runs the tool on the terminal's streams. Errors: failing
// to start it, and its exit as describeExit names it.
Status runEchoed(const std::vector<std::string>& argv);
// Likewise for a launch whose printed line is `shown`: a secret handed over in the environment is shown as the
// flag a user would type, masked. The launch's streams are the terminal's.
Status runEchoed(ProcessSpec launch, const std::vector<std::string>& shown);

}  // namespace velto::base
