// libFuzzer target for the index reader: the input is an index file as it
// may be found damaged on disk. Its first byte chooses what it stands for
// (a manifest or a pack) and whether checksums are compared; with them off,
// every structural check of the reader is reached. Every outcome is a
// reason or an answer; a crash, a leak or a hang is what libFuzzer finds.

#include <cstddef>
#include <cstdint>

#include "index_fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  qz_fuzz::read_index_input(data, size);
  return 0;
}
