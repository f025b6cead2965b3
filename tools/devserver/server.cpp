#include "server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>

#include <fmt/format.h>

#include "statics.hpp"

namespace velto::devserver {
namespace {

namespace fs = std::filesystem;

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

// The socket of the connection that carries `req`. httplib does not hand it to handlers, so it is found
// among the process's descriptors by the connection's two addresses, which no other connection shares.
int connectionSocket(const httplib::Request& req) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd", ec)) {
    int fd = std::atoi(entry.path().filename().c_str());
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
    sockaddr_in local{}, peer{};
    socklen_t len = sizeof local;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) != 0 || local.sin_family != AF_INET) continue;
    len = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0) continue;
    std::array<char, INET_ADDRSTRLEN> addr{};
    inet_ntop(AF_INET, &peer.sin_addr, addr.data(), addr.size());
    if (ntohs(local.sin_port) == req.local_port && ntohs(peer.sin_port) == req.remote_port &&
        req.remote_addr == addr.data())
      return fd;
  }
  return -1;
}

// The body of an answer sent in pieces: from memory or from a file, padded with spaces past its end.
struct BodySource {
  Answer answer;
  std::ifstream file;
};

// How an answer's body goes out, beyond its content.
struct BodyShape {
  std::optional<std::uint64_t> cut;      // send only this many bytes, then close
  bool withLength = true;                // false: chunked, no Content-Length
  std::optional<std::uint64_t> size;     // the body's length: the answer's body cut or padded with spaces
  bool endless = false;                  // padded for ever (chunked)
  std::chrono::milliseconds trickle{0};  // one byte at a time, this long apart
  std::function<bool(std::chrono::milliseconds)> pause;  // waits; false when the server stops meanwhile

  bool plain() const { return withLength && !cut && !size && !endless && trickle.count() == 0; }
};

constexpr std::uint64_t kEndless = std::numeric_limits<std::uint64_t>::max();

// Writes up to `want` body bytes from `offset` into the sink; false when the file shrank or the sink failed.
bool writeSlice(BodySource& source, std::uint64_t offset, std::size_t want, httplib::DataSink& sink) {
  const std::uint64_t own = source.answer.length();
  std::string buffer(want, ' ');
  if (offset < own) {
    const std::size_t real = static_cast<std::size_t>(std::min<std::uint64_t>(want, own - offset));
    if (!source.answer.file) {
      buffer.replace(0, real, source.answer.body, offset, real);
    } else {
      source.file.seekg(static_cast<std::streamoff>(source.answer.file->offset + offset));
      source.file.read(buffer.data(), static_cast<std::streamsize>(real));
      if (source.file.gcount() != static_cast<std::streamsize>(real)) return false;
    }
  }
  return sink.write(buffer.data(), want);
}

// Puts an answer into httplib's response, shaped as `shape` says (the headers still promise the whole body when it
// is cut).
void emit(Answer answer, httplib::Response& res, BodyShape shape = {}) {
  res.status = answer.status;
  for (const auto& [name, value] : answer.headers) res.set_header(name, value);
  if (shape.plain() && !answer.file) {
    res.set_content(answer.body, answer.contentType);
    return;
  }
  const std::uint64_t length = shape.endless ? kEndless : shape.size.value_or(answer.length());
  if (shape.withLength && length == 0) {
    res.set_content("", answer.contentType);
    return;
  }
  const std::uint64_t limit = shape.cut ? std::min(*shape.cut, length) : length;
  auto source = std::make_shared<BodySource>();
  source->answer = std::move(answer);
  if (source->answer.file) source->file.open(source->answer.file->path, std::ios::binary);
  std::string contentType = source->answer.contentType;
  // The next piece: a byte after a pause when trickling, up to 64 KiB otherwise.
  auto piece = [source, limit, shape](std::uint64_t offset, std::uint64_t want, httplib::DataSink& sink) {
    if (shape.trickle.count() > 0) {
      if (!shape.pause(shape.trickle)) return false;
      want = 1;
    }
    return writeSlice(*source, offset, std::min<std::uint64_t>({want, limit - offset, 64 * 1024}), sink);
  };
  if (!shape.withLength) {
    res.set_chunked_content_provider(contentType, [piece, limit, length](std::size_t offset, httplib::DataSink& sink) {
      if (offset >= limit) {
        if (limit < length) return false;  // cut: the closing chunk never comes
        sink.done();
        return true;
      }
      return piece(offset, 64 * 1024, sink);
    });
    return;
  }
  res.set_content_provider(length, contentType,
                           [piece, limit](std::size_t offset, std::size_t want, httplib::DataSink& sink) {
                             if (offset >= limit) return false;  // what the headers promised beyond this never comes
                             return piece(offset, want, sink);
                           });
}

}  // namespace

Result<int> DevServer::open(const ServerOptions& options) {
  options_ = options;
  if (options_.staticDir && !fs::is_directory(*options_.staticDir))
    return std::unexpected(fmt::format("static folder {} is not a directory", options_.staticDir->string()));
  if (options_.sdkDir && !fs::is_directory(*options_.sdkDir))
    return std::unexpected(fmt::format("SDK folder {} is not a directory", options_.sdkDir->string()));

  http_.new_task_queue = [] { return new httplib::ThreadPool(16); };
  // Short keep-alive waits let the server stop soon after SIGTERM even while clients hold connections; a client may
  // send all the requests of a command on one connection, as to a build server behind a common web server.
  http_.set_keep_alive_timeout(1);
  http_.set_keep_alive_max_count(100);
  // Replies leave as they are written, as with Go's and most web servers: under Nagle's algorithm the body of a reply
  // on a kept-alive connection waits for the client's delayed acknowledgement of its headers, 40 ms a request.
  http_.set_tcp_nodelay(true);
  int port = options_.port;
  if (port == 0) {
    port = http_.bind_to_any_port("127.0.0.1");
    if (port < 0) return std::unexpected("cannot bind a free port on 127.0.0.1");
  } else if (!http_.bind_to_port("127.0.0.1", port)) {
    return std::unexpected(fmt::format("cannot bind 127.0.0.1:{}", port));
  }
  url_ = fmt::format("http://127.0.0.1:{}", port);

  auto data = loadData(options_.dataFile, url_);
  if (!data) return std::unexpected(data.error());
  data_ = std::move(*data);
  auto faults = parseFaults(data_.faults);
  if (!faults) return std::unexpected(fmt::format("{}: {}", options_.dataFile.filename().string(), faults.error()));
  faults_.add(std::move(*faults));

  auto handler = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
  http_.Get(".*", handler).Post(".*", handler).Put(".*", handler).Patch(".*", handler);
  http_.Delete(".*", handler).Options(".*", handler);
  return port;
}

bool DevServer::run() {
  if (stopped_) return true;
  return http_.listen_after_bind();
}

void DevServer::stop() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  stopping_.notify_all();
  http_.stop();
}

void DevServer::sleepFor(std::chrono::milliseconds delay) {
  std::unique_lock lock(mutex_);
  stopping_.wait_for(lock, delay, [this] { return stopped_.load(); });
}

std::string DevServer::newTraceId() {
  std::uint64_t r;
  {
    std::lock_guard lock(mutex_);
    r = random_();
  }
  return fmt::format("{:016x}{:016x}", r, ++counter_);
}

void DevServer::handle(const httplib::Request& req, httplib::Response& res) {
  // httplib passes its own, non-const request object. Two of its habits are undone here: it would cut a body
  // to the Range header a second time (ranges are answered exactly by answerStatic), and it would gzip bodies
  // for clients that accept it, which changes lengths and defeats truncation. Answers go out byte for byte.
  auto& own = const_cast<httplib::Request&>(req);
  own.ranges.clear();
  own.headers.erase("Accept-Encoding");

  if (req.path.starts_with("/_control/")) {
    Answer answer = control(req);
    answer.headers.emplace_back("x-trace-id", newTraceId());
    emit(std::move(answer), res);
    return;
  }

  const std::uint64_t id = log_.add(req);
  std::optional<Fault> fault = faults_.take(req);
  if (fault && fault->delay.count() > 0) sleepFor(fault->delay);
  if (fault && fault->drop) {
    int fd = connectionSocket(req);
    if (fd >= 0) {
      // httplib's own attempt to answer then fails on the closed socket, and it closes the connection.
      ::shutdown(fd, SHUT_RDWR);
      log_.finish(id, 0, "");
      if (options_.log) fmt::print(stderr, "{} {} dropped\n", req.method, req.target);
      return;
    }
    fault->answer = errorAnswer(500, "InternalError", "the connection to drop was not found");
  }

  Answer answer = fault && fault->answer ? *fault->answer : route(req, fault && fault->ignoreRange);
  bool sendTrace = !fault || fault->traceId;
  if (fault) {
    if (!fault->contentType.empty()) answer.contentType = fault->contentType;
    for (const auto& header : fault->headers) {
      if (equalsIgnoringCase(header.first, "x-trace-id")) sendTrace = false;  // the fault names its own
      answer.headers.push_back(header);
    }
  }
  std::string traceId;
  if (sendTrace) {
    traceId = newTraceId();
    answer.headers.emplace_back("x-trace-id", traceId);
  }
  log_.finish(id, answer.status, traceId);
  if (options_.log) fmt::print(stderr, "{} {} {}\n", req.method, req.target, answer.status);
  BodyShape shape;
  if (fault) {
    shape.cut = fault->truncate;
    shape.withLength = fault->contentLength;
    shape.size = fault->bodySize;
    shape.endless = fault->endless;
    shape.trickle = fault->trickle;
    shape.pause = [this](std::chrono::milliseconds delay) {
      sleepFor(delay);
      return !stopped_.load();
    };
  }
  emit(std::move(answer), res, std::move(shape));
}

Answer DevServer::route(const httplib::Request& req, bool ignoreRange) {
  if (req.path.starts_with("/v1/")) return answerBuildRequest(data_, req);
  for (const auto& [prefix, dir] :
       {std::pair{kStaticPrefix, options_.staticDir}, std::pair{kSdkPrefix, options_.sdkDir}}) {
    if (!dir || !req.path.starts_with(prefix)) continue;
    if (req.method != "GET" && req.method != "HEAD")
      return errorAnswer(405, "MethodNotAllowed", fmt::format("{} is not allowed on {}", req.method, req.path));
    Answer answer = answerStatic(*dir, std::string_view(req.path).substr(prefix.size()),
                                 ignoreRange ? "" : req.get_header_value("Range"));
    // A server that ignores ranges does not offer them either.
    if (ignoreRange) std::erase_if(answer.headers, [](const auto& h) { return h.first == "Accept-Ranges"; });
    return answer;
  }
  return errorAnswer(404, "NotFound", fmt::format("nothing at {}", req.path));
}

Answer DevServer::control(const httplib::Request& req) {
  if (req.path == "/_control/faults") {
    if (req.method == "POST") {
      Json body = Json::parse(req.body, nullptr, /*allow_exceptions=*/false);
      if (body.is_discarded()) return errorAnswer(400, "InvalidArgument", "the body must be a JSON fault or array");
      substituteServer(body, url_);
      auto faults = parseFaults(body);
      if (!faults) return errorAnswer(400, "InvalidArgument", faults.error());
      faults_.add(std::move(*faults));
    } else if (req.method == "DELETE") {
      faults_.clear();
    } else if (req.method != "GET" && req.method != "HEAD") {
      return errorAnswer(405, "MethodNotAllowed", fmt::format("{} is not allowed on {}", req.method, req.path));
    }
    return jsonAnswer(200, Json{{"faults", faults_.list()}});
  }
  if (req.path == "/_control/requests") {
    if (req.method == "DELETE") {
      log_.clear();
    } else if (req.method != "GET" && req.method != "HEAD") {
      return errorAnswer(405, "MethodNotAllowed", fmt::format("{} is not allowed on {}", req.method, req.path));
    }
    return jsonAnswer(200, Json{{"requests", log_.list()}});
  }
  return errorAnswer(404, "NotFound", fmt::format("no control endpoint {}", req.path));
}

}  // namespace velto::devserver
