/*
 * Starts child processes with posix_spawnp and waits for them. runProcess makes close-on-exec
 * pipes for the streams it feeds or captures, wires the child's descriptors 0 to 2 through spawn
 * file actions, builds the environment from the tool's own plus the spec's changes, and resolves a
 * bare program name against an overriding PATH. It then feeds input and drains output with poll
 * until every pipe end is closed, and reaps the child with wait4 for its status and peak memory.
 * captureOutput and both runEchoed overloads are presets over runProcess, and maskedCommandLine
 * hides secret values in echoed commands.
 */
#include "base/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

extern char** environ;

namespace velto::base {
namespace {

// Closes the descriptors it holds when it goes out of scope.
struct Pipe {
  // -1 marks an end that is closed or was never opened, so closeEnd may be repeated and the
  // destructor closes only what is still open; fd[0] is the read end, fd[1] the write end.
  int fd[2] = {-1, -1};
  ~Pipe() { closeBoth(); }
  void closeEnd(int i) {
    if (fd[i] >= 0) ::close(fd[i]);
    fd[i] = -1;
  }
  void closeBoth() {
    closeEnd(0);
    closeEnd(1);
  }
};

// Keeps each inherited entry whose name the spec does not mention, then appends the spec's set
// values, so a name mapped to nullopt is dropped entirely. An entry without '=' uses its whole
// text as the name.
std::vector<std::string> buildEnvironment(const ProcessSpec& launch) {
  std::vector<std::string> out;
  for (char** e = environ; e && *e; ++e) {
    std::string entry = *e;
    auto eq = entry.find('=');
    std::string name = entry.substr(0, eq);
    if (!launch.env.contains(name)) out.push_back(std::move(entry));
  }
  for (const auto& [name, value] : launch.env) {
    if (value) out.push_back(name + "=" + *value);
  }
  return out;
}

}  // namespace

Result<ProcessResult> runProcess(const ProcessSpec& launch) {
  if (launch.argv.empty()) return fail("exec: no command");

  // Each Pipe closes its ends on every return path, including the early errors below.
  Pipe inPipe, outPipe, errPipe;
  if (launch.input && ::pipe2(inPipe.fd, O_CLOEXEC) != 0) return fail(sysError("pipe", "", errno));
  if (launch.out == StreamMode::Capture && ::pipe2(outPipe.fd, O_CLOEXEC) != 0)
    return fail(sysError("pipe", "", errno));
  if (launch.err == StreamMode::Capture && ::pipe2(errPipe.fd, O_CLOEXEC) != 0)
    return fail(sysError("pipe", "", errno));

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Without input the child reads /dev/null rather than the tool's own standard input.
  if (launch.input)
    posix_spawn_file_actions_adddup2(&actions, inPipe.fd[0], 0);
  else
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // Inherit adds no action, so the child keeps the tool's own descriptor.
  auto wire = [&](StreamMode mode, Pipe& pipe, int target) {
    if (mode == StreamMode::Capture) posix_spawn_file_actions_adddup2(&actions, pipe.fd[1], target);
    if (mode == StreamMode::Discard) posix_spawn_file_actions_addopen(&actions, target, "/dev/null", O_WRONLY, 0);
  };
  wire(launch.out, outPipe, 1);
  wire(launch.err, errPipe, 2);
  if (!launch.workDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, launch.workDir.c_str());

  // The strings are copied into locals because the spawn takes mutable, null-terminated char*
  // arrays that must stay alive until it returns.
  std::vector<std::string> envStrings = buildEnvironment(launch);
  std::vector<char*> envp;
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argStrings = launch.argv;
  std::vector<char*> argv;
  for (auto& s : argStrings) argv.push_back(s.data());
  argv.push_back(nullptr);

  // The child's PATH decides where a bare name is found, as the child would see it.
  std::string program = launch.argv[0];
  auto pathOverride = launch.env.find("PATH");
  if (program.find('/') == std::string::npos && pathOverride != launch.env.end() && pathOverride->second) {
    std::string path = *pathOverride->second;
    for (size_t start = 0; start <= path.size();) {
      size_t end = path.find(':', start);
      if (end == std::string::npos) end = path.size();
      std::string dir = path.substr(start, end - start);
      std::string candidate = (dir.empty() ? "." : dir) + "/" + program;
      if (::access(candidate.c_str(), X_OK) == 0) {
        program = candidate;
        break;
      }
      start = end + 1;
    }
  }

  pid_t pid = 0;
  // posix_spawnp returns the error number rather than setting errno.
  int rc = ::posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    // ENOENT for a bare name is reported with the NotExist kind, so callers can tell a missing
    // tool from other start failures.
    if (rc == ENOENT && launch.argv[0].find('/') == std::string::npos)
      return fail(Error(sprintf("exec: %q: executable file not found in $PATH", launch.argv[0]), ErrorKind::NotExist));
    return fail(sysError("fork/exec", launch.argv[0], rc));
  }
  // The parent drops the child's ends now; while it held an output write end itself, that pipe
  // would never reach end of file.
  inPipe.closeEnd(0);
  outPipe.closeEnd(1);
  errPipe.closeEnd(1);

  // Feed standard input and drain both outputs together, so that no pipe fills up and blocks the child.
  ProcessResult result;
  size_t written = 0;
  const std::string input = launch.input.value_or("");
  // Empty input closes the write end at once, so the child sees end of file immediately.
  if (launch.input && input.empty()) inPipe.closeEnd(1);
  // Non-blocking writes return after filling what the pipe can take, so the loop can go back to
  // reading output.
  if (inPipe.fd[1] >= 0) ::fcntl(inPipe.fd[1], F_SETFL, O_NONBLOCK);
  ::signal(SIGPIPE, SIG_IGN);
  // Runs until all three ends are closed: the input once fully written or after a hard write
  // error, each output on end of file or a read error.
  while (inPipe.fd[1] >= 0 || outPipe.fd[0] >= 0 || errPipe.fd[0] >= 0) {
    pollfd fds[3];
    int n = 0;
    if (inPipe.fd[1] >= 0) fds[n++] = {inPipe.fd[1], POLLOUT, 0};
    if (outPipe.fd[0] >= 0) fds[n++] = {outPipe.fd[0], POLLIN, 0};
    if (errPipe.fd[0] >= 0) fds[n++] = {errPipe.fd[0], POLLIN, 0};
    // -1 waits with no timeout; a poll failure other than an interrupt ends the loop and goes on
    // to reap the child.
    if (::poll(fds, n, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < n; ++i) {
      if (!fds[i].revents) continue;
      if (fds[i].fd == inPipe.fd[1]) {
        ssize_t w = ::write(inPipe.fd[1], input.data() + written, input.size() - written);
        if (w > 0) written += static_cast<size_t>(w);
        // With SIGPIPE ignored, a child that closed its input gives EPIPE here; the input then
        // counts as written so the end is closed.
        if (w < 0 && errno != EAGAIN && errno != EINTR) written = input.size();
        if (written >= input.size()) inPipe.closeEnd(1);
        continue;
      }
      // A hang-up with no data also arrives here; read returns 0 and the end is closed.
      char buf[65536];
      ssize_t r = ::read(fds[i].fd, buf, sizeof buf);
      if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      bool isOut = fds[i].fd == outPipe.fd[0];
      if (r <= 0) {
        (isOut ? outPipe : errPipe).closeEnd(0);
      } else {
        (isOut ? result.out : result.err).append(buf, static_cast<size_t>(r));
      }
    }
  }

  int status = 0;
  struct rusage usage {};
  // Retried on EINTR; wait4 also fills in the child's resource usage.
  while (::wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) return fail(sysError("wait", launch.argv[0], errno));
  }
  result.peakMemoryKiB = usage.ru_maxrss;
  // exitCode keeps its -1 default when a signal ended the child, so ok() is false then.
  if (WIFEXITED(status)) {
    result.exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.termSignal = WTERMSIG(status);
  }
  return result;
}

namespace {

// A case-insensitive substring match, so a name such as passphrase or --bypass also counts as
// secret.
bool namesSecret(std::string_view text) {
  std::string lower(text);
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* word : {"password", "passwd", "pass", "token", "secret", "pwd"}) {
    if (lower.find(word) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

// The value after a secret flag is replaced whole, NAME=value keeps the name and masks the value,
// and a '-' argument naming a secret masks the next one. Example: {"tool", "--token", "abc",
// "-Pkey.password=x"} gives "[tool --token ****** -Pkey.password=******]".
std::string maskedCommandLine(const std::vector<std::string>& argv) {
  std::string out = "[";
  bool maskNext = false;
  for (size_t i = 0; i < argv.size(); ++i) {
    std::string arg = argv[i];
    if (maskNext) {
      arg = "******";
      maskNext = false;
    } else if (auto eq = arg.find('='); eq != std::string::npos && namesSecret(arg.substr(0, eq))) {
      arg = arg.substr(0, eq + 1) + "******";
    } else if (arg.starts_with("-") && namesSecret(arg)) {
      maskNext = true;
    }
    out += (i ? " " : "") + arg;
  }
  return out + "]";
}

std::string describeExit(const ProcessResult& result) {
  if (result.termSignal != 0) {
    // An unknown signal number gives null here and is printed as the number.
    const char* name = ::sigdescr_np(result.termSignal);
    return sprintf("signal: %s", name ? std::string(name) : std::to_string(result.termSignal));
  }
  return sprintf("exit status %d", result.exitCode);
}

// input is left unset, so the child's standard input is /dev/null.
Result<std::string> captureOutput(const std::vector<std::string>& argv) {
  ProcessSpec launch;
  launch.argv = argv;
  launch.out = StreamMode::Capture;
  launch.err = StreamMode::Discard;
  auto run = runProcess(launch);
  if (!run) return fail(run.error());
  if (!run->ok()) return fail(describeExit(*run));
  return std::move(run->out);
}

Status runEchoed(const std::vector<std::string>& argv) {
  ProcessSpec launch;
  launch.argv = argv;
  return runEchoed(std::move(launch), argv);
}

Status runEchoed(ProcessSpec launch, const std::vector<std::string>& shown) {
  // Flushed before the child starts so the echoed line appears ahead of the child's output on the
  // shared terminal.
  base::printf("%s\n", maskedCommandLine(shown));
  std::fflush(stdout);
  launch.out = StreamMode::Inherit;
  launch.err = StreamMode::Inherit;
  auto run = runProcess(launch);
  if (!run) return fail(run.error());
  if (!run->ok()) return fail(describeExit(*run));
  return {};
}

}  // namespace velto::base
