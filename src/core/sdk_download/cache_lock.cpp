/*
 * Takes the cross-process lock on a download cache folder, creating the folder first so the lock
 * file can be made in it.
 */
#include "core/sdk_download/cache_lock.hpp"

#include <cstdio>

#include "base/file.hpp"
#include "core/utils/file_util.hpp"

namespace velto::sdk_download {

base::Result<CacheLock> CacheLock::Acquire(const std::string& folder) {
  if (auto s = base::makeDirs(folder, utils::kDirMode); !s) return base::fail(s.error());
  auto lock = base::FileLock::Acquire(base::joinPath(folder, ".lock"), [&]() -> base::Status {
    // The notice is flushed so it shows before the process blocks on the busy lock.
    std::printf("waiting for another velto process to finish with %s\n", folder.c_str());
    std::fflush(stdout);
    return {};
  });
  if (!lock) return base::fail(lock.error());
  return CacheLock(std::move(*lock));
}

}  // namespace velto::sdk_download
