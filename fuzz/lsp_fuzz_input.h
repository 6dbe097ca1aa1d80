// One input of the language server's fuzz target, shared with the test
// that replays the saved inputs: the bytes as a client's stream, served by
// a sandboxed server (open documents only, no file touched), every answer
// read back. The one thread that calls it owns everything it makes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <rapidjson/document.h>

#include "lsp/framing.h"
#include "lsp/server.h"
#include "support/memory_io.h"

namespace qz {

/// Serves input; true when every answer is a framed JSON object and the
/// output ends between messages.
inline bool lsp_answers_well_framed(std::string_view input) {
  std::string out, err;
  MemorySource in{std::string(input)};
  StringSink out_sink(&out), err_sink(&err);
  ServerOptions options;
  options.max_message = 4096;
  options.sandbox = true;
  serve_lsp(in, out_sink, err_sink, options);
  MemorySource back(out);
  MessageReader reader(back, std::size_t{1} << 30);
  std::string body;
  Framed f;
  while ((f = reader.next(body)) == Framed::kMessage) {
    rapidjson::Document d;
    d.Parse(body.data(), body.size());
    if (d.HasParseError() || !d.IsObject()) return false;
  }
  return f == Framed::kEnd;
}

}  // namespace qz
