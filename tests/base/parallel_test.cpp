/*
 * Checks that parallelFor calls the body exactly once for each index. It may use no more threads
 * than the smaller of count and workers, and at least one. With one worker or zero workers, every
 * call runs on the calling thread.
 */
#include "base/parallel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace velto::base {
namespace {

TEST(ParallelFor, CallsEveryIndexOnceOnSeveralThreads) {
  struct Case {
    std::size_t count;
    unsigned workers;
  };
  for (const Case c : {Case{0, 4}, Case{1, 4}, Case{3, 8}, Case{1000, 1}, Case{1000, 4}, Case{5, 0}}) {
    SCOPED_TRACE(testing::Message() << c.count << " items, " << c.workers << " workers");
    // Atomic counters let concurrent calls count without the mutex, which guards only the set of
    // thread ids.
    std::vector<std::atomic<int>> calls(c.count);
    std::mutex mutex;
    std::set<std::thread::id> threads;
    parallelFor(
        c.count,
        [&](std::size_t i) {
          calls[i].fetch_add(1);
          std::lock_guard lock(mutex);
          threads.insert(std::this_thread::get_id());
        },
        c.workers);
    for (std::size_t i = 0; i < c.count; ++i) EXPECT_EQ(calls[i].load(), 1) << "index " << i;
    EXPECT_LE(threads.size(), std::max<std::size_t>(1, std::min<std::size_t>(c.count, c.workers)));
    if (c.count > 0 && c.workers <= 1) EXPECT_EQ(threads, std::set{std::this_thread::get_id()});
  }
}

}  // namespace
}  // namespace velto::base
