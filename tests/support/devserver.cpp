/*
 * Runs the velto-devserver binary as a child process for one test and calls its control HTTP
 * endpoints. start forks and execs the server with port 0, then reads its first stdout line to
 * learn the port. On any failure it ends and reaps the child and returns the child's captured
 * standard error. A DevServer owns its child pid: a move hands the pid over and sets the source's
 * pid to -1, and stop or the destructor ends the child once. Each control call opens a new httplib
 * client on the recorded port and turns transport errors or non-200 answers into a failed Status.
 */
#include "support/devserver.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>

#include "base/file.hpp"

namespace velto::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kListening = "listening on http://127.0.0.1:";
constexpr auto kStartTimeout = 20s;
constexpr auto kStopGrace = 5s;

// "exit status N" or "signal N", as a shell would say it.
std::string describeWaitStatus(int status) {
  // Uses the standard wait-status macros, so an exit with code 3 reads "exit status 3" and a kill
  // by signal 9 reads "signal 9".
  if (WIFEXITED(status)) return base::sprintf("exit status %d", WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return base::sprintf("signal %d", WTERMSIG(status));
  return base::sprintf("wait status %d", status);
}

// Ends a child: SIGTERM, a grace period, then SIGKILL; always reaps it so no zombie stays.
std::string endProcess(pid_t pid) {
  int status = 0;
  kill(pid, SIGTERM);
  auto deadline = std::chrono::steady_clock::now() + kStopGrace;
  while (std::chrono::steady_clock::now() < deadline) {
    pid_t r = waitpid(pid, &status, WNOHANG);
    // A waitpid error other than EINTR, such as ECHILD for a child already reaped, also ends the
    // wait; status then still holds its starting 0.
    if (r == pid || (r < 0 && errno != EINTR)) return describeWaitStatus(status);
    // Polls every 10 ms for at most kStopGrace (5 s) before turning to SIGKILL.
    std::this_thread::sleep_for(10ms);
  }
  kill(pid, SIGKILL);
  // This blocking wait is retried only on EINTR, so the killed child is always reaped.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return describeWaitStatus(status) + " after SIGKILL";
}

// Everything written to the file behind `fd` so far.
std::string readAll(int fd) {
  std::string out;
  char buf[4096];
  off_t offset = 0;
  // pread reads from an explicit offset starting at 0. The child's writes through the same open
  // file have moved the shared file position, but pread ignores it.
  for (ssize_t n; (n = pread(fd, buf, sizeof buf, offset)) > 0; offset += n) out.append(buf, static_cast<size_t>(n));
  return out;
}

// Reads one line from `fd` within the time limit; empty when the writer closed or time ran out.
std::string readLine(int fd, std::chrono::steady_clock::time_point deadline) {
  std::string line;
  // Reads until a newline arrives; any bytes after the first newline in the same read are dropped.
  while (line.find('\n') == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // The remaining time is recomputed on each pass, so retries after EINTR never stretch the
    // limit.
    if (left <= 0ms) return {};
    pollfd p{fd, POLLIN, 0};
    int ready = poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    // 0 means poll timed out; a negative value is a poll error other than EINTR.
    if (ready <= 0) return {};
    char buf[256];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // A read of 0 means end of file: the server closed stdout or exited before finishing a line.
    if (n <= 0) return {};
    line.append(buf, static_cast<size_t>(n));
  }
  return line.substr(0, line.find('\n'));
}

base::Status controlResult(const httplib::Result& r, std::string_view what) {
  // An empty result is a transport failure, such as a refused connection, and its httplib error is
  // named in the message.
  if (!r) return base::fail(base::errorf("devserver %s: %s", what, httplib::to_string(r.error())));
  if (r->status != 200) return base::fail(base::errorf("devserver %s: status %d: %s", what, r->status, r->body));
  return {};
}

}  // namespace

std::filesystem::path exampleGameDir() { return std::filesystem::path(VELTO_SOURCE_DIR) / "examples" / "game"; }

std::filesystem::path exampleSdkDir() { return VELTO_EXAMPLE_SDK_DIR; }

std::string writeExampleGameWithDistros(const std::string& path, const std::string& platform,
                                        const std::string& distrosFile) {
  auto game = nlohmann::json::parse(*base::readFile((exampleGameDir() / "devserver.json").string()));
  auto extra = nlohmann::json::parse(*base::readFile(distrosFile));
  // Distros are merged only into the game whose game_id equals kExampleGameId; other games are
  // written back unchanged.
  for (auto& g : game["games"]) {
    if (g["game_id"] != kExampleGameId) continue;
    // Each distro from the extra file is appended to distros[platform]; nlohmann turns a missing
    // entry into an array on the first push_back.
    for (const auto& d : extra["distros"]) g["distros"][platform].push_back(d);
  }
  // A failed write records a test failure, but the path is still returned.
  EXPECT_TRUE(base::writeFileAtomic(path, game.dump(2), 0644));
  return path;
}

base::Result<DevServer> DevServer::start(const DevServerOptions& options) {
  const std::string binary = VELTO_DEVSERVER_BIN;
  // Port 0 lets the server choose a free port, which it then reports on its first stdout line.
  std::vector<std::string> args = {binary, "--data", options.dataFile.string(), "--port", "0"};
  if (!options.staticDir.empty()) {
    args.push_back("--static");
    args.push_back(options.staticDir.string());
  }
  if (!options.sdkDir.empty()) {
    args.push_back("--sdk");
    args.push_back(options.sdkDir.string());
  }
  std::vector<char*> argv;
  // argv points into the strings of `args`, so `args` must not change until execv; both live in
  // this frame.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int out[2];
  // O_CLOEXEC keeps the pipe out of other processes; the child still gets stdout because the
  // descriptor made by dup2 does not carry the flag.
  if (pipe2(out, O_CLOEXEC) != 0) return base::fail(base::sysError("pipe", "", errno));
  // The server's standard error goes to an unlinked temporary file, so it can be shown when the start fails
  // and can never fill a pipe that nobody reads.
  std::string errPath = (std::filesystem::temp_directory_path() / "velto-devserver-stderr-XXXXXX").string();
  // mkostemp fills in the XXXXXX of errPath's buffer in place.
  int err = mkostemp(errPath.data(), O_CLOEXEC);
  if (err < 0) {
    int e = errno;
    close(out[0]);
    close(out[1]);
    return base::fail(base::sysError("mkstemp", errPath, e));
  }
  // Unlinked at once: the open descriptor keeps the file readable here and writable by the child
  // until both close it.
  unlink(errPath.c_str());

  // The pid is taken before fork so the child can tell whether its parent has changed.
  const pid_t parent = getpid();
  pid_t pid = fork();
  if (pid < 0) {
    int e = errno;
    close(out[0]);
    close(out[1]);
    close(err);
    return base::fail(base::sysError("fork", binary, e));
  }
  if (pid == 0) {
    // Only async-signal-safe calls between fork and exec. The server gets SIGTERM when the test process
    // dies, even by a crash, so it never outlives its test.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the parent died between fork and prctl, the death signal would never come; the child sees
    // a different parent and exits.
    if (getppid() != parent) _exit(127);
    sigset_t none;
    sigemptyset(&none);
    // A blocked signal mask would be inherited across exec; clearing it keeps SIGTERM from stop
    // able to reach the server.
    sigprocmask(SIG_SETMASK, &none, nullptr);
    dup2(out[1], STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    execv(binary.c_str(), argv.data());
    // Reached only when execv fails.
    _exit(127);
  }
  // The parent closes its write end, so readLine sees end of file once the child closes stdout or
  // exits.
  close(out[1]);
  std::string line = readLine(out[0], std::chrono::steady_clock::now() + kStartTimeout);
  close(out[0]);

  int port = 0;
  if (line.starts_with(kListening)) {
    std::string_view digits = std::string_view(line).substr(kListening.size());
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    // Trailing characters or an overflow reset the port to 0; for example, "…:80a" counts as no
    // port.
    if (ec != std::errc() || end != digits.data() + digits.size()) port = 0;
  }
  // A port of 0 also covers timeouts, end of file and a first line that does not match.
  if (port <= 0) {
    std::string how = endProcess(pid);
    // Standard error is read only after the child has ended, so everything it wrote is in the
    // file.
    std::string stderrText = readAll(err);
    close(err);
    return base::fail(base::errorf("velto-devserver did not start (%s, first line %q): %s", how, line, stderrText));
  }
  close(err);
  return DevServer(pid, port);
}

// The moved-from object keeps its port, but pid -1 makes its destructor's stop do nothing.
DevServer::DevServer(DevServer&& other) noexcept : pid_(other.pid_), port_(other.port_) { other.pid_ = -1; }

DevServer& DevServer::operator=(DevServer&& other) noexcept {
  if (this != &other) {
    // Ends any server this object already owns before taking over the other's.
    stop();
    pid_ = other.pid_;
    port_ = other.port_;
    other.pid_ = -1;
  }
  return *this;
}

DevServer::~DevServer() { stop(); }

void DevServer::stop() {
  // -1 marks an object that was moved from or already stopped; the status text from endProcess is
  // dropped.
  if (pid_ <= 0) return;
  endProcess(pid_);
  pid_ = -1;
}

std::string DevServer::url() const { return base::sprintf("http://127.0.0.1:%d", port_); }

base::Status DevServer::addFault(const nlohmann::json& fault) {
  // Each call makes its own client, so nothing is shared between control requests.
  httplib::Client client("127.0.0.1", port_);
  return controlResult(client.Post("/_control/faults", fault.dump(), "application/json"), "add fault");
}

base::Status DevServer::clearFaults() {
  httplib::Client client("127.0.0.1", port_);
  return controlResult(client.Delete("/_control/faults"), "clear faults");
}

base::Status DevServer::clearRequests() {
  httplib::Client client("127.0.0.1", port_);
  return controlResult(client.Delete("/_control/requests"), "clear requests");
}

base::Result<std::vector<RecordedRequest>> DevServer::requests() const {
  httplib::Client client("127.0.0.1", port_);
  auto r = client.Get("/_control/requests");
  if (auto status = controlResult(r, "list requests"); !status) return base::fail(status.error());
  // Parsing does not throw: a malformed body becomes a discarded value, reported below together
  // with the raw text.
  auto body = nlohmann::json::parse(r->body, nullptr, /*allow_exceptions=*/false);
  if (body.is_discarded() || !body.contains("requests") || !body["requests"].is_array())
    return base::fail(base::errorf("devserver list requests: unexpected body %q", r->body));
  std::vector<RecordedRequest> out;
  for (const auto& item : body["requests"]) {
    RecordedRequest rr;
    // value() gives the default, an empty string or 0, for each field the record lacks.
    rr.method = item.value("method", "");
    rr.path = item.value("path", "");
    rr.query = item.value("query", "");
    rr.clientPort = item.value("client_port", 0);
    // Header names are looked up exactly as spelled here; a header recorded in another case reads
    // as empty.
    const auto headers = item.value("headers", nlohmann::json::object());
    rr.authorization = headers.value("Authorization", "");
    rr.userAgent = headers.value("User-Agent", "");
    rr.range = headers.value("Range", "");
    rr.status = item.value("status", 0);
    rr.traceId = item.value("trace_id", "");
    out.push_back(std::move(rr));
  }
  return out;
}

}  // namespace velto::testing
