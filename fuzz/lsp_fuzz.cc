// libFuzzer target: qz-lsp's message reader and dispatch on any bytes. The
// input is standard input as a client would send it: framed messages
// (broken, cut, oversized or not JSON at all), each dispatched by the
// server, which answers from the open documents alone and touches no file.
// Every answer must be framed JSON, whatever came in. Seeds: fuzz/lsp_corpus.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "lsp_fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (!qz::lsp_answers_well_framed(std::string_view(reinterpret_cast<const char*>(data), size))) std::abort();
  return 0;
}
