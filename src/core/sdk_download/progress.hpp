// A self-updating progress line for long transfers, shown only when standard error is a terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace velto::sdk_download {

// Draws "<label>: <bytes> of <total> (<percent>), <rate>/s" on one line of standard error, redrawn at most ten
// times a second, and ends it with a line break when done. Does nothing when standard error is not a terminal,
// so logs keep only the pipeline's own lines.
class TransferProgress {
 public:
  // `startBytes` were there before this transfer (a resumed download); `totalBytes` is -1 when unknown.
  TransferProgress(std::string label, std::int64_t startBytes, std::int64_t totalBytes);
  ~TransferProgress();
  TransferProgress(const TransferProgress&) = delete;
  TransferProgress& operator=(const TransferProgress&) = delete;

  // Counts bytes that arrived.
  void add(std::size_t bytes);

 private:
  void draw();

  bool enabled_;
  std::string label_;
  std::int64_t startBytes_, totalBytes_, bytes_;
  std::chrono::steady_clock::time_point started_, drawn_;
  bool shown_ = false;
};

// "<bytes> of <total> (<percent>), <rate>/s", or "<bytes>, <rate>/s" without a total; sizes in B, KiB, MiB, GiB.
std::string formatProgress(std::int64_t bytes, std::int64_t totalBytes, double bytesPerSecond);

}  // namespace velto::sdk_download
