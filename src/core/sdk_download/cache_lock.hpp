// One process at a time per download cache: an exclusive lock on the cache folder, held across processes.
#pragma once

#include <string>

#include "base/error.hpp"

namespace velto::sdk_download {

// An exclusive lock on a cache folder (flock on <folder>/.lock), released when the last holder goes away.
// Another process that asks for it waits, after one line on standard output saying so. Within one process the lock
// is re-entrant: a caller may hold it across Run of a Downloader and the copy out of the cache, and Run's own
// lock on the same folder shares it.
class CacheLock {
 public:
  // Creates the folder (0755) when missing and waits for the lock.
  static base::Result<CacheLock> Acquire(const std::string& folder);

  CacheLock(CacheLock&& other) noexcept : key_(std::move(other.key_)) { other.key_.clear(); }
  CacheLock& operator=(CacheLock&&) = delete;
  CacheLock(const CacheLock&) = delete;
  CacheLock& operator=(const CacheLock&) = delete;
  ~CacheLock();

 private:
  explicit CacheLock(std::string key) : key_(std::move(key)) {}
  std::string key_;  // the lock file's real path; empty once moved from
};

}  // namespace velto::sdk_download
