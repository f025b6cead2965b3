// What the devserver sends back for one request, before it becomes an httplib response.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace velto::devserver {

// JSON values keep the member order of the data file, so answers read like it.
using Json = nlohmann::ordered_json;

// A value or the text of what went wrong; the devserver stands alone and has no richer error type.
template <class T>
using Result = std::expected<T, std::string>;

// A part of a file on disk, sent without reading the whole file into memory.
struct FileSlice {
  std::filesystem::path path;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

// One answer: status, headers and a body held in memory or taken from a file.
struct Answer {
  int status = 200;
  std::string contentType;  // never empty once an answer is complete
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::optional<FileSlice> file;  // when set, the body comes from here and `body` is unused

  // The number of body bytes the answer promises.
  std::uint64_t length() const { return file ? file->length : body.size(); }
};

// An answer with a JSON body.
inline Answer jsonAnswer(int status, const Json& body) {
  Answer a;
  a.status = status;
  a.contentType = "application/json";
  a.body = body.dump();
  return a;
}

// An answer with the build server's error body {"error": code, "message": message}.
inline Answer errorAnswer(int status, std::string_view code, std::string_view message) {
  return jsonAnswer(status, Json{{"error", code}, {"message", message}});
}

}  // namespace velto::devserver
