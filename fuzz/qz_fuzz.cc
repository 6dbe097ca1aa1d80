// libFuzzer target: one whole qz run on the fuzz input (see fuzz_run.h for
// how the input chooses the switches). A run must end with status 0 or 1
// and say nothing on standard error; a usage error or a fatal error is a
// normal outcome. Sanitizer reports, leaks and hangs are found by libFuzzer.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz_run.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  qz_fuzz::Outcome outcome = qz_fuzz::run_input(data, size);
  if (outcome.status != 0 && outcome.status != 1) std::abort();
  if (!outcome.err.empty()) std::abort();
  return 0;
}
