#include "core/sdk_download/cache_lock.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <mutex>

#include "base/file.hpp"
#include "core/utils/file_util.hpp"

namespace velto::sdk_download {
namespace {

// The locks this process holds: flock locks belong to an open file, so a second open of the same lock file would
// wait for the first. One descriptor per lock file, counted.
struct Held {
  int fd = -1;
  int holders = 0;
};
std::mutex heldMutex;
std::map<std::string, Held> held;

}  // namespace

base::Result<CacheLock> CacheLock::Acquire(const std::string& folder) {
  if (auto s = base::makeDirs(folder, utils::kDirMode); !s) return base::fail(s.error());
  char* real = ::realpath(folder.c_str(), nullptr);
  if (!real) return base::fail(base::sysError("realpath", folder, errno));
  std::string key = base::joinPath(real, ".lock");
  ::free(real);

  std::lock_guard guard(heldMutex);
  if (auto it = held.find(key); it != held.end()) {
    ++it->second.holders;
    return CacheLock(key);
  }
  int fd = ::open(key.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return base::fail(base::sysError("open", key, errno));
  int rc;
  while ((rc = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (rc != 0 && errno == EWOULDBLOCK) {
    std::printf("waiting for another velto process to finish with %s\n", folder.c_str());
    std::fflush(stdout);
    while ((rc = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
    }
  }
  if (rc != 0) {
    int e = errno;
    ::close(fd);
    return base::fail(base::sysError("flock", key, e));
  }
  held[key] = Held{fd, 1};
  return CacheLock(key);
}

CacheLock::~CacheLock() {
  if (key_.empty()) return;
  std::lock_guard guard(heldMutex);
  auto it = held.find(key_);
  if (it == held.end() || --it->second.holders > 0) return;
  ::close(it->second.fd);  // closing the only descriptor releases the lock
  held.erase(it);
}

}  // namespace velto::sdk_download
