// Starts velto-devserver for a test and talks to its control endpoints.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"

namespace velto::testing {

// The example game's folder in the source tree (data file, static files, keys).
std::filesystem::path exampleGameDir();

// The example game's SDK release folder, built from examples/game/sdk (served under /sdk/).
std::filesystem::path exampleSdkDir();

// The example game's credentials, as its data file gives them.
inline constexpr const char* kExampleGameId = "310027";
inline constexpr const char* kExampleBuildKey = "7d3f0a9c2e5b4f61a8c0d9e2b7f4a1c6";
// The second game of the same data file.
inline constexpr const char* kOtherGameId = "310058";
inline constexpr const char* kOtherBuildKey = "c41e9b0d7a2f48e3b6d15f8a9e0c2b74";

// Writes the example game's data file, with the distros of `distrosFile` (a JSON object whose "distros" are entries
// of the data file) added to the platform's list, as `path`; returns the path.
std::string writeExampleGameWithDistros(const std::string& path, const std::string& platform,
                                        const std::string& distrosFile);

// What to serve; the defaults are the example game.
struct DevServerOptions {
  std::filesystem::path dataFile = exampleGameDir() / "devserver.json";
  std::filesystem::path staticDir = exampleGameDir() / "static";  // empty: no static files
  std::filesystem::path sdkDir = exampleSdkDir();                 // empty: no SDK archives
};

// One request as the devserver recorded it.
struct RecordedRequest {
  std::string method;
  std::string path;
  std::string query;          // raw, without "?"
  int clientPort = 0;         // the connection's port on the client's side: requests on one connection share it
  std::string authorization;  // header values; empty when the header was not sent
  std::string userAgent;
  std::string range;
  int status = 0;       // 0 for a dropped connection
  std::string traceId;  // empty when the answer had no x-trace-id
};

// A running velto-devserver on an ephemeral 127.0.0.1 port, stopped (SIGTERM, then waited for) when destroyed.
// The server also ends if the test process dies, so no server outlives its test.
class DevServer {
 public:
  // Starts the server built at VELTO_DEVSERVER_BIN and waits until it listens.
  static base::Result<DevServer> start(const DevServerOptions& options = {});

  DevServer(DevServer&& other) noexcept;
  DevServer& operator=(DevServer&& other) noexcept;
  DevServer(const DevServer&) = delete;
  DevServer& operator=(const DevServer&) = delete;
  ~DevServer();

  // "http://127.0.0.1:PORT", without a trailing slash: the endpoint for a velto profile.
  std::string url() const;
  int port() const { return port_; }
  pid_t pid() const { return pid_; }

  // Adds one fault object, or an array of them (format in tools/devserver/README.md).
  base::Status addFault(const nlohmann::json& fault);
  // Removes every fault, also those of the data file.
  base::Status clearFaults();
  // The requests the server got so far, in order of arrival (control requests are not recorded).
  base::Result<std::vector<RecordedRequest>> requests() const;
  base::Status clearRequests();

  // Sends SIGTERM and waits for the process (SIGKILL after a few seconds); does nothing when stopped already.
  void stop();

 private:
  DevServer(pid_t pid, int port) : pid_(pid), port_(port) {}

  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace velto::testing
