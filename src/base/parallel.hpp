// Spreading independent pieces of work (chunk digests, entry digests) over the machine's cores.
#pragma once

#include <cstddef>
#include <functional>

namespace velto::base {

// The number of threads parallelFor uses by default: the machine's cores, at least 1 and at most 16.
unsigned defaultWorkers();

// Calls `work(i)` once for every i in [0, count), on up to `workers` threads of which the calling thread is one;
// returns when all calls have returned. Calls may run in any order and at the same time, so `work` must only touch
// what belongs to its index (or is safe to share). When no thread can be started, the calling thread does it all.
// An exception from `work` stops the calls not yet begun and is rethrown here once all threads have ended.
void parallelFor(std::size_t count, const std::function<void(std::size_t)>& work, unsigned workers = defaultWorkers());

}  // namespace velto::base
