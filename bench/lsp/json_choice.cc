// Parse and serialise times of the JSON libraries the language server could
// use, on the two messages that weigh most: a references answer of 2,000
// locations and a didChange carrying a 200 KB file.
// Build: g++ -O2 -std=c++20 json_choice.cc -lsimdjson -o json_choice
#include <chrono>
#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <simdjson.h>

namespace {

std::string references_message() {
  std::string s = R"({"jsonrpc":"2.0","id":7,"result":[)";
  for (int i = 0; i < 2000; ++i) {
    if (i) s += ',';
    s += R"({"uri":"file:///work/bench-work/linux-source-6.1/drivers/net/ethernet/intel/e1000e/netdev)" +
         std::to_string(i % 97) + R"(.c","range":{"start":{"line":)" + std::to_string(i * 13) +
         R"(,"character":)" + std::to_string(i % 60) + R"(},"end":{"line":)" + std::to_string(i * 13) +
         R"(,"character":)" + std::to_string(i % 60 + 12) + "}}}";
  }
  return s + "]}";
}

// The source is raw C text until dump() escapes it, so the message outgrows 200 KB: each 42-byte
// line holds a tab, two quotes, two backslashes and a newline, and takes 48 bytes.
std::string did_change_message() {
  std::string text;
  while (text.size() < 200 * 1024) text += "static int f(void)\t{ return \"a\\\\b\" + 1; }\n";
  nlohmann::json j = {{"jsonrpc", "2.0"},
                      {"method", "textDocument/didChange"},
                      {"params",
                       {{"textDocument", {{"uri", "file:///tmp/a.c"}, {"version", 3}}},
                        {"contentChanges", nlohmann::json::array({{{"text", text}}})}}}};
  return j.dump();
}

// Keeps the fastest of 30 runs, the one least disturbed by cold caches and other processes. f's
// result is dropped, so f must leave a trace of its work elsewhere.
template <typename F>
double best_ms(F f) {
  double best = 1e9;
  for (int r = 0; r < 30; ++r) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    if (ms < best) best = ms;
  }
  return best;
}

void measure(const char* what, const std::string& msg) {
  // Collects every output's size and is printed in part, so that the optimiser cannot drop the
  // work being timed.
  std::size_t sink = 0;
  double n = best_ms([&] { sink += nlohmann::json::parse(msg).dump().size(); });
  double r = best_ms([&] {
    rapidjson::Document d;
    d.Parse(msg.data(), msg.size());
    rapidjson::StringBuffer b;
    rapidjson::Writer<rapidjson::StringBuffer> w(b);
    d.Accept(w);
    sink += b.GetSize();
  });
  // Outlives the runs, so its buffers are reused after the first, whereas the other two libraries
  // build a new document each time.
  simdjson::dom::parser parser;
  double s = best_ms([&] {
    simdjson::dom::element e = parser.parse(msg);
    sink += simdjson::minify(e).size();
  });
  std::printf("%-22s %8zu bytes  nlohmann %7.3f ms  rapidjson %7.3f ms  simdjson %7.3f ms  (%zu)\n", what,
              msg.size(), n, r, s, sink % 10);
}

}  // namespace

int main() {
  measure("references 2000 locs", references_message());
  measure("didChange 200 KB", did_change_message());
}
