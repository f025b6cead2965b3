#include "core/sdk_download/download_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>

#include "base/file.hpp"
#include "base/http.hpp"
#include "core/sdk_download/progress.hpp"
#include "core/settings.hpp"

namespace velto::sdk_download {
namespace {

base::HttpRequest requestFor(const std::string& method, const std::string& url, settings::AnswerKind kind) {
  base::HttpRequest request;
  request.method = method;
  request.url = url;
  request.limits = settings::HttpLimits(kind);
  // Lengths and ranges must count the stored bytes, not a compressed form of them.
  request.acceptCompressed = false;
  return request;
}

base::Status writeAll(int fd, std::string_view data, const std::string& path) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::fail(base::sysError("write", path, errno));
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

// How one GET went.
struct Fetched {
  base::Status status;
  long code = 0;
  bool bodyStarted = false;      // a file was opened for the body, so a transport failure broke off a transfer
  bool lengthAnnounced = false;  // the answer gave its length, which the transport then holds the body to
  long long fileSize = 0;        // the file's size after the transfer
};

// Sends the GET and writes a 200 or 206 body into `destination`: appended to `localSize` bytes for a 206 when
// there are some, from the start otherwise. Other answers' bodies are discarded.
Fetched fetchBody(const std::string& url, const std::string& destination, long long localSize,
                  settings::AnswerKind kind) {
  base::HttpRequest get = requestFor("GET", url, kind);
  if (localSize > 0) {
    get.headers["Range"] = base::sprintf("bytes=%d-", localSize);
    // The limit is on the whole file: a continued transfer may bring only what the local part leaves.
    if (get.limits.maxBodyBytes > 0) get.limits.maxBodyBytes = std::max(get.limits.maxBodyBytes - localSize, 1LL);
  }
  std::string label = destination.substr(destination.rfind('/') == std::string::npos ? 0 : destination.rfind('/') + 1);

  Fetched out;
  int fd = -1;
  std::optional<base::Error> writeError;
  std::optional<TransferProgress> progress;
  auto onHeaders = [&](const base::HttpResponse& r) -> base::Status {
    out.code = r.status;
    if (r.status == 206 && localSize > 0) {
      fd = ::open(destination.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
      if (fd < 0) return base::fail(base::sysError("open", destination, errno));
      std::printf("Resuming download %s (from %lld bytes)\n", destination.c_str(), localSize);
    } else if (r.status == 200 || r.status == 206) {
      fd = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
      if (fd < 0) return base::fail(base::sysError("open", destination, errno));
      if (localSize > 0) std::printf("Server does not support Range, restarting download %s\n", destination.c_str());
      localSize = 0;
    } else {
      return {};
    }
    out.bodyStarted = true;
    out.fileSize = localSize;
    long long length = r.contentLength();
    out.lengthAnnounced = length >= 0;
    progress.emplace(label, localSize, length < 0 ? -1 : localSize + length);
    return {};
  };
  auto sink = [&](std::string_view chunk) -> bool {
    if (fd < 0) return true;  // the body of an answer that is not the file
    if (auto s = writeAll(fd, chunk, destination); !s) {
      writeError = s.error();
      return false;
    }
    progress->add(chunk.size());
    out.fileSize += static_cast<long long>(chunk.size());
    return true;
  };
  auto response = base::httpStream(get, onHeaders, sink);
  progress.reset();
  if (fd >= 0 && ::close(fd) != 0 && !writeError) writeError = base::sysError("close", destination, errno);
  if (writeError) {
    out.status = base::fail(*writeError);
  } else if (!response) {
    out.status = base::fail(response.error());
  }
  return out;
}

}  // namespace

base::Status downloadFile(const std::string& url, const std::string& destination, settings::AnswerKind kind,
                          bool* interrupted) {
  // A 416 answer makes one more attempt, which finds no local file and so sends no range.
  for (bool retried = false;; retried = true) {
    struct stat st {};
    bool exists = ::stat(destination.c_str(), &st) == 0;
    long long localSize = exists ? static_cast<long long>(st.st_size) : 0;
    if (destination.ends_with("SHA256SUMS")) {
      // A checksum list is never reused or continued.
      ::unlink(destination.c_str());
      exists = false;
      localSize = 0;
    }

    auto head = base::httpFetch(requestFor("HEAD", url, kind));
    if (!head) {
      // A file larger than allowed is not kept for a later continuation either.
      if (head.error().is(base::ErrorKind::TooLarge)) ::unlink(destination.c_str());
      return base::fail(base::errorf("head request failed: %w", head.error()));
    }
    if (head->status >= 400)
      return base::fail(base::errorf("remote file not found or not accessible: %s (status=%s)", url, head->statusText));
    const long long remoteSize = head->contentLength();  // -1 when the server gives none
    if (exists && remoteSize == localSize) {
      std::printf("Local file is complete, skipping download.\n");
      return {};
    }
    if (exists && remoteSize < localSize) {
      std::printf("Local file is larger than server file, removing and restarting download.\n");
      if (::unlink(destination.c_str()) != 0 && errno != ENOENT)
        return base::fail(base::errorf("remove existing file: %w", base::sysError("remove", destination, errno)));
      localSize = 0;
    }

    Fetched fetched = fetchBody(url, destination, localSize, kind);
    if (!fetched.status) {
      if (fetched.status.error().is(base::ErrorKind::TooLarge)) {
        ::unlink(destination.c_str());
        return fetched.status;
      }
      if (interrupted && fetched.bodyStarted) *interrupted = true;
      return fetched.status;
    }
    if (fetched.code == 200 || fetched.code == 206) {
      // A body sent without its length can end early without the transport noticing; the length the HEAD answer
      // announced tells, and the partial file is kept for the next call to continue.
      if (!fetched.lengthAnnounced && remoteSize >= 0 && fetched.fileSize < remoteSize) {
        if (interrupted) *interrupted = true;
        return base::fail(base::errorf("download %s ended after %d of %d bytes", url, fetched.fileSize, remoteSize));
      }
      return {};
    }
    if (fetched.code == 416 && !retried) {
      std::printf("Received 416, removing local file and retrying...\n");
      ::unlink(destination.c_str());
      continue;
    }
    return base::fail(base::errorf("download failed, status code: %d", fetched.code));
  }
}

}  // namespace velto::sdk_download
