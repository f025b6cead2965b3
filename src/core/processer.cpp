/*
 * Takes the per-project lock that keeps setup and build runs apart.
 */
#include "core/processer.hpp"

#include <cstdio>
#include <cstdlib>

#include "base/file.hpp"
#include "core/settings.hpp"

namespace velto::core {

base::Result<base::FileLock> LockProject(const std::string& projectDir) {
  std::string shown = projectDir;
  // The resolved path is only for messages; the lock file sits under projectDir as given.
  if (char* real = ::realpath(projectDir.c_str(), nullptr)) {
    shown = real;
    std::free(real);
  }
  return base::FileLock::Acquire(base::joinPath(projectDir, kProjectLockFile), [&]() -> base::Status {
    // Called while another run holds the lock; a failed status ends the wait with that error.
    if (!settings::WaitForProjectLock())
      return base::fail(base::errorf("another velto run is working in %s; unset VELTO_NO_WAIT to wait for it", shown));
    std::fprintf(stderr, "waiting for another velto run in %s to finish\n", shown.c_str());
    std::fflush(stderr);
    return {};
  });
}

}  // namespace velto::core
