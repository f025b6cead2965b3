// File-system operations with Go-style error texts: whole-file reads, atomic writes, directories.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace velto::base {

// Opens a regular file for reading and returns its descriptor, which the caller closes. Anything else (a folder, a
// FIFO, a device) is refused without blocking: "open PATH: not a regular file".
Result<int> openRegularFile(const std::string& path);

// Reads a whole file; the error is "open PATH: ..." or "read PATH: ...".
Result<std::string> readFile(const std::string& path);

// Reads a whole regular file of at most `limit` bytes; a larger one is refused while it is read, with an error of
// kind TooLarge: "read PATH: the file is larger than N bytes".
Result<std::string> readFileAtMost(const std::string& path, std::size_t limit);

// Reads an open file to its end, handing the bytes to `sink` in chunks of up to 64 KiB; a read failure is
// "read PATH: ..." and a failure of `sink` is returned unchanged.
Status readChunks(int fd, const std::string& path, const std::function<Status(std::string_view)>& sink);

// Creates a directory and its missing ancestors with `mode`; an existing directory is fine.
Status makeDirs(const std::string& path, mode_t mode = 0755);

// Temporary files and folders that a write makes beside its target are named ".<name>.tmp-<pid>-<random>", so
// that a later write of the same target can tell those a process that no longer runs left behind (after kill -9 or
// a power cut) from those of a write going on now.
std::string temporaryPathFor(const std::string& target);
// Removes the temporaries of `target` (files or folders) whose process no longer runs; what cannot be removed
// stays, as it costs only space.
void removeStaleTemporaries(const std::string& target);
// Makes a folder named as a temporary of `target` for the owner only and returns its path; the error is
// "mkdir PATH: ...".
Result<std::string> makeTemporaryDir(const std::string& target);

// Writes `data` to `path` through a temporary file in the same folder that is renamed over `path` when
// complete, so `path` holds either its old content or the whole new one, whatever happens to the process or the
// disk space meanwhile. (No fsync: file systems order the data before a replacing rename, and a sync per file
// would make a setup that writes dozens of files slow.) The file gets `mode` less the process's file-creation mask.
// A `path` that is a symbolic link stays one: the content goes to the file it points to. Stale temporaries of the
// target are removed first. Errors name `path`.
Status writeFileAtomic(const std::string& path, std::string_view data, mode_t mode);

// Like writeFileAtomic, but the content comes from `produce`, which writes through the given callback (false
// from the callback means the write failed). On any failure the temporary file is removed and `path` is untouched.
Status writeFileAtomicStream(const std::string& path, mode_t mode,
                             const std::function<Status(const std::function<Status(std::string_view)>&)>& produce);

// Like writeFileAtomicStream, but `produce` writes into the temporary file's descriptor itself (to copy with the
// kernel's copy, say); its errors should name `path` when writing failed.
Status writeFileAtomicFd(const std::string& path, mode_t mode, const std::function<Status(int fd)>& produce);

// How rewriteFile treats the permission bits of a file that is already there.
enum class ExistingMode {
  Keep,     // the file keeps its bits exactly
  Replace,  // the file gets the given mode (less the file-creation mask), e.g. to tighten a file that holds a secret
};

// Writes a project file in place: like writeFileAtomic, but a file that is there and read-only (refused by
// access(), or without any write bit, which root would ignore) is an error ("open PATH: permission denied") and
// stays as it is, and a file whose content is `data` already is left alone. A new file gets `mode`.
Status rewriteFile(const std::string& path, std::string_view data, mode_t mode, ExistingMode existing);

// Removes a file or a directory tree; a missing path is no error.
Status removeAll(const std::string& path);

// True when something exists at `path` (a dangling link counts).
bool pathExists(const std::string& path);
// True when `path` is a directory (following links).
bool isDirectory(const std::string& path);

// The current working directory; the error is "getwd: ...".
Result<std::string> workingDirectory();

// The folder part of a path ("a/b" for "a/b/c", "." for "c", "/" for "/c").
std::string parentDir(std::string_view path);
// The last element of a path, trailing slashes ignored ("c" for "a/b/c/", "/" for "/", "." for "").
std::string baseName(std::string_view path);
// Joins two path elements with one '/'.
std::string joinPath(std::string_view a, std::string_view b);
// The shortest lexically equal path, as Go's path.Clean: no repeated '/', no "." elements, each ".." takes away
// the element before it (and is dropped at the root), no trailing '/'; "." for an empty path.
std::string cleanPath(std::string_view path);

}  // namespace velto::base
