#include "serve/http_server.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>

#include <boost/asio.hpp>
#include <boost/beast.hpp>

namespace qz {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

const std::vector<std::pair<std::string, std::string>>& security_headers() {
  // Scripts and styles come only from the server's own files: nothing a
  // source file holds can run, whatever got past the escaping.
  static const std::vector<std::pair<std::string, std::string>> headers = {
      {"Content-Security-Policy",
       "default-src 'self'; object-src 'none'; base-uri 'none'; form-action 'self'; frame-ancestors 'none'"},
      {"X-Content-Type-Options", "nosniff"},
      {"Referrer-Policy", "no-referrer"},
      {"Cache-Control", "no-cache"},
  };
  return headers;
}

// One io_context a thread, each run by its thread alone (no lock between
// threads on the event loop); the listener and the signals on the first,
// each new connection handed to the next in turn.
struct HttpServer::State {
  HttpHandler handler;
  HttpLimits limits;
  std::vector<std::unique_ptr<net::io_context>> loops;
  std::vector<net::executor_work_guard<net::io_context::executor_type>> busy;
  std::unique_ptr<tcp::acceptor> acceptor;
  std::unique_ptr<net::signal_set> signals;
  std::size_t next = 0;  // the loop of the next connection; the first loop's thread alone
  std::atomic<std::size_t> open{0};
  State(HttpHandler h, const HttpLimits& l) : handler(std::move(h)), limits(l) {
    for (unsigned i = 0; i < std::max(1u, l.threads); ++i) {
      loops.push_back(std::make_unique<net::io_context>(1));
      busy.push_back(net::make_work_guard(*loops.back()));
    }
    acceptor = std::make_unique<tcp::acceptor>(*loops[0]);
    signals = std::make_unique<net::signal_set>(*loops[0], SIGINT, SIGTERM);
  }
};

namespace {

// One connection: requests read one after another, each answered before
// the next is read.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, HttpServer::State& state) : stream_(std::move(socket)), state_(state) {}
  ~Session() { state_.open.fetch_sub(1); }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  void read() {
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(state_.limits.request_line + state_.limits.header + 4));
    parser_->body_limit(state_.limits.body);
    stream_.expires_after(std::chrono::seconds(first_ ? state_.limits.request_seconds : state_.limits.idle_seconds));
    first_ = false;
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_read(ec); });
  }

 private:
  void on_read(beast::error_code ec) {
    if (ec == http::error::header_limit) return refuse(header_refusal());
    if (ec == http::error::body_limit) return refuse(413);
    if (ec == http::error::end_of_stream || ec == http::error::partial_message ||
        (ec && ec.category() != http::make_error_code(http::error::bad_target).category())) {
      return close();  // gone, silent too long, or a socket error: nothing to answer
    }
    if (ec) return refuse(400);  // not HTTP
    const auto& req = parser_->get();
    if (req.target().size() > state_.limits.request_line) return refuse(414);
    std::size_t header = 0;
    for (const auto& field : req) header += field.name_string().size() + field.value().size() + 4;
    if (header > state_.limits.header) return refuse(431);
    if (req.method() != http::verb::get && req.method() != http::verb::head) return refuse(405);
    answer(req);
  }

  // A header too long: the request line alone (no line end within its
  // limit) gets 414, the fields 431.
  unsigned header_refusal() const {
    auto data = buffer_.data();
    std::string_view seen(static_cast<const char*>(data.data()), data.size());
    std::size_t end = seen.find('\n');
    return end == std::string_view::npos || end > state_.limits.request_line ? 414 : 431;
  }

  void answer(const http::request<http::string_body>& req) {
    HttpRequest request{std::string(req.method_string()), std::string(req.target())};
    HttpResponse r = state_.handler(request);
    send(std::move(r), req.version(), req.keep_alive(), req.method() == http::verb::head);
  }

  void refuse(unsigned status) {
    HttpResponse r;
    r.status = status;
    r.content_type = "text/plain; charset=utf-8";
    r.body = std::to_string(status) + " " + std::string(http::obsolete_reason(http::int_to_status(status))) + "\n";
    if (status == 405) r.headers.emplace_back("Allow", "GET, HEAD");
    send(std::move(r), 11, false, false);
  }

  void send(HttpResponse r, unsigned version, bool keep_alive, bool head) {
    auto res = std::make_shared<http::response<http::string_body>>(http::int_to_status(r.status), version);
    res->set(http::field::content_type, r.content_type);
    for (const auto& [name, value] : security_headers()) res->set(name, value);
    for (const auto& [name, value] : r.headers) res->set(name, value);
    res->keep_alive(keep_alive);
    res->content_length(r.body.size());
    if (!head) res->body() = std::move(r.body);
    stream_.expires_after(std::chrono::seconds(state_.limits.request_seconds));
    http::async_write(stream_, *res, [self = shared_from_this(), res, keep_alive](beast::error_code ec, std::size_t) {
      if (ec) return self->close();
      if (keep_alive) return self->read();
      self->close();
    });
  }

  void close() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.close();
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  HttpServer::State& state_;
  bool first_ = true;
};

void accept_next(HttpServer::State& state) {
  net::io_context& loop = *state.loops[state.next++ % state.loops.size()];
  state.acceptor->async_accept(loop, [&state](beast::error_code ec, tcp::socket socket) {
    if (ec == net::error::operation_aborted) return;
    if (!ec) {
      // Past the bound a connection is closed at once: a flood of them
      // cannot take the memory or the threads of those being served.
      if (state.open.fetch_add(1) >= state.limits.connections) {
        state.open.fetch_sub(1);
        beast::error_code ignored;
        socket.close(ignored);
      } else {
        std::make_shared<Session>(std::move(socket), state)->read();
      }
    }
    accept_next(state);
  });
}

// One serving thread; a failure to get memory ends the server with its message.
void serve_thread(net::io_context& io) {
  try {
    io.run();
  } catch (const std::exception& e) {
    std::string text = std::string("qz-serve: ") + e.what() + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::_Exit(2);
  }
}

}  // namespace

HttpServer::HttpServer(HttpHandler handler, const HttpLimits& limits)
    : state_(std::make_unique<State>(std::move(handler), limits)) {}

HttpServer::~HttpServer() { stop(); }

bool HttpServer::listen(const std::string& address, uint16_t port, std::string* why) {
  beast::error_code ec;
  net::ip::address addr = net::ip::make_address(address, ec);
  if (ec) {
    *why = "'" + address + "' is not a numeric address";
    return false;
  }
  tcp::endpoint at(addr, port);
  tcp::acceptor& a = *state_->acceptor;
  if (!a.open(at.protocol(), ec) && !a.set_option(net::socket_base::reuse_address(true), ec) && !a.bind(at, ec) &&
      !a.listen(net::socket_base::max_listen_connections, ec)) {
    return true;
  }
  *why = "cannot listen on " + address + " port " + std::to_string(port) + ": " + ec.message();
  return false;
}

uint16_t HttpServer::port() const { return state_->acceptor->local_endpoint().port(); }

bool HttpServer::loopback() const { return state_->acceptor->local_endpoint().address().is_loopback(); }

void HttpServer::run() {
  state_->signals->async_wait([this](beast::error_code, int) { stop(); });
  accept_next(*state_);
  std::vector<std::thread> threads;
  for (std::size_t i = 1; i < state_->loops.size(); ++i) {
    threads.emplace_back([this, i] { serve_thread(*state_->loops[i]); });
  }
  serve_thread(*state_->loops[0]);
  for (std::thread& t : threads) t.join();
}

void HttpServer::stop() {
  for (auto& loop : state_->loops) loop->stop();
}

}  // namespace qz
