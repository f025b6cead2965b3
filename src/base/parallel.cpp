#include "base/parallel.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace velto::base {

unsigned defaultWorkers() { return std::clamp(std::thread::hardware_concurrency(), 1u, 16u); }

void parallelFor(std::size_t count, const std::function<void(std::size_t)>& work, unsigned workers) {
  std::atomic<std::size_t> next{0};
  // An exception (an allocation failure) ends the whole loop and is rethrown on the calling thread, where the
  // caller can handle it; escaping a helper thread it would abort the process.
  std::mutex failedMutex;
  std::exception_ptr failed;
  const auto drain = [&] {
    try {
      for (std::size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) work(i);
    } catch (...) {
      next = count;
      std::lock_guard lock(failedMutex);
      if (!failed) failed = std::current_exception();
    }
  };
  const std::size_t helpers = std::min<std::size_t>(count, std::max(workers, 1u)) - (count > 0 ? 1 : 0);
  std::vector<std::thread> threads;
  threads.reserve(helpers);
  for (std::size_t t = 0; t < helpers; ++t) {
    try {
      threads.emplace_back(drain);
    } catch (const std::system_error&) {
      break;  // the threads started so far, and this one, share the rest
    }
  }
  drain();
  for (auto& t : threads) t.join();
  if (failed) std::rethrow_exception(failed);
}

}  // namespace velto::base
