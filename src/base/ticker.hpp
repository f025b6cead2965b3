// A sign of life for long silent steps, for people watching a terminal.
#pragma once

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace velto::base {

// While alive, writes the line "<label>... <seconds>s" to `fd` every `interval`, when `fd` is a terminal; it writes
// nothing otherwise, so CI logs keep only the tool's own lines. Meant for a step that runs a quiet child process
// for a long time (a Java tool decoding an APK).
class ProgressTicker {
 public:
  explicit ProgressTicker(std::string label, std::chrono::milliseconds interval = std::chrono::seconds(3),
                          int fd = STDERR_FILENO);
  ~ProgressTicker();
  ProgressTicker(const ProgressTicker&) = delete;
  ProgressTicker& operator=(const ProgressTicker&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  std::thread thread_;
};

}  // namespace velto::base
