/*
 * Prints a heartbeat line from a background thread while a long, quiet step runs. The constructor
 * starts the thread only when `fd` is a terminal. The destructor stops and joins it, so the
 * ticker's lifetime brackets the step.
 */
#include "base/ticker.hpp"

#include <cstdio>

namespace velto::base {

ProgressTicker::ProgressTicker(std::string label, std::chrono::milliseconds interval, int fd) {
  if (::isatty(fd) != 1) return;
  thread_ = std::thread([this, label = std::move(label), interval, fd] {
    const auto started = std::chrono::steady_clock::now();
    std::unique_lock lock(mutex_);
    // With the predicate, wait_for returns true once done_ is set, which ends the loop. A plain
    // timeout returns false and prints one line: a label "decode" with the default 3-second
    // interval shows "decode... 6s" after the second wait, the elapsed time truncated to whole
    // seconds.
    while (!wake_.wait_for(lock, interval, [this] { return done_; })) {
      auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);
      ::dprintf(fd, "%s... %llds\n", label.c_str(), static_cast<long long>(seconds.count()));
    }
  });
}

ProgressTicker::~ProgressTicker() {
  // No thread was started for a non-terminal fd, so there is nothing to stop or join.
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    // done_ is set under the mutex so the waiting thread cannot check the predicate between the
    // store and the notify and miss the wake-up.
    done_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

}  // namespace velto::base
