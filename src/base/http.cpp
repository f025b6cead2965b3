#include "base/http.hpp"
#include "base/text.hpp"

#include <curl/curl.h>

#include <cctype>
#include <charconv>
#include <cstdlib>
#include <memory>
#include <mutex>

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
  HttpResponse response;
  const std::function<Status(const HttpResponse&)>* onHeaders = nullptr;
  const BodySink* sink = nullptr;
  bool headersDelivered = false;
  std::optional<Error> stopError;  // why a callback stopped the transfer

  bool deliverHeaders() {
    if (headersDelivered) return true;
    headersDelivered = true;
    if (onHeaders && *onHeaders) {
      Status s = (*onHeaders)(response);
      if (!s) {
        stopError = s.error();
        return false;
      }
    }
    return true;
  }
};

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    // A new answer (after a redirect or 100-continue) starts afresh.
    t->response.headers.clear();
    auto space = line.find(' ');
    if (space != std::string_view::npos) {
      t->response.status = std::strtol(std::string(line.substr(space + 1, 3)).c_str(), nullptr, 10);
      t->response.statusText = trimAsciiSpace(line.substr(space + 1));
    }
    return size * count;
  }
  auto colon = line.find(':');
  if (colon != std::string_view::npos) {
    t->response.headers[asciiLower(line.substr(0, colon))] = trimAsciiSpace(line.substr(colon + 1));
  }
  return size * count;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  if (!t->headersDelivered) {
    if (!t->deliverHeaders()) return 0;
  }
  std::string_view chunk(data, size * count);
  if (t->sink && *t->sink) {
    if (!(*t->sink)(chunk)) return 0;
  } else {
    t->response.body.append(chunk);
  }
  return size * count;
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
  return perform(request, transfer);
}

Result<HttpResponse> httpStream(const HttpRequest& request, const std::function<Status(const HttpResponse&)>& onHeaders,
                                const BodySink& sink) {
  Transfer transfer;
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
