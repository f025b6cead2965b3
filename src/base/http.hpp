// HTTP transfers over libcurl: one request, its status, headers and body.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace velto::base {

// Limits of one transfer; 0 means none.
struct HttpLimits {
  long connectSeconds = 0;
  // Give up when fewer than one byte per second arrived over this many seconds (a hung server).
  long stallSeconds = 0;
  // Give up when, once the answer has begun, fewer than `minBytesPerSecond` arrived on average over the last
  // `rateWindowSeconds` (a server that trickles a byte now and then, which the stall limit never stops).
  long minBytesPerSecond = 0;
  long rateWindowSeconds = 0;
  // Give up when the whole transfer, redirects included, takes longer than this.
  long deadlineSeconds = 0;
  // Refuse an answer whose body is larger than this, as its Content-Length announces it or as it arrives; the
  // body is never received beyond it. The error has the kind TooLarge.
  long long maxBodyBytes = 0;
};

// One request.
struct HttpRequest {
  std::string method = "GET";  // "GET" or "HEAD"
  std::string url;
  std::map<std::string, std::string> headers;
  std::optional<std::pair<std::string, std::string>> basicAuth;  // user name and password
  HttpLimits limits;
  // Offer compressed bodies (libcurl decodes them). Off for transfers whose lengths and byte ranges must refer
  // to the bytes as stored, such as resumable downloads.
  bool acceptCompressed = true;
};

// An answer. Header names are stored in lower case.
struct HttpResponse {
  long status = 0;
  // The status as the server's status line gives it: code and reason phrase, e.g. "404 Not Found".
  std::string statusText;
  std::map<std::string, std::string> headers;
  std::string body;
  // The value of a header, looked up case-insensitively; empty when absent.
  std::string header(std::string_view name) const;
  // The Content-Length header as a number; -1 when it is absent or not a number.
  long long contentLength() const;
};

// Receives body bytes as they arrive; returning false aborts the transfer.
using BodySink = std::function<bool(std::string_view chunk)>;

// Transfers of a process share their connections: a request to a server already asked reuses the kept-alive
// connection when the server keeps it open.

// Sends a request and collects the whole answer. Transport failures (refused connection, name lookup,
// truncated body, a limit of HttpLimits) are errors in the form `Get "URL": <reason>`. Only http and https are
// spoken, also where a redirect leads.
Result<HttpResponse> httpFetch(const HttpRequest& request);

// Sends a request and streams the body into `sink`; the returned response has an empty body.
// `onHeaders` runs once the status and headers are known, before any body byte; returning false stops.
Result<HttpResponse> httpStream(const HttpRequest& request, const std::function<Status(const HttpResponse&)>& onHeaders,
                                const BodySink& sink);

// Checks that a text is an absolute http(s) URL that libcurl can parse; the error names the text.
Status validateUrl(std::string_view url);

}  // namespace velto::base
