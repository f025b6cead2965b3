// File operations of the download pipeline, also used by the callers that copy out of a cache.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace velto::sdk_download {

// Joins `base` and the relative `name` and cleans the result; it must be `base` itself or lie beneath it,
// otherwise the error is "illegal file path: %s" with the joined path (names that climb out with "..").
base::Result<std::string> safeJoin(const std::string& base, const std::string& name);

// Copies `source` to `destination` in a stream and gives the copy the permission bits `perm`. The destination is
// replaced atomically (a failed copy leaves the old file or none); its folder must exist. Failures are the
// system's errors, unchanged.
base::Status copyFile(const std::string& source, const std::string& destination, mode_t perm);

// Writes a file through `produce`, which writes its content with the given function; the file is created with
// `mode` (less the file-creation mask) and replaces `path` only when `produce` succeeded. Returns `produce`'s
// failure, or the system's.
using FileWriter = std::function<base::Status(std::string_view)>;
base::Status writeFile(const std::string& path, mode_t mode,
                       const std::function<base::Status(const FileWriter&)>& produce);

}  // namespace velto::sdk_download
