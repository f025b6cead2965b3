// Exclusive locks on lock files (flock), held across processes: one process at a time works on what a lock guards.
#pragma once

#include <functional>
#include <string>

#include "base/error.hpp"

namespace velto::base {

// An exclusive lock on a lock file, released when the last holder goes away (or the process ends, however it ends:
// the kernel drops the lock with the descriptor). Within one process the lock is re-entrant: taking it again, by
// any path to the same file, shares the descriptor that holds it.
class FileLock {
 public:
  // Creates the lock file (0644) when missing and takes its lock. When another process holds it, `whenBusy` is
  // called once: success waits for the lock, an error is returned as it is.
  static Result<FileLock> Acquire(const std::string& path, const std::function<Status()>& whenBusy);

  FileLock(FileLock&& other) noexcept : key_(std::move(other.key_)) { other.key_.clear(); }
  FileLock& operator=(FileLock&&) = delete;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

 private:
  explicit FileLock(std::string key) : key_(std::move(key)) {}
  std::string key_;  // the lock file's real path; empty once moved from
};

}  // namespace velto::base
