/*
 * Draws TransferProgress on standard error. The constructor decides once whether standard error is
 * a terminal. add counts every byte either way but draws only when enabled, at most once per 100
 * ms after the first draw. The destructor redraws the final count and ends the line, only if
 * something was shown.
 */
#include "core/sdk_download/progress.hpp"

#include <unistd.h>

#include <cstdio>

#include <fmt/format.h>

#include "base/text.hpp"

namespace velto::sdk_download {
using base::formatByteSize;

std::string formatProgress(std::int64_t bytes, std::int64_t totalBytes, double bytesPerSecond) {
  std::string rate = formatByteSize(bytesPerSecond) + "/s";
  // A total of 0 or less means unknown and also keeps the percentage from dividing by zero; with a
  // total, 512 of 2048 bytes gives 25%.
  if (totalBytes <= 0) return fmt::format("{}, {}", formatByteSize(static_cast<double>(bytes)), rate);
  return fmt::format("{} of {} ({}%), {}", formatByteSize(static_cast<double>(bytes)),
                     formatByteSize(static_cast<double>(totalBytes)), bytes * 100 / totalBytes, rate);
}

TransferProgress::TransferProgress(std::string label, std::int64_t startBytes, std::int64_t totalBytes)
    : enabled_(::isatty(STDERR_FILENO) == 1),
      label_(std::move(label)),
      startBytes_(startBytes),
      totalBytes_(totalBytes),
      bytes_(startBytes),
      started_(std::chrono::steady_clock::now()) {}

TransferProgress::~TransferProgress() {
  if (!enabled_ || !shown_) return;
  draw();
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

void TransferProgress::add(std::size_t bytes) {
  bytes_ += static_cast<std::int64_t>(bytes);
  if (!enabled_) return;
  auto now = std::chrono::steady_clock::now();
  if (shown_ && now - drawn_ < std::chrono::milliseconds(100)) return;
  drawn_ = now;
  if (!shown_) std::fflush(stdout);  // lines printed before stay above the progress line
  shown_ = true;
  draw();
}

void TransferProgress::draw() {
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
  // The rate counts only this transfer's bytes: 1000 resumed bytes plus 3000 new ones over 2 s
  // give 1500 B/s.
  double rate = seconds > 0 ? static_cast<double>(bytes_ - startBytes_) / seconds : 0;
  // Carriage return, the line, and erase whatever a longer earlier line left to the right.
  std::fprintf(stderr, "\r%s: %s\x1b[K", label_.c_str(), formatProgress(bytes_, totalBytes_, rate).c_str());
  std::fflush(stderr);
}

}  // namespace velto::sdk_download
