#include "statics.hpp"

#include <charconv>
#include <map>
#include <optional>
#include <system_error>

#include <fmt/format.h>

namespace velto::devserver {
namespace {

namespace fs = std::filesystem;

// Looked up by exact, case-sensitive extension: "a.PNG" gets application/octet-stream and
// "a.tar.gz" matches ".gz". SHA256SUMS has no extension, so it is named on its own.
std::string contentTypeOf(const fs::path& file) {
  static const std::map<std::string, std::string, std::less<>> types = {{".png", "image/png"},
                                                                        {".jpg", "image/jpeg"},
                                                                        {".jpeg", "image/jpeg"},
                                                                        {".json", "application/json"},
                                                                        {".txt", "text/plain; charset=utf-8"},
                                                                        {".html", "text/html; charset=utf-8"},
                                                                        {".zip", "application/zip"},
                                                                        {".gz", "application/gzip"},
                                                                        {".tgz", "application/gzip"},
                                                                        {".jar", "application/java-archive"},
                                                                        {".xml", "application/xml"}};
  if (file.filename() == "SHA256SUMS") return "text/plain; charset=utf-8";
  auto it = types.find(file.extension().string());
  return it == types.end() ? "application/octet-stream" : it->second;
}

// Plain decimal digits only: empty text, a sign or a value above 2^64-1 give no number.
std::optional<std::uint64_t> number(std::string_view s) {
  std::uint64_t v = 0;
  if (s.empty()) return std::nullopt;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// One byte range of a Range header, resolved against the file size.
struct ByteRange {
  // Whole is the default, so a bare {} from resolveRange means the whole file.
  enum class Kind { Whole, Part, Unsatisfiable } kind = Kind::Whole;
  std::uint64_t first = 0, last = 0;  // inclusive, for Part
};

// Reads "bytes=first-last", "bytes=first-" or "bytes=-suffix". Headers this server does not take apart (another
// unit, several ranges, bad syntax) ask for the whole file, which HTTP allows a server to send instead.
ByteRange resolveRange(std::string_view header, std::uint64_t size) {
  header = trim(header);
  constexpr std::string_view unit = "bytes=";
  if (!header.starts_with(unit)) return {};
  std::string_view rangeSet = trim(header.substr(unit.size()));
  auto dash = rangeSet.find('-');
  if (rangeSet.find(',') != std::string_view::npos || dash == std::string_view::npos) return {};
  std::string_view a = trim(rangeSet.substr(0, dash)), b = trim(rangeSet.substr(dash + 1));
  if (a.empty()) {  // the last N bytes
    auto suffix = number(b);
    if (!suffix) return {};
    // For a 100-byte file, "bytes=-30" gives 70-99 and "bytes=-500" gives 0-99; "bytes=-0", or any
    // suffix on an empty file, is unsatisfiable.
    if (*suffix == 0 || size == 0) return {ByteRange::Kind::Unsatisfiable};
    return {ByteRange::Kind::Part, size > *suffix ? size - *suffix : 0, size - 1};
  }
  auto first = number(a);
  // An open end stands for the largest value and is clamped below: on 100 bytes "bytes=10-" gives
  // 10-99, "bytes=50-500" gives 50-99, "bytes=100-" is unsatisfiable and "bytes=5-3" falls back to
  // the whole file.
  auto last = b.empty() ? std::optional<std::uint64_t>(UINT64_MAX) : number(b);
  if (!first || !last || *last < *first) return {};
  if (*first >= size) return {ByteRange::Kind::Unsatisfiable};
  return {ByteRange::Kind::Part, *first, std::min(*last, size - 1)};
}

// True when `inner` is `outer` or below it, comparing whole path components.
bool isWithin(const fs::path& inner, const fs::path& outer) {
  // Compares whole components: "/srv/ab/x" is not within "/srv/a" although its text starts with
  // it, and a path shorter than outer never is.
  auto [o, i] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
  return o == outer.end();
}

}  // namespace

Answer answerStatic(const fs::path& root, std::string_view relative, std::string_view range) {
  // Refuse ".." and anything a file name cannot hold before touching the disk; the canonical check below
  // also keeps symbolic links from leading out of the folder.
  fs::path wanted = root;
  // Splits at "/" up to and including the end, so "a//b/" yields a, "", b and ""; empty segments
  // and "." add nothing to the path.
  for (std::size_t begin = 0; begin <= relative.size();) {
    auto end = relative.find('/', begin);
    if (end == std::string_view::npos) end = relative.size();
    std::string_view segment = relative.substr(begin, end - begin);
    if (segment == ".." || segment.find('\0') != std::string_view::npos || segment.find('\\') != std::string_view::npos)
      return errorAnswer(403, "Forbidden", "the path leaves the static folder");
    if (!segment.empty() && segment != ".") wanted /= std::string(segment);
    begin = end + 1;
  }
  std::error_code ec;
  fs::path canonicalRoot = fs::canonical(root, ec);
  // canonical needs the path to exist, so a missing root or file answers 404, as a directory does.
  fs::path file = ec ? fs::path() : fs::canonical(wanted, ec);
  if (ec || !fs::is_regular_file(file, ec))
    return errorAnswer(404, "NotFound", fmt::format("no file {}", std::string(relative)));
  // Checked after the lookup, so a symbolic link leading out of the folder gets 403.
  if (!isWithin(file, canonicalRoot)) return errorAnswer(403, "Forbidden", "the path leaves the static folder");
  std::uint64_t size = fs::file_size(file, ec);
  if (ec) return errorAnswer(500, "InternalError", fmt::format("stat {}: {}", file.string(), ec.message()));

  // An empty Range header does not start with "bytes=", so it asks for the whole file.
  ByteRange r = resolveRange(range, size);
  if (r.kind == ByteRange::Kind::Unsatisfiable) {
    Answer a = errorAnswer(416, "RangeNotSatisfiable", fmt::format("range {} is outside the file", std::string(range)));
    a.headers.emplace_back("Content-Range", fmt::format("bytes */{}", size));
    return a;
  }
  Answer a;
  a.contentType = contentTypeOf(file);
  a.headers.emplace_back("Accept-Ranges", "bytes");
  if (r.kind == ByteRange::Kind::Part) {
    a.status = 206;
    a.headers.emplace_back("Content-Range", fmt::format("bytes {}-{}/{}", r.first, r.last, size));
    // The slice length counts both ends: 10-99 is 90 bytes.
    a.file = FileSlice{file, r.first, r.last - r.first + 1};
  } else {
    a.file = FileSlice{file, 0, size};
  }
  return a;
}

}  // namespace velto::devserver
