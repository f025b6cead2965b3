/*
 * Verifies a downloaded file against a SHA256SUMS list: the list is fetched afresh, the line
 * naming the file is found, and its digest is compared with the file's own SHA-256. verifyChecksum
 * runs downloadSHA256SUMS, findHashInSUMS and calcSHA256 in that order, each failing with its own
 * error.
 */
#include "core/sdk_download/checksum.hpp"

#include <vector>

#include "base/digest.hpp"
#include "base/file.hpp"
#include "base/text.hpp"
#include "core/sdk_download/download_file.hpp"
#include "core/utils/file_util.hpp"

namespace velto::sdk_download {
namespace {

// Longest line accepted; a longer one fails the whole lookup instead of being skipped.
constexpr std::size_t kMaxLine = 64 * 1024;

// Splits on ASCII whitespace other than newline, since lines are already cut at '\n', dropping
// empty runs, so "abc  *f.tar\r" gives ["abc", "*f.tar"].
std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> out;
  auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; };
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && isSpace(line[i])) ++i;
    std::size_t start = i;
    while (i < line.size() && !isSpace(line[i])) ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

}  // namespace

base::Result<std::string> downloadSHA256SUMS(const std::string& baseDir, const std::string& url) {
  if (auto s = base::makeDirs(baseDir, utils::kDirMode); !s) return base::fail(s.error());
  std::string path = base::joinPath(baseDir, "SHA256SUMS");
  if (auto s = downloadFile(url, path, settings::AnswerKind::ChecksumList); !s)
    return base::fail(base::errorf("failed to download SHA256SUMS: %w", s.error()));
  return path;
}

base::Result<std::string> findHashInSUMS(const std::string& sumsPath, const std::string& fileName) {
  auto text = base::readFile(sumsPath);
  if (!text) return base::fail(text.error());
  std::string_view rest = *text;
  while (!rest.empty()) {
    auto end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    // The last line may lack '\n'; npos makes substr take the rest and ends the loop.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.size() > kMaxLine) return base::fail(base::errorf("read %s: line longer than 64 KiB", sumsPath));
    auto f = fields(line);
    // A line whose name contains spaces has more than two fields and never matches.
    if (f.size() == 2 && (f[1] == fileName || (f[1].starts_with('*') && f[1].substr(1) == fileName)))
      return std::string(f[0]);
  }
  return base::fail(base::errorf("checksum not found for %s", fileName));
}

base::Result<std::string> calcSHA256(const std::string& path) { return base::sha256File(path); }

base::Status verifyChecksum(const std::string& baseDir, const std::string& fileName, const std::string& checksumUrl,
                            bool* mismatch) {
  auto sums = downloadSHA256SUMS(baseDir, checksumUrl);
  if (!sums) return base::fail(sums.error());
  auto expected = findHashInSUMS(*sums, fileName);
  if (!expected) return base::fail(expected.error());
  auto actual = calcSHA256(base::joinPath(baseDir, fileName));
  if (!actual) return base::fail(actual.error());
  // Compared in lower case, so an upper-case digest in the list still matches the lower-case hex
  // that calcSHA256 gives.
  if (base::asciiLower(*expected) != base::asciiLower(*actual)) {
    if (mismatch) *mismatch = true;
    return base::fail(base::errorf("checksum mismatch: expected %s, got %s", *expected, *actual));
  }
  return {};
}

}  // namespace velto::sdk_download
