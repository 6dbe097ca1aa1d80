// A tiny hello handler on Boost.Beast (asynchronous, 4 threads), for
// choosing the server's library.
#include <utility>
#include <boost/asio.hpp>
#include <boost/beast.hpp>
#include <memory>
#include <thread>
#include <vector>
namespace net = boost::asio;
namespace http = boost::beast::http;
using tcp = net::ip::tcp;
// Each operation starts from the handler of the one before, so a session has one pending at a time
// and uses no strand, though four threads run the context.
struct Session : std::enable_shared_from_this<Session> {
  boost::beast::tcp_stream s;
  boost::beast::flat_buffer buf;
  http::request<http::string_body> req;
  http::response<http::string_body> res;
  explicit Session(tcp::socket&& sock) : s(std::move(sock)) {}
  void read() {
    // Starts from an empty message, as a read adds fields to what is there. buf is kept: it may
    // already hold the next request's bytes.
    req = {};
    // self keeps the session alive while the read is pending; on an error nothing new starts, and
    // the last reference closes the socket.
    http::async_read(s, buf, req, [self = shared_from_this()](auto ec, std::size_t) {
      if (ec) return;
      self->res = {http::status::ok, self->req.version()};
      self->res.set(http::field::content_type, "text/plain");
      self->res.body() = "hello\n";
      self->res.keep_alive(self->req.keep_alive());
      self->res.prepare_payload();
      http::async_write(self->s, self->res, [self](auto e, std::size_t) {
        if (!e) self->read();
      });
    });
  }
};
void accept(tcp::acceptor& a) {
  a.async_accept([&a](auto ec, tcp::socket sock) {
    if (!ec) std::make_shared<Session>(std::move(sock))->read();
    accept(a);
  });
}
int main() {
  net::io_context io(4);
  tcp::acceptor a(io, {net::ip::make_address("127.0.0.1"), 18083});
  // Must come before run(), which returns at once when no work is pending.
  accept(a);
  std::vector<std::thread> t;
  for (int i = 0; i < 3; ++i) t.emplace_back([&] { io.run(); });
  io.run();
}
