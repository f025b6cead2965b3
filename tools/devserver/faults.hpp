// Planned misbehaviour per path, and the record of the requests the server got.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <httplib.h>

#include "answer.hpp"

namespace velto::devserver {

// What to do instead of, or to, the normal answer for requests that match.
struct Fault {
  // Matching: the exact decoded path, optionally the method and query parameters that must be present with
  // these values.
  std::string path;
  std::string method;  // empty: any method
  std::map<std::string, std::string> query;

  // Replacing the answer: set when the fault gives "status", "body" or "json".
  std::optional<Answer> answer;
  // Changing the answer, the normal one or the replacement.
  std::string contentType;
  std::vector<std::pair<std::string, std::string>> headers;
  bool traceId = true;                    // false: no x-trace-id header
  std::chrono::milliseconds delay{0};     // wait this long before answering
  std::optional<std::uint64_t> truncate;  // send only this many body bytes, then close
  bool drop = false;                      // close the connection without any answer
  bool ignoreRange = false;               // answer a static file whole (200), whatever Range asks
  bool contentLength = true;              // false: no Content-Length; the body goes out chunked
  // Hostile bodies: sizes and paces that a client must bound.
  std::optional<std::uint64_t> bodySize;  // the body is this long: the answer's body cut, or padded with spaces
  bool endless = false;                   // the body never ends: the answer's body, then spaces (chunked)
  std::chrono::milliseconds trickle{0};   // send the body one byte at a time, this long apart

  std::optional<long> times;  // uses left; none: every matching request
  Json source;                // the fault as given, for listing
};

// Reads one fault object, or an array of them.
Result<std::vector<Fault>> parseFaults(const Json& value);

// The faults in force, first added first matched; safe to use from several threads.
class FaultList {
 public:
  void add(std::vector<Fault> faults);
  void clear();
  // The first fault matching the request, with one use taken; a fault with no uses left goes away.
  std::optional<Fault> take(const httplib::Request& req);
  // The faults in force as JSON, each with its uses left under "times".
  Json list() const;

 private:
  mutable std::mutex mutex_;
  std::vector<Fault> faults_;
};

// One request as the server recorded it.
struct RecordedRequest {
  std::uint64_t id = 0;
  std::string method;
  std::string path;
  std::string query;                                         // the raw query text after "?", as sent
  int clientPort = 0;                                        // the connection's port on the client's side
  std::vector<std::pair<std::string, std::string>> headers;  // only Authorization, User-Agent, Range
  int status = 0;                                            // 0 until answered, and for a dropped connection
  std::string traceId;                                       // empty when no x-trace-id was sent
};

// The requests the server got, in order of arrival; safe to use from several threads.
class RequestLog {
 public:
  // Records a request as it arrives and returns its id for finish().
  std::uint64_t add(const httplib::Request& req);
  // Notes how a recorded request was answered.
  void finish(std::uint64_t id, int status, const std::string& traceId);
  void clear();
  Json list() const;

 private:
  mutable std::mutex mutex_;
  std::uint64_t next_ = 1;
  std::vector<RecordedRequest> requests_;
};

}  // namespace velto::devserver
