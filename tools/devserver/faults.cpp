/*
 * Parses fault descriptions from JSON and keeps them in a mutex-guarded list that request handling
 * consults, next to a log of received requests. parseFaults turns an array or a single object into
 * Fault values, each checked by parseFault against a fixed set of keys; FaultList::add appends
 * them, take hands out the first fault that matches a request and counts down its times, and list
 * shows what remains. RequestLog::add records a request when it arrives and returns an ID that
 * finish later uses to attach the status and trace ID. Each public method of both classes locks
 * before touching its vector.
 */
#include "faults.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace velto::devserver {
namespace {

// Every key a fault object may use; any other key not starting with "_" makes the fault invalid.
constexpr std::string_view kFaultKeys[] = {"path",     "method",       "query",        "status",         "body",
                                           "json",     "content_type", "headers",      "trace_id",       "delay_ms",
                                           "truncate", "drop",         "ignore_range", "content_length", "body_size",
                                           "endless",  "trickle_ms",   "times"};

// Accepts signed and unsigned JSON integers only, so 1.5 or "10" is rejected rather than
// converted.
std::optional<std::int64_t> integer(const Json& v) {
  if (v.is_number_integer() || v.is_number_unsigned()) return v.get<std::int64_t>();
  return std::nullopt;
}

Result<Fault> parseFault(const Json& v, const std::string& where) {
  auto fail = [&](std::string_view what) { return std::unexpected(fmt::format("{}: {}", where, what)); };
  if (!v.is_object()) return fail("a fault must be an object");
  for (const auto& [key, unused] : v.items())
    if (!key.starts_with("_") && std::find(std::begin(kFaultKeys), std::end(kFaultKeys), key) == std::end(kFaultKeys))
      return fail(fmt::format("unknown key \"{}\"", key));

  Fault f;
  // The whole object is kept so that list can echo the fault as written, with only its times
  // updated.
  f.source = v;
  auto path = v.find("path");
  if (path == v.end() || !path->is_string() || !path->get<std::string>().starts_with("/"))
    return fail("\"path\" must be a string beginning with \"/\"");
  f.path = path->get<std::string>();
  if (auto it = v.find("method"); it != v.end()) {
    if (!it->is_string() || it->get<std::string>().empty()) return fail("\"method\" must be a method name");
    f.method = it->get<std::string>();
    // Stored upper-case, so "get" in the file matches a request whose method is "GET".
    std::transform(f.method.begin(), f.method.end(), f.method.begin(), [](unsigned char c) { return std::toupper(c); });
  }
  if (auto it = v.find("query"); it != v.end()) {
    if (!it->is_object()) return fail("\"query\" must be an object of strings");
    for (const auto& [key, value] : it->items()) {
      if (!value.is_string()) return fail("\"query\" must be an object of strings");
      f.query[key] = value.get<std::string>();
    }
  }

  bool hasBody = v.contains("body"), hasJson = v.contains("json");
  if (hasBody && hasJson) return fail("give \"body\" or \"json\", not both");
  // A replacement answer is built only when status, body or json is given; with status alone the
  // body is empty text, and with body or json alone the status stays at Answer's default 200.
  if (v.contains("status") || hasBody || hasJson) {
    Answer a;
    if (auto it = v.find("status"); it != v.end()) {
      auto status = integer(*it);
      if (!status || *status < 100 || *status > 599) return fail("\"status\" must be a number from 100 to 599");
      a.status = static_cast<int>(*status);
    }
    if (hasBody) {
      if (!v["body"].is_string()) return fail("\"body\" must be a string");
      a.body = v["body"].get<std::string>();
      a.contentType = "text/plain; charset=utf-8";
    } else if (hasJson) {
      // Sent compact, in the key order the file used.
      a.body = v["json"].dump();
      a.contentType = "application/json";
    } else {
      a.contentType = "text/plain; charset=utf-8";
    }
    f.answer = std::move(a);
  }
  // Kept in its own field, apart from the content type of the answer built above.
  if (auto it = v.find("content_type"); it != v.end()) {
    if (!it->is_string() || it->get<std::string>().empty()) return fail("\"content_type\" must be a non-empty string");
    f.contentType = it->get<std::string>();
  }
  if (auto it = v.find("headers"); it != v.end()) {
    if (!it->is_object()) return fail("\"headers\" must be an object of strings");
    for (const auto& [key, value] : it->items()) {
      if (!value.is_string()) return fail("\"headers\" must be an object of strings");
      f.headers.emplace_back(key, value.get<std::string>());
    }
  }
  if (auto it = v.find("trace_id"); it != v.end()) {
    if (!it->is_boolean()) return fail("\"trace_id\" must be true or false");
    f.traceId = it->get<bool>();
  }
  if (auto it = v.find("delay_ms"); it != v.end()) {
    auto ms = integer(*it);
    if (!ms || *ms < 0) return fail("\"delay_ms\" must be a number of milliseconds");
    f.delay = std::chrono::milliseconds(*ms);
  }
  if (auto it = v.find("truncate"); it != v.end()) {
    auto n = integer(*it);
    if (!n || *n < 0) return fail("\"truncate\" must be the number of body bytes to send");
    f.truncate = static_cast<std::uint64_t>(*n);
  }
  if (auto it = v.find("drop"); it != v.end()) {
    if (!it->is_boolean()) return fail("\"drop\" must be true or false");
    f.drop = it->get<bool>();
  }
  if (auto it = v.find("ignore_range"); it != v.end()) {
    if (!it->is_boolean()) return fail("\"ignore_range\" must be true or false");
    f.ignoreRange = it->get<bool>();
  }
  if (auto it = v.find("content_length"); it != v.end()) {
    if (!it->is_boolean()) return fail("\"content_length\" must be true or false");
    f.contentLength = it->get<bool>();
  }
  if (auto it = v.find("body_size"); it != v.end()) {
    auto n = integer(*it);
    if (!n || *n < 0) return fail("\"body_size\" must be the number of body bytes to send");
    f.bodySize = static_cast<std::uint64_t>(*n);
  }
  // Read after body_size whatever their order in the file, so the conflict test sees both; true
  // also turns content_length off even when the file set it to true.
  if (auto it = v.find("endless"); it != v.end()) {
    if (!it->is_boolean()) return fail("\"endless\" must be true or false");
    f.endless = it->get<bool>();
    if (f.endless && f.bodySize) return fail("give \"endless\" or \"body_size\", not both");
    if (f.endless) f.contentLength = false;
  }
  if (auto it = v.find("trickle_ms"); it != v.end()) {
    auto ms = integer(*it);
    if (!ms || *ms < 1) return fail("\"trickle_ms\" must be a number of milliseconds, at least 1");
    f.trickle = std::chrono::milliseconds(*ms);
  }
  // The number of matches left; a fault without it is never removed by take.
  if (auto it = v.find("times"); it != v.end()) {
    auto n = integer(*it);
    if (!n || *n < 1) return fail("\"times\" must be a number of requests, at least 1");
    f.times = *n;
  }
  return f;
}

bool matches(const Fault& f, const httplib::Request& req) {
  // Path must be equal, method only when the fault names one, and each query pair must be present
  // with the same value; extra request parameters do not prevent a match.
  if (f.path != req.path) return false;
  if (!f.method.empty() && f.method != req.method) return false;
  return std::all_of(f.query.begin(), f.query.end(), [&](const auto& kv) {
    return req.has_param(kv.first.c_str()) && req.get_param_value(kv.first.c_str()) == kv.second;
  });
}

}  // namespace

Result<std::vector<Fault>> parseFaults(const Json& value) {
  std::vector<Fault> faults;
  // An array gives one fault per element, labelled faults[i], and any other value is read as one
  // fault labelled fault; an empty array gives no faults, and the first bad entry rejects the
  // whole input.
  if (value.is_array()) {
    for (std::size_t i = 0; i < value.size(); ++i) {
      auto f = parseFault(value[i], fmt::format("faults[{}]", i));
      if (!f) return std::unexpected(f.error());
      faults.push_back(std::move(*f));
    }
  } else {
    auto f = parseFault(value, "fault");
    if (!f) return std::unexpected(f.error());
    faults.push_back(std::move(*f));
  }
  return faults;
}

// Appended behind the existing faults, so earlier ones win when several match the same request.
void FaultList::add(std::vector<Fault> faults) {
  std::lock_guard lock(mutex_);
  for (auto& f : faults) faults_.push_back(std::move(f));
}

void FaultList::clear() {
  std::lock_guard lock(mutex_);
  faults_.clear();
}

std::optional<Fault> FaultList::take(const httplib::Request& req) {
  std::lock_guard lock(mutex_);
  auto it = std::find_if(faults_.begin(), faults_.end(), [&](const Fault& f) { return matches(f, req); });
  if (it == faults_.end()) return std::nullopt;
  // The copy is taken before the count goes down, so the caller sees times as it was; with times 2
  // the first take leaves 1 and the second erases the fault.
  Fault taken = *it;
  if (it->times && --*it->times == 0) faults_.erase(it);
  return taken;
}

Json FaultList::list() const {
  std::lock_guard lock(mutex_);
  Json out = Json::array();
  for (const auto& f : faults_) {
    Json item = f.source;
    // Replaces the file's times with the remaining count, so a fault given times 3 and taken once
    // lists as 2.
    if (f.times) item["times"] = *f.times;
    out.push_back(std::move(item));
  }
  return out;
}

std::uint64_t RequestLog::add(const httplib::Request& req) {
  RecordedRequest r;
  r.method = req.method;
  r.path = req.path;
  // Only the text after '?' in the raw target is kept, undecoded; without a '?' the query keeps
  // its default.
  if (auto q = req.target.find('?'); q != std::string::npos) r.query = req.target.substr(q + 1);
  r.clientPort = req.remote_port;
  // Only these three headers are recorded; all others are dropped.
  for (const char* name : {"Authorization", "User-Agent", "Range"})
    if (req.has_header(name)) r.headers.emplace_back(name, req.get_header_value(name));
  // The record is filled before locking, so the lock covers only numbering and appending.
  std::lock_guard lock(mutex_);
  r.id = next_++;
  requests_.push_back(std::move(r));
  return requests_.back().id;
}

void RequestLog::finish(std::uint64_t id, int status, const std::string& traceId) {
  std::lock_guard lock(mutex_);
  // Searched from the back, since IDs grow and newer requests sit at the end.
  auto it = std::find_if(requests_.rbegin(), requests_.rend(), [&](const RecordedRequest& r) { return r.id == id; });
  if (it == requests_.rend()) return;  // cleared while it was being answered
  it->status = status;
  it->traceId = traceId;
}

void RequestLog::clear() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

Json RequestLog::list() const {
  std::lock_guard lock(mutex_);
  Json out = Json::array();
  for (const auto& r : requests_) {
    Json headers = Json::object();
    for (const auto& [k, v] : r.headers) headers[k] = v;
    out.push_back(Json{{"method", r.method},
                       {"path", r.path},
                       {"query", r.query},
                       {"client_port", r.clientPort},
                       {"headers", std::move(headers)},
                       {"status", r.status},
                       {"trace_id", r.traceId}});
  }
  return out;
}

}  // namespace velto::devserver
