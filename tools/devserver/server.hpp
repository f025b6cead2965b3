// The devserver itself: routes every request to the build API, the static files or the control endpoints,
// applies faults and records what it got.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <random>
#include <string>

#include <httplib.h>

#include "answer.hpp"
#include "build_api.hpp"
#include "faults.hpp"

namespace velto::devserver {

// What the command line asks for.
struct ServerOptions {
  std::filesystem::path dataFile;
  std::optional<std::filesystem::path> staticDir;
  std::optional<std::filesystem::path> sdkDir;  // SDK archives and their SHA256SUMS lists
  int port = 8787;                              // 0: any free port
  bool log = false;                             // one line per request on standard error
};

// The URL prefixes under which the static folder and the SDK folder are served.
inline constexpr std::string_view kStaticPrefix = "/static/";
inline constexpr std::string_view kSdkPrefix = "/sdk/";

class DevServer {
 public:
  DevServer() = default;
  DevServer(const DevServer&) = delete;
  DevServer& operator=(const DevServer&) = delete;

  // Binds 127.0.0.1 and loads the data file (whose "${SERVER}" needs the bound port); returns the port.
  Result<int> open(const ServerOptions& options);
  // "http://127.0.0.1:PORT".
  const std::string& url() const { return url_; }
  // Serves until stop(); false when the server could not run.
  bool run();
  // Ends run() and cuts short any fault delay in progress; safe from any thread, also before run() has begun.
  void stop();

 private:
  void handle(const httplib::Request& req, httplib::Response& res);
  // The normal answer; `ignoreRange` serves files whole whatever the Range header asks.
  Answer route(const httplib::Request& req, bool ignoreRange);
  Answer control(const httplib::Request& req);
  // Waits for `delay`, or less when the server is stopping.
  void sleepFor(std::chrono::milliseconds delay);
  std::string newTraceId();

  ServerOptions options_;
  std::string url_;
  Data data_;
  FaultList faults_;
  RequestLog log_;
  httplib::Server http_;

  std::mutex mutex_;  // guards random_ and the stop signal
  std::condition_variable stopping_;
  std::atomic<bool> stopped_{false};
  std::mt19937_64 random_{std::random_device{}()};
  std::atomic<std::uint64_t> counter_{0};
};

}  // namespace velto::devserver
