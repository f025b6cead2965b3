/*
 * Keeps a fixed table of folder paths that a signal handler for SIGINT, SIGTERM and SIGHUP deletes
 * recursively before ending the process with that signal's default action. A RemoveOnInterrupt
 * claims a free slot, copies the absolute path in, and frees the slot when destroyed; the handlers
 * are installed once, on the first registration. The handler reads only slots marked active and
 * removes each folder with raw directory system calls. DeferInterrupts blocks the three signals on
 * the calling thread and restores the previous mask when it ends.
 */
#include "base/interrupt.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>

namespace velto::base {

namespace {

// kWriting marks a slot that is claimed but whose path is still being copied; the handler acts
// only on kActive, so it never reads a half-written path.
enum SlotState : int { kFree = 0, kWriting = 1, kActive = 2 };

struct Slot {
  std::atomic<int> state{kFree};
  char path[PATH_MAX];
};

Slot slots[RemoveOnInterrupt::kMaxFolders];

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kMaxDepth = 32;

// Everything below runs inside a signal handler: raw system calls only, no allocation, no locks.

struct LinuxDirent64 {
  ino64_t d_ino;
  off64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[];
};

void removeContents(int dirFd, int depth);

void removeEntry(int dirFd, const char* name, unsigned char type, int depth) {
  // Entries that are not directories are unlinked at once; if that fails (for example when the
  // type is DT_UNKNOWN and the entry is a directory), the entry is tried as a directory.
  if (type != DT_DIR && ::unlinkat(dirFd, name, 0) == 0) return;
  // Deeper nesting is left in place, which bounds the handler's recursion and stack use.
  if (depth >= kMaxDepth) return;
  // O_NOFOLLOW makes the open fail on a symbolic link, so removal never descends through a link
  // into another tree.
  const int child = ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (child < 0) return;
  removeContents(child, depth + 1);
  ::close(child);
  ::unlinkat(dirFd, name, AT_REMOVEDIR);
}

void removeContents(int dirFd, int depth) {
  alignas(LinuxDirent64) char buffer[2048];
  // Entries removed while reading may shift the rest: read from the start again until nothing is left.
  for (int pass = 0; pass < 1000; ++pass) {
    ::lseek(dirFd, 0, SEEK_SET);
    bool removedAny = false;
    for (;;) {
      const long n = ::syscall(SYS_getdents64, dirFd, buffer, sizeof buffer);
      if (n <= 0) break;
      for (long at = 0; at < n;) {
        const auto* entry = reinterpret_cast<const LinuxDirent64*>(buffer + at);
        at += entry->d_reclen;
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        removeEntry(dirFd, entry->d_name, entry->d_type, depth);
        removedAny = true;
      }
    }
    // A whole pass that met only "." and ".." means the directory is empty.
    if (!removedAny) return;
  }
}

void removeFolder(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  removeContents(fd, 0);
  ::close(fd);
  ::rmdir(path);
}

void onInterrupt(int signal) {
  char path[PATH_MAX];
  for (Slot& slot : slots) {
    // The path is copied and terminated locally so that removal works on a complete string even if
    // the slot is released meanwhile.
    if (slot.state.load() != kActive) continue;
    std::memcpy(path, slot.path, sizeof path);
    path[sizeof path - 1] = '\0';
    removeFolder(path);
  }
  // End the process as the signal itself would have.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(signal, &fallback, nullptr);
  ::raise(signal);
}

void installHandlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int signal : kSignals) {
      struct sigaction current {};
      // A signal that is already ignored keeps its disposition.
      if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
      struct sigaction action {};
      action.sa_handler = onInterrupt;
      sigemptyset(&action.sa_mask);
      // All three signals are masked while the handler runs, so a second signal cannot cut a
      // removal short.
      for (int other : kSignals) sigaddset(&action.sa_mask, other);
      ::sigaction(signal, &action, nullptr);
    }
  });
}

// The absolute form of a path, without resolving links; empty when it does not fit.
std::string absolute(const std::string& path) {
  // The path is made absolute now because the handler may run after the working directory has
  // changed.
  if (path.starts_with('/')) return path;
  char cwd[PATH_MAX];
  if (::getcwd(cwd, sizeof cwd) == nullptr) return {};
  return std::string(cwd) + "/" + path;
}

}  // namespace

RemoveOnInterrupt::RemoveOnInterrupt(const std::string& path) {
  const std::string full = absolute(path);
  // An unusable path leaves slot_ at -1: nothing is registered and the destructor does nothing.
  if (full.empty() || full.size() >= PATH_MAX) return;
  installHandlers();
  for (int i = 0; i < kMaxFolders; ++i) {
    int expected = kFree;
    // The compare-exchange lets only one thread claim a given free slot.
    if (!slots[i].state.compare_exchange_strong(expected, kWriting)) continue;
    std::memcpy(slots[i].path, full.c_str(), full.size() + 1);
    // The path is fully copied before the slot turns active and visible to the handler.
    slots[i].state.store(kActive);
    slot_ = i;
    return;
  }
}

RemoveOnInterrupt::~RemoveOnInterrupt() {
  if (slot_ >= 0) slots[slot_].state.store(kFree);
}

// The mask covers only the calling thread; a signal arriving meanwhile stays pending and is
// delivered when the destructor restores previous_.
DeferInterrupts::DeferInterrupts() {
  sigset_t held;
  sigemptyset(&held);
  for (int signal : kSignals) sigaddset(&held, signal);
  ::pthread_sigmask(SIG_BLOCK, &held, &previous_);
}

DeferInterrupts::~DeferInterrupts() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

}  // namespace velto::base
