#include "base/file_lock.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>

namespace velto::base {
namespace {

// The locks this process holds: flock locks belong to an open file, so a second open of the same lock file would
// wait for the first. One descriptor per lock file, counted.
struct Held {
  int fd = -1;
  int holders = 0;
};
std::mutex heldMutex;
std::map<std::string, Held> held;

int flockRetrying(int fd, int operation) {
  int rc;
  while ((rc = ::flock(fd, operation)) != 0 && errno == EINTR) {
  }
  return rc;
}

}  // namespace

Result<FileLock> FileLock::Acquire(const std::string& path, const std::function<Status()>& whenBusy) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return fail(sysError("open", path, errno));
  char* real = ::realpath(path.c_str(), nullptr);
  if (!real) {
    const int e = errno;
    ::close(fd);
    return fail(sysError("realpath", path, e));
  }
  std::string key = real;
  ::free(real);

  std::lock_guard guard(heldMutex);
  if (auto it = held.find(key); it != held.end()) {
    ::close(fd);
    ++it->second.holders;
    return FileLock(key);
  }
  int rc = flockRetrying(fd, LOCK_EX | LOCK_NB);
  if (rc != 0 && errno == EWOULDBLOCK) {
    if (Status waiting = whenBusy(); !waiting) {
      ::close(fd);
      return fail(waiting.error());
    }
    rc = flockRetrying(fd, LOCK_EX);
  }
  if (rc != 0) {
    const int e = errno;
    ::close(fd);
    return fail(sysError("flock", path, e));
  }
  held[key] = Held{fd, 1};
  return FileLock(key);
}

FileLock::~FileLock() {
  if (key_.empty()) return;
  std::lock_guard guard(heldMutex);
  auto it = held.find(key_);
  if (it == held.end() || --it->second.holders > 0) return;
  ::close(it->second.fd);  // closing the only descriptor releases the lock
  held.erase(it);
}

}  // namespace velto::base
