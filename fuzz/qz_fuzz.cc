// libFuzzer target: one whole qz run on the fuzz input (see fuzz_run.h for
// how the input chooses the switches and which rules a run is held to). A
// usage error or a fatal error is a normal outcome. Sanitizer reports, leaks
// and hangs are found by libFuzzer.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz_run.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  qz_fuzz::Outcome outcome = qz_fuzz::run_input(data, size);
  if (!outcome.problem.empty()) {
    std::fprintf(stderr, "qz_fuzz: %s\n", outcome.problem.c_str());
    std::abort();
  }
  return 0;
}
