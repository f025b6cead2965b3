// velto-devserver: a local build server for the demo and the end-to-end tests.
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <thread>

#include <fmt/format.h>

#include "server.hpp"

namespace {

// Printed to standard output by -h or --help, which ends the program with status 0 before the
// remaining arguments are looked at.
constexpr std::string_view kHelp = R"(velto-devserver: a local build server for velto's demo and tests.

Usage: velto-devserver --data FILE [--port N] [--static DIR] [--sdk DIR] [--log]

  --data FILE   JSON data file with the games to serve (required)
  --port N      port on 127.0.0.1; 0 takes a free one (default 8787)
  --static DIR  serve the files of DIR under /static/ (GET, HEAD, Range)
  --sdk DIR     serve the SDK archives and SHA256SUMS lists of DIR under /sdk/ (GET, HEAD, Range)
  --log         print one line per request to standard error
  -h, --help    show this help

Once listening it prints "listening on http://127.0.0.1:PORT" and serves until SIGTERM or SIGINT.

Build API (Basic authentication: user = game ID, password = build key):
  GET /v1/build/distros?platform=P          GET /v1/build/parameters?distro=D
  GET /v1/build/msa-certs[?bundle_id=B]     GET /v1/build/signing-key?platform=P[&type=T]

Data file:
  {"games": [{"game_id": "...", "build_key": "...",
              "distros": {"android": [{"distro": "xiaomi", "bundle_id": "...", "domains": [...],
                                       "parameters": {"key": "value"}, ...}], "ios": [...]},
              "msa_certs": [{"bundle_id": "...", "cert_pem": "..."}],
              "signing_keys": [{"platform": "android", "signing_key": {...}},
                               {"platform": "harmonyos", "type": "debug", "signing_key": {...}}]}],
   "faults": [...]}
  "${SERVER}" in any string becomes http://127.0.0.1:PORT. Keys starting with "_" are comments.

Faults (in the data file, or POST /_control/faults with one fault or an array; DELETE clears):
  {"path": "/v1/build/distros", "method": "GET", "query": {"platform": "android"},
   "status": 502, "body": "<html>..." | "json": {...}, "content_type": "text/html",
   "headers": {...}, "trace_id": false, "delay_ms": 2000, "truncate": 10, "drop": true,
   "ignore_range": true, "content_length": false, "times": 1}
  Only "path" is required. "truncate" sends that many body bytes of the promised length, then closes;
  "drop" closes the connection without any answer; "ignore_range" answers files whole (200);
  "content_length": false sends the body chunked, without a length; "times" limits the fault to the
  next N requests.

Recorded requests: GET /_control/requests (DELETE clears). Control paths need no authentication.
See tools/devserver/README.md for the details.
)";

// Reports a command-line mistake on standard error; main returns the 2 straight away as the exit
// status, apart from the 1 used when the server cannot open or run.
int usageError(std::string_view message) {
  fmt::print(stderr, "velto-devserver: {}\nRun velto-devserver --help for usage.\n", message);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using velto::devserver::ServerOptions;
  ServerOptions options;
  bool haveData = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    std::string value;
    bool inlineValue = false;
    // Only words starting with "--" are split at their first "=": "--port=0" becomes arg "--port"
    // with value "0", while "-h=x" stays whole and is reported as unknown.
    if (auto eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
      value = std::string(arg.substr(eq + 1));
      arg = arg.substr(0, eq);
      inlineValue = true;
    }
    // An inline value is used as is; otherwise the next word is consumed whatever it looks like,
    // and i moves past it, so "--data --log" names a file called --log. False only when no word is
    // left.
    auto takeValue = [&]() -> bool {
      if (inlineValue) return true;
      if (i + 1 >= argc) return false;
      value = argv[++i];
      return true;
    };
    if (arg == "-h" || arg == "--help") {
      fmt::print("{}", kHelp);
      return 0;
    } else if (arg == "--log" && !inlineValue) {
      options.log = true;
    } else if (arg == "--data") {
      // An empty value, as in "--data=", is refused like a missing one; a repeated option keeps
      // its last value.
      if (!takeValue() || value.empty()) return usageError("--data needs a file");
      options.dataFile = value;
      haveData = true;
    } else if (arg == "--static") {
      if (!takeValue() || value.empty()) return usageError("--static needs a directory");
      options.staticDir = value;
    } else if (arg == "--sdk") {
      if (!takeValue() || value.empty()) return usageError("--sdk needs a directory");
      options.sdkDir = value;
    } else if (arg == "--port") {
      if (!takeValue()) return usageError("--port needs a number");
      int port = -1;
      // The whole value must be digits within 0..65535: "80x" stops early, "+80" fails to parse,
      // and "-1" parses but is out of range. 0 reaches open(), which binds any free port.
      auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), port);
      if (ec != std::errc() || end != value.data() + value.size() || port < 0 || port > 65535)
        return usageError(fmt::format("invalid port \"{}\"", value));
      options.port = port;
    } else {
      return usageError(fmt::format("unknown argument \"{}\"", arg));
    }
  }
  if (!haveData) return usageError("--data is required");

  // Signals are taken by one thread with sigwait, so they must be blocked before any other thread exists.
  signal(SIGPIPE, SIG_IGN);
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  // Threads started later inherit this mask, so a SIGTERM or SIGINT stays pending until the
  // watcher's sigwait takes it, instead of ending the process.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  velto::devserver::DevServer server;
  auto port = server.open(options);
  if (!port) {
    fmt::print(stderr, "velto-devserver: {}\n", port.error());
    return 1;
  }

  // Shared with the watcher; main sets it only after run() has returned, and that alone ends the
  // watcher's loop.
  std::atomic<bool> finished{false};
  std::thread watcher([&] {
    int signal = 0;
    sigwait(&stopSignals, &signal);
    // A signal may come before the listening loop has begun; keep asking until it has ended.
    while (!finished) {
      // stop() marks the server stopped, so a run() not yet begun returns at once, and it ends a
      // listening loop already running; repeating every 20 ms covers a loop that starts just after
      // a call.
      server.stop();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });

  // Printed only once open() has bound the port, and flushed because standard output to a pipe is
  // buffered, so a waiting test can read the line and connect at once.
  fmt::print("listening on {}\n", server.url());
  std::fflush(stdout);
  bool ok = server.run();
  finished = true;
  // The watcher blocks SIGTERM too, so its sigwait takes this one; if a real signal already woke
  // it, it leaves its loop because finished is true and this SIGTERM just stays pending.
  pthread_kill(watcher.native_handle(), SIGTERM);  // wakes the watcher when no signal came
  watcher.join();
  if (!ok) {
    fmt::print(stderr, "velto-devserver: the server stopped with an error\n");
    return 1;
  }
  return 0;
}
