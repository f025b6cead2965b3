#include "base/http.hpp"
#include "base/text.hpp"

#include <curl/curl.h>

#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <new>

namespace velto::base {
namespace {

void globalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The connections, name lookups and TLS sessions of the process, shared by its transfers so that the requests of a
// command to one server go over one kept-alive connection instead of a new one each.
CURLSH* connectionShare() {
  static std::mutex locks[CURL_LOCK_DATA_LAST];
  static CURLSH* const share = [] {
    CURLSH* s = curl_share_init();
    if (s == nullptr) return s;
    for (auto data : {CURL_LOCK_DATA_CONNECT, CURL_LOCK_DATA_DNS, CURL_LOCK_DATA_SSL_SESSION})
      curl_share_setopt(s, CURLSHOPT_SHARE, data);
    curl_share_setopt(
        s, CURLSHOPT_LOCKFUNC, +[](CURL*, curl_lock_data data, curl_lock_access, void*) { locks[data].lock(); });
    curl_share_setopt(
        s, CURLSHOPT_UNLOCKFUNC, +[](CURL*, curl_lock_data data, void*) { locks[data].unlock(); });
    return s;
  }();
  return share;
}

std::string methodWord(const std::string& method) {
  if (method.empty()) return "Get";
  std::string out = asciiLower(method);
  out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
  return out;
}

struct Transfer {
  using Clock = std::chrono::steady_clock;

  const HttpRequest* request = nullptr;
  HttpResponse response;
  const std::function<Status(const HttpResponse&)>* onHeaders = nullptr;
  const BodySink* sink = nullptr;
  bool headersDelivered = false;
  std::optional<Error> stopError;  // why a callback stopped the transfer

  Clock::time_point started = Clock::now();
  long long received = 0;   // header and body bytes of every answer so far
  long long bodyBytes = 0;  // body bytes of the answer delivered
  // (time, received) samples of the last rate window, oldest first; the first one is taken at the first byte.
  std::deque<std::pair<Clock::time_point, long long>> paceSamples;

  void stop(std::string reason, ErrorKind kind = ErrorKind::Generic) {
    if (!stopError) stopError = Error(sprintf("%s %q: %s", methodWord(request->method), request->url, reason), kind);
  }

  bool deliverHeaders() {
    if (headersDelivered) return true;
    headersDelivered = true;
    const long long max = request->limits.maxBodyBytes;
    // A compressed length says little about the decoded body, which is counted as it arrives instead.
    if (long long announced = response.contentLength();
        max > 0 && announced > max && response.header("content-encoding").empty()) {
      stop(sprintf("answer of %d bytes is larger than the limit of %d bytes", announced, max), ErrorKind::TooLarge);
      return false;
    }
    if (onHeaders && *onHeaders) {
      Status s = (*onHeaders)(response);
      if (!s) {
        stopError = s.error();
        return false;
      }
    }
    return true;
  }

  // False when the transfer has run past its deadline or has been slower than the minimum rate over a whole
  // window since its first byte.
  bool keepsPace() {
    const HttpLimits& limits = request->limits;
    const auto now = Clock::now();
    if (limits.deadlineSeconds > 0 && now - started > std::chrono::seconds(limits.deadlineSeconds)) {
      stop(sprintf("no complete answer within %d s", limits.deadlineSeconds));
      return false;
    }
    if (limits.minBytesPerSecond <= 0 || limits.rateWindowSeconds <= 0 || received == 0) return true;
    const auto window = std::chrono::seconds(limits.rateWindowSeconds);
    if (paceSamples.empty() || now - paceSamples.back().first >= std::chrono::milliseconds(100))
      paceSamples.emplace_back(now, received);
    // Keep the newest sample that is at least a window old as the front.
    while (paceSamples.size() >= 2 && now - paceSamples[1].first >= window) paceSamples.pop_front();
    if (now - paceSamples.front().first < window) return true;
    // Divided rather than multiplied, so that no setting can overflow.
    if ((received - paceSamples.front().second) / limits.rateWindowSeconds >= limits.minBytesPerSecond) return true;
    stop(sprintf("answer arriving slower than %d bytes/s over %d s", limits.minBytesPerSecond,
                 limits.rateWindowSeconds));
    return false;
  }

  void noteReceived(size_t n) {
    if (received == 0) paceSamples.emplace_back(Clock::now(), 0);
    received += static_cast<long long>(n);
  }
};

// The callbacks run inside libcurl's C code, which no exception may cross: an allocation failure (a huge header,
// a body the sink cannot hold) stops the transfer with an error instead.
template <class F>
bool guarded(Transfer& t, F&& f) {
  try {
    return f();
  } catch (const std::bad_alloc&) {
    t.stop("out of memory while receiving the answer");
  } catch (const std::exception& e) {
    t.stop(e.what());
  }
  return false;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  t->noteReceived(line.size());
  bool ok = guarded(*t, [&] {
    if (line.starts_with("HTTP/")) {
      // A new answer (after a redirect or 100-continue) starts afresh.
      t->response.headers.clear();
      auto space = line.find(' ');
      if (space != std::string_view::npos) {
        t->response.status = std::strtol(std::string(line.substr(space + 1, 3)).c_str(), nullptr, 10);
        t->response.statusText = trimAsciiSpace(line.substr(space + 1));
      }
      return true;
    }
    auto colon = line.find(':');
    if (colon != std::string_view::npos) {
      t->response.headers[asciiLower(line.substr(0, colon))] = trimAsciiSpace(line.substr(colon + 1));
    }
    return true;
  });
  return ok ? size * count : 0;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view chunk(data, size * count);
  t->noteReceived(chunk.size());
  bool ok = guarded(*t, [&] {
    if (!t->deliverHeaders()) return false;
    const long long max = t->request->limits.maxBodyBytes;
    t->bodyBytes += static_cast<long long>(chunk.size());
    if (max > 0 && t->bodyBytes > max) {
      t->stop(sprintf("answer larger than the limit of %d bytes", max), ErrorKind::TooLarge);
      return false;
    }
    if (t->sink && *t->sink) return (*t->sink)(chunk);
    t->response.body.append(chunk);
    return true;
  });
  return ok ? size * count : 0;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Transfer*>(user)->keepsPace() ? 0 : 1;
}

Result<HttpResponse> perform(const HttpRequest& request, Transfer& transfer) {
  globalInit();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return fail("failed to start an HTTP transfer");
  CURL* h = curl.get();
  char errbuf[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  if (CURLSH* share = connectionShare()) curl_easy_setopt(h, CURLOPT_SHARE, share);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // Ask for compressed bodies where the server offers them; libcurl decodes them.
  if (request.acceptCompressed) curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
  if (request.method == "HEAD") curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  if (request.limits.connectSeconds > 0) curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, request.limits.connectSeconds);
  if (request.limits.stallSeconds > 0) {
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, request.limits.stallSeconds);
  }
  // The rate and the deadline are watched by the progress callback, which libcurl calls at least about once a second.
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onProgress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  if (request.basicAuth) {
    curl_easy_setopt(h, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
    curl_easy_setopt(h, CURLOPT_USERNAME, request.basicAuth->first.c_str());
    curl_easy_setopt(h, CURLOPT_PASSWORD, request.basicAuth->second.c_str());
  }
  curl_slist* headers = nullptr;
  for (const auto& [name, value] : request.headers) {
    if (asciiLower(name) == "user-agent") {
      curl_easy_setopt(h, CURLOPT_USERAGENT, value.c_str());
      continue;
    }
    headers = curl_slist_append(headers, (name + ": " + value).c_str());
  }
  // libcurl would otherwise add an Accept header of its own.
  headers = curl_slist_append(headers, "Accept:");
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headerList(headers, curl_slist_free_all);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);

  CURLcode rc = curl_easy_perform(h);
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &transfer.response.status);
  if (transfer.stopError) return fail(*transfer.stopError);
  if (rc != CURLE_OK) {
    std::string reason = errbuf[0] ? errbuf : curl_easy_strerror(rc);
    return fail(sprintf("%s %q: %s", methodWord(request.method), request.url, reason));
  }
  // An answer without body still delivers its headers.
  if (!transfer.deliverHeaders() && transfer.stopError) return fail(*transfer.stopError);
  return transfer.response;
}

}  // namespace

std::string HttpResponse::header(std::string_view name) const {
  auto it = headers.find(asciiLower(name));
  return it == headers.end() ? std::string() : it->second;
}

long long HttpResponse::contentLength() const {
  std::string text = header("content-length");
  if (text.empty()) return -1;
  long long n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  return ec == std::errc() && end == text.data() + text.size() && n >= 0 ? n : -1;
}

Result<HttpResponse> httpFetch(const HttpRequest& request) {
  Transfer transfer;
  transfer.request = &request;
  return perform(request, transfer);
}

Result<HttpResponse> httpStream(const HttpRequest& request, const std::function<Status(const HttpResponse&)>& onHeaders,
                                const BodySink& sink) {
  Transfer transfer;
  transfer.request = &request;
  transfer.onHeaders = &onHeaders;
  transfer.sink = &sink;
  return perform(request, transfer);
}

Status validateUrl(std::string_view url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
  std::string text(url);
  CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, text.c_str(), 0);
  if (rc != CURLUE_OK) return fail(sprintf("parse %q: %s", text, std::string(curl_url_strerror(rc))));
  char* scheme = nullptr;
  curl_url_get(u.get(), CURLUPART_SCHEME, &scheme, 0);
  std::string s = scheme ? scheme : "";
  curl_free(scheme);
  if (s != "http" && s != "https") return fail(sprintf("unsupported protocol scheme %q", s));
  return {};
}

}  // namespace velto::base
