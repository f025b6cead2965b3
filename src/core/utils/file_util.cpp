/*
 * These helpers wrap the base file and HTTP primitives so that every write lands atomically.
 * WriteFile, DownloadFile and CopyFile each create the target's missing parent folders with
 * kDirMode first, then hand the content to a base atomic writer, so a failure leaves the old file
 * or none. DownloadFile checks the URL first and takes its transfer limits from the answer kind.
 * Temporary folders come from MkdirTempVelto and are owned by TempDir, which removes them when it
 * is destroyed.
 */
#include "core/utils/file_util.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "base/file.hpp"
#include "base/http.hpp"
#include "core/settings.hpp"

namespace velto::utils {

using base::Status;

Status WriteFile(const std::string& path, std::string_view data, mode_t mode) {
  VELTO_TRY(base::makeDirs(base::parentDir(path), kDirMode));
  return base::writeFileAtomic(path, data, mode);
}

Status DownloadFile(const std::string& filePath, const std::string& url, settings::AnswerKind kind) {
  // The URL is checked before any folder is created, so a malformed URL leaves the disk untouched.
  VELTO_TRY(base::validateUrl(url));
  VELTO_TRY(base::makeDirs(base::parentDir(filePath), kDirMode));
  base::HttpRequest request;
  request.url = url;
  request.limits = settings::HttpLimits(kind);
  // The body streams into the temporary file; a refused status stops before any byte is written.
  return base::writeFileAtomicStream(filePath, 0666, [&](const auto& write) -> Status {
    auto response = base::httpStream(
        request,
        [&](const base::HttpResponse& r) -> Status {
          if (r.status < 200 || r.status > 299)
            return base::fail(base::errorf("download %s failed: status %d", url, r.status));
          return {};
        },
        [&](std::string_view chunk) { return static_cast<bool>(write(chunk)); });
    if (!response) return base::fail(response.error());
    return {};
  });
}

std::string MarshalJSONIndent(const base::OrderedJson& value, std::string_view prefix, std::string_view indent) {
  return base::dumpJson(value, prefix, indent, base::HtmlEscape::Off);
}

base::Result<base::Json> LoadJSON(const std::string& filename) {
  auto text = base::readFile(filename);
  if (!text) return base::fail(text.error());
  return base::parseJson(*text);
}

Status CopyFile(const std::string& sourceFile, const std::string& destinationFile, mode_t mode) {
  int in = ::open(sourceFile.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0)
    return base::fail(base::errorf("error reading source file: %w", base::sysError("open", sourceFile, errno)));
  if (auto s = base::makeDirs(base::parentDir(destinationFile), kDirMode); !s) {
    ::close(in);
    return base::fail(base::errorf("error creating destination directory: %w", s.error()));
  }
  bool readFailed = false;
  // `readFailed` tells the two sides apart. A chunk whose write failed sets `writeFailed`, so a
  // failure from readChunks is blamed on the source only when no write failed.
  Status copied = base::writeFileAtomicStream(destinationFile, mode, [&](const auto& write) -> Status {
    bool writeFailed = false;
    Status s = base::readChunks(in, sourceFile, [&](std::string_view chunk) {
      Status written = write(chunk);
      writeFailed = !written;
      return written;
    });
    readFailed = !s && !writeFailed;
    return s;
  });
  ::close(in);
  if (!copied) {
    // Any failure not traced to reading is reported as a write error. That includes a failure to
    // create or rename the temporary file.
    return base::fail(readFailed ? base::errorf("error reading source file: %w", copied.error())
                                 : base::errorf("error writing to destination file: %w", copied.error()));
  }
  return {};
}

base::Result<std::string> MkdirTempVelto() {
  const char* tmp = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. mkdtemp replaces the trailing XXXXXX in place, so `pattern`
  // becomes the created path.
  std::string pattern = base::joinPath(tmp && *tmp ? tmp : "/tmp", "velto_XXXXXX");
  if (::mkdtemp(pattern.data()) == nullptr) return base::fail(base::sysError("mkdirtemp", pattern, errno));
  return pattern;
}

base::Result<TempDir> TempDir::Create() {
  auto path = MkdirTempVelto();
  if (!path) return base::fail(path.error());
  return TempDir(*path);
}

TempDir::~TempDir() {
  // A moved-from TempDir has an empty path, so only the last owner removes the folder.
  if (!path_.empty()) (void)base::removeAll(path_);
}

}  // namespace velto::utils
