// Scratch folders that do not outlive an interrupted run: while registered, a folder is removed with its content
// when the process gets SIGINT (Ctrl-C), SIGTERM or SIGHUP, which then ends the process as the signal would have.
#pragma once

#include <signal.h>

#include <string>

namespace velto::base {

// Registers a folder for removal on interruption for as long as the object lives; the object itself removes
// nothing. Signals the process ignores (as under nohup) stay ignored. At most kMaxFolders folders are registered
// at once; further ones are only removed by their owners.
class RemoveOnInterrupt {
 public:
  static constexpr int kMaxFolders = 16;

  explicit RemoveOnInterrupt(const std::string& path);
  ~RemoveOnInterrupt();
  RemoveOnInterrupt(RemoveOnInterrupt&& other) noexcept : slot_(other.slot_) { other.slot_ = -1; }
  RemoveOnInterrupt& operator=(RemoveOnInterrupt&&) = delete;
  RemoveOnInterrupt(const RemoveOnInterrupt&) = delete;
  RemoveOnInterrupt& operator=(const RemoveOnInterrupt&) = delete;

 private:
  int slot_ = -1;
};

// Holds SIGINT, SIGTERM and SIGHUP back for as long as the object lives, so that a few steps that must not be cut
// apart (moving old data away and new data in) finish first; a signal that arrived meanwhile is handled afterwards.
class DeferInterrupts {
 public:
  DeferInterrupts();
  ~DeferInterrupts();
  DeferInterrupts(const DeferInterrupts&) = delete;
  DeferInterrupts& operator=(const DeferInterrupts&) = delete;

 private:
  sigset_t previous_;
};

}  // namespace velto::base
