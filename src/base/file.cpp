/*
 * Reads and writes files and builds path strings, with errors in Go's form. Reads go through
 * readChunks, which hands 64 KiB chunks to a sink that appends them or enforces a size limit.
 * Every write ends in writeAtomic. It follows the target's symbolic links, removes temporaries
 * that dead processes left, fills a fresh temporary named with this process's ID, and renames it
 * over the resolved file. The path helpers work on text alone and never touch the disk.
 */
#include "base/file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <filesystem>
#include <optional>
#include <random>
#include <vector>

namespace velto::base {
namespace {

// Writes all of `data` to `fd`, resuming after short writes.
bool writeAll(int fd, std::string_view data) {
  // A short write drops only what was written and loops; on failure errno is left for the caller
  // to report.
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

std::string randomSuffix() {
  // One generator per thread, seeded once, picks 10 characters from the 36 digits below.
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string s(10, '0');
  for (auto& c : s) c = digits[rng() % 36];
  return s;
}

}  // namespace

Result<int> openRegularFile(const std::string& path) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused below anyway.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return fail(sysError("open", path, errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return fail(sysError("stat", path, err));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail(sprintf("open %s: not a regular file", path));
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

Status readChunks(int fd, const std::string& path, const std::function<Status(std::string_view)>& sink) {
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(sysError("read", path, errno));
    }
    if (n == 0) return {};
    if (auto s = sink(std::string_view(buf, static_cast<size_t>(n))); !s) return s;
  }
}

Result<std::string> readFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(sysError("open", path, errno));
  std::string out;
  Status read = readChunks(fd, path, [&](std::string_view chunk) -> Status {
    out.append(chunk);
    return {};
  });
  ::close(fd);
  if (!read) return fail(read.error());
  return out;
}

Result<std::string> readFileAtMost(const std::string& path, std::size_t limit) {
  auto fd = openRegularFile(path);
  if (!fd) return fail(fd.error());
  std::string out;
  Status read = readChunks(*fd, path, [&](std::string_view chunk) -> Status {
    // The limit is checked before appending, so a file of exactly `limit` bytes passes: with limit
    // 10 and one 10-byte chunk, 10 > 10 is false.
    if (out.size() + chunk.size() > limit)
      return fail(Error(sprintf("read %s: the file is larger than %d bytes", path, static_cast<long long>(limit)),
                        ErrorKind::TooLarge));
    out.append(chunk);
    return {};
  });
  ::close(*fd);
  if (!read) return fail(read.error());
  return out;
}

Status makeDirs(const std::string& path, mode_t mode) {
  if (path.empty()) return {};
  struct stat st {};
  // An existing path that is not a directory fails as ENOTDIR instead of being replaced.
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return fail(sysError("mkdir", path, ENOTDIR));
  }
  std::string parent = parentDir(path);
  // Ancestors are made first; the recursion stops at ".", at "/", or when a path is its own
  // parent.
  if (parent != path && parent != "." && parent != "/") {
    VELTO_TRY(makeDirs(parent, mode));
  }
  // EEXIST is tolerated because the folder may appear between stat and mkdir; the stat after it
  // confirms that a directory is really there.
  if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST) return fail(sysError("mkdir", path, errno));
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return fail(sysError("mkdir", path, ENOTDIR));
  return {};
}

std::string temporaryPathFor(const std::string& target) {
  // For example, target "/p/a.txt" written by process 42 gives "/p/.a.txt.tmp-42-" followed by 10
  // random characters.
  return joinPath(parentDir(target), sprintf(".%s.tmp-%d-%s", baseName(target), ::getpid(), randomSuffix()));
}

void removeStaleTemporaries(const std::string& target) {
  const std::string prefix = "." + baseName(target) + ".tmp-";
  std::error_code ec;
  std::vector<std::string> stale;
  for (std::filesystem::directory_iterator it(parentDir(target), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(prefix)) continue;
    // The digits up to the next '-' are the writer's process ID.
    const std::string_view rest = std::string_view(name).substr(prefix.size());
    pid_t pid = 0;
    auto [stop, failed] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
    // For a name ending "tmp-42-xyz", the parse yields pid 42 and stops at '-'. Names without a
    // positive ID followed by '-' are left alone.
    if (failed != std::errc() || pid <= 0 || stop == rest.data() + rest.size() || *stop != '-') continue;
    // Signal 0 sends nothing and only tests the process. Only ESRCH (no such process) marks the
    // temporary stale, so one whose process belongs to another user is kept.
    if (::kill(pid, 0) != 0 && errno == ESRCH) stale.push_back(it->path().string());
  }
  // Removal waits until the scan ends, so the folder is not changed while it is iterated; failures
  // are ignored.
  for (const auto& path : stale) (void)removeAll(path);
}

Result<std::string> makeTemporaryDir(const std::string& target) {
  removeStaleTemporaries(target);
  for (;;) {
    std::string dir = temporaryPathFor(target);
    if (::mkdir(dir.c_str(), 0700) == 0) return dir;
    if (errno != EEXIST) return fail(sysError("mkdir", dir, errno));
  }
}

namespace {

using Producer = std::function<Status(const std::function<Status(std::string_view)>&)>;

// The file a write of `path` replaces: `path` itself, or the file its chain of symbolic links ends at (which need
// not exist yet), so that a link, e.g. into a dotfiles repository, stays a link.
Result<std::string> replacedFile(const std::string& path) {
  std::string current = path;
  // At most 40 links are followed; a longer chain fails as ELOOP.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    // A missing file, or one that is not a link, ends the chain: it is the file to replace.
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    // One byte more than lstat's size lets a link that grew be noticed; 4096 is used when the size
    // reads as zero.
    std::string link(st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : 4096, '\0');
    const ssize_t n = ::readlink(current.c_str(), link.data(), link.size());
    if (n < 0) return fail(sysError("readlink", current, errno));
    if (static_cast<std::size_t>(n) >= link.size()) continue;  // the link changed meanwhile: read it again
    link.resize(static_cast<std::size_t>(n));
    // A relative link resolves against its own folder: "dotfiles/rc" read from "/h/.rc" gives
    // "/h/dotfiles/rc".
    current = link.starts_with('/') ? link : joinPath(parentDir(current), link);
  }
  return fail(sysError("open", path, ELOOP));
}

// The one atomic write: a temporary file beside the file `path` names, filled by `produce`, given `exactMode` when
// set (not subject to the file-creation mask), then renamed over that file. Errors name `path`.
Status writeAtomic(const std::string& path, mode_t mode, std::optional<mode_t> exactMode,
                   const std::function<Status(int)>& produce) {
  auto target = replacedFile(path);
  if (!target) return fail(target.error());
  removeStaleTemporaries(*target);
  std::string tmp = temporaryPathFor(*target);
  // O_EXCL makes the open fail instead of reusing an existing file; `mode` is reduced by the
  // file-creation mask.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return fail(sysError("open", path, errno));
  // Every failure after the open closes the descriptor and deletes the temporary, leaving the
  // target as it was.
  auto abandon = [&](Error e) -> Status {
    ::close(fd);
    ::unlink(tmp.c_str());
    return fail(std::move(e));
  };
  if (Status produced = produce(fd); !produced) return abandon(produced.error());
  if (exactMode && ::fchmod(fd, *exactMode) != 0) return abandon(sysError("chmod", path, errno));
  if (::close(fd) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    return fail(sysError("close", path, e));
  }
  // The rename goes to the resolved target, not to `path`, so a symbolic link at `path` remains a
  // link.
  if (::rename(tmp.c_str(), target->c_str()) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    return fail(sysError("rename", path, e));
  }
  return {};
}

// A producer of chunks as a producer that writes them into the descriptor.
std::function<Status(int)> writingChunks(const std::string& path, const Producer& produce) {
  // The lambda keeps references to `path` and `produce`, so it must run while both still exist, as
  // it does inside writeAtomic's call.
  return [&path, &produce](int fd) {
    return produce([&](std::string_view chunk) -> Status {
      if (!writeAll(fd, chunk)) return fail(sysError("write", path, errno));
      return {};
    });
  };
}

}  // namespace

Status writeFileAtomicStream(const std::string& path, mode_t mode, const Producer& produce) {
  return writeAtomic(path, mode, std::nullopt, writingChunks(path, produce));
}

Status writeFileAtomicFd(const std::string& path, mode_t mode, const std::function<Status(int fd)>& produce) {
  return writeAtomic(path, mode, std::nullopt, produce);
}

Status writeFileAtomic(const std::string& path, std::string_view data, mode_t mode) {
  return writeFileAtomicStream(path, mode, [&](const auto& write) { return write(data); });
}

Status rewriteFile(const std::string& path, std::string_view data, mode_t mode, ExistingMode existing) {
  struct stat st {};
  // Only a missing file goes straight to a new atomic write with `mode`; any other stat error
  // fails.
  if (::stat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) return fail(sysError("stat", path, errno));
    return writeFileAtomic(path, data, mode);
  }
  // Equal content leaves the file untouched; a failed read falls through to writing.
  if (auto old = readFile(path); old && *old == data) return {};
  if (::access(path.c_str(), W_OK) != 0) return fail(sysError("open", path, errno));
  // access() passes for root, so the write bits are checked as well: mode 0444 fails as EACCES.
  if ((st.st_mode & 0222) == 0) return fail(sysError("open", path, EACCES));
  if (existing == ExistingMode::Replace) return writeFileAtomic(path, data, mode);
  // The temporary file is made for the owner only and gets the old bits before it replaces the file.
  return writeAtomic(path, 0600, st.st_mode & 07777,
                     writingChunks(path, [&](const auto& write) { return write(data); }));
}

Status removeAll(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
  if (ec) return fail(sysError("unlinkat", path, ec.value()));
  return {};
}

bool pathExists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

bool isDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

Result<std::string> workingDirectory() {
  std::string buffer(4096, '\0');
  // The buffer doubles on ERANGE, from 4096 to 8192 and so on, until the path fits.
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return fail(sysError("getwd", "", errno));
    buffer.resize(buffer.size() * 2);
  }
  buffer.resize(std::char_traits<char>::length(buffer.c_str()));
  return buffer;
}

std::string parentDir(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  // Trailing slashes are dropped first, so "a//b/" finds the slash before "b", and the trim below
  // turns "a/" into "a".
  auto slash = path.find_last_of('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  std::string_view dir = path.substr(0, slash);
  while (dir.size() > 1 && dir.back() == '/') dir.remove_suffix(1);
  return std::string(dir);
}

std::string baseName(std::string_view path) {
  if (path.empty()) return ".";
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path == "/") return "/";
  auto slash = path.find_last_of('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string joinPath(std::string_view a, std::string_view b) {
  if (a.empty()) return std::string(b);
  if (b.empty()) return std::string(a);
  std::string out(a);
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  // Joining "a/" and "/b" gives "a/b", while "/" and "b" give "/b" without doubling the root
  // slash.
  if (out != "/") out += '/';
  while (!b.empty() && b.front() == '/') b.remove_prefix(1);
  out += b;
  return out;
}

std::string cleanPath(std::string_view path) {
  const bool rooted = !path.empty() && path.front() == '/';
  std::vector<std::string_view> kept;
  std::size_t begin = 0;
  while (begin <= path.size()) {
    std::size_t end = path.find('/', begin);
    if (end == std::string_view::npos) end = path.size();
    std::string_view element = path.substr(begin, end - begin);
    begin = end + 1;
    if (element.empty() || element == ".") continue;
    if (element == "..") {
      // Tracing "a/../../b": "a" is kept, the first ".." removes it, and the second has nothing to
      // cancel, so it is kept when unrooted, giving "../b"; "/../x" gives "/x".
      if (!kept.empty() && kept.back() != "..") {
        kept.pop_back();
        continue;
      }
      if (rooted) continue;  // nothing above the root
    }
    kept.push_back(element);
  }
  std::string out = rooted ? "/" : "";
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) out += '/';
    out += kept[i];
  }
  return out.empty() ? "." : out;
}

}  // namespace velto::base
