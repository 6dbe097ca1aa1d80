// The server's HTTP layer: a listener on one address and a few threads that
// read requests, hand each to the handler and write its answer. It owns the
// sockets and every limit a hostile client meets: the connections at once,
// the request line, the header, the body and the time a request may take.
// The handler runs on any of the threads, side by side with itself, so what
// it reads must be safe to share. Easy to break: every answer, the refusals
// made here included, goes out through one writer that adds the security
// headers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qz {

/// A request as the handler sees it (GET or HEAD only reach it).
struct HttpRequest {
  std::string method;  ///< "GET" or "HEAD"
  std::string target;  ///< the request target as sent: path and query, still percent-encoded
};

/// The handler's answer.
struct HttpResponse {
  unsigned status = 200;                                     ///< the status code
  std::string content_type = "text/html; charset=utf-8";     ///< its Content-Type
  std::string body;                                          ///< its body (left out for HEAD)
  std::vector<std::pair<std::string, std::string>> headers;  ///< any other header
};

/// Makes the answer to a request; called on the server's threads at once.
using HttpHandler = std::function<HttpResponse(const HttpRequest&)>;

/// The bounds a client meets.
struct HttpLimits {
  std::size_t request_line = 8192;    ///< bytes of the request line (longer: 414)
  std::size_t header = 16384;         ///< bytes of the header fields (more: 431)
  std::size_t body = 4096;            ///< bytes of a body, read and dropped (more: 413)
  unsigned request_seconds = 10;      ///< a request must arrive whole in this time
  unsigned idle_seconds = 5;          ///< a kept-alive connection may wait this long
  std::size_t connections = 512;      ///< connections at once; more are closed at once
  unsigned threads = 4;               ///< threads serving
};

/// The security headers every answer carries, as name and value.
const std::vector<std::pair<std::string, std::string>>& security_headers();

/// An HTTP/1.1 server on one address.
class HttpServer {
 public:
  /// A server that answers with handler within limits.
  HttpServer(HttpHandler handler, const HttpLimits& limits);
  /// Stops and joins the threads.
  ~HttpServer();
  /// Not copyable: it owns its sockets and threads.
  HttpServer(const HttpServer&) = delete;
  /// Not assignable, for the same reason.
  HttpServer& operator=(const HttpServer&) = delete;
  /// Binds and listens on address (numeric, IPv4 or IPv6) and port (0: any
  /// free one); false with the reason.
  bool listen(const std::string& address, uint16_t port, std::string* why);
  /// The port listened on.
  uint16_t port() const;
  /// True when the address listened on is this machine's alone (127.0.0.0/8, ::1).
  bool loopback() const;
  /// Serves until stop() or a SIGINT/SIGTERM; returns when every thread ended.
  void run();
  /// Ends run() (from any thread).
  void stop();

  /// What the threads share: the handler, the limits, the sockets.
  struct State;

 private:
  /// Everything the threads share, made with the server.
  std::unique_ptr<State> state_;
};

}  // namespace qz
