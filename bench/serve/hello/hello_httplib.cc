// A tiny hello handler on cpp-httplib, for choosing the server's library.
#include <httplib.h>
int main() {
  httplib::Server s;
  s.Get("/", [](const httplib::Request&, httplib::Response& r) { r.set_content("hello\n", "text/plain"); });
  s.listen("127.0.0.1", 18081);
}
