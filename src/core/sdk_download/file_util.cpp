/*
 * Path and file helpers of the pipeline: safeJoin keeps entry names inside a destination, and
 * copyFile and writeFile route every write through base::writeFileAtomicStream, so a path is
 * replaced only by a complete file.
 */
#include "core/sdk_download/file_util.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/file.hpp"

namespace velto::sdk_download {

base::Result<std::string> safeJoin(const std::string& base, const std::string& name) {
  std::string joined = base::cleanPath(base + "/" + name);
  std::string root = base::cleanPath(base);
  // With a root of "." only results that climb out or turn absolute are outside; a root of "/"
  // holds every path; otherwise the added "/" keeps "dest2/x" from counting as inside "dest".
  bool inside = root == "."   ? joined != ".." && !joined.starts_with("../") && !joined.starts_with("/")
                : root == "/" ? true
                              : joined == root || joined.starts_with(root + "/");
  if (inside) return joined;
  return base::fail(base::errorf("illegal file path: %s", joined));
}

base::Status copyFile(const std::string& source, const std::string& destination, mode_t perm) {
  int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return base::fail(base::sysError("open", source, errno));
  base::Status copied =
      writeFile(destination, perm, [&](const FileWriter& write) { return base::readChunks(in, source, write); });
  ::close(in);
  if (!copied) return copied;
  // The permission bits as asked, whatever the file-creation mask took away.
  if (::chmod(destination.c_str(), perm) != 0) return base::fail(base::sysError("chmod", destination, errno));
  return {};
}

base::Status writeFile(const std::string& path, mode_t mode,
                       const std::function<base::Status(const FileWriter&)>& produce) {
  return base::writeFileAtomicStream(path, mode, [&](const auto& write) { return produce(write); });
}

}  // namespace velto::sdk_download
