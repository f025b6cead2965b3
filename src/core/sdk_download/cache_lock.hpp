// One process at a time per download cache: an exclusive lock on the cache folder, held across processes.
#pragma once

#include <string>

#include "base/error.hpp"
#include "base/file_lock.hpp"

namespace velto::sdk_download {

// An exclusive lock on a cache folder (flock on <folder>/.lock), released when the last holder goes away.
// Another process that asks for it waits, after one line on standard output saying so. Within one process the lock
// is re-entrant: a caller may hold it across Run of a Downloader and the copy out of the cache, and Run's own
// lock on the same folder shares it.
class CacheLock {
 public:
  // Creates the folder (0755) when missing and waits for the lock.
  static base::Result<CacheLock> Acquire(const std::string& folder);

 private:
  explicit CacheLock(base::FileLock lock) : lock_(std::move(lock)) {}
  base::FileLock lock_;
};

}  // namespace velto::sdk_download
