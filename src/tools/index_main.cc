// qz-index: keeps the cross-reference of a run of qz in an index that
// qz-where answers from, and brings it up to date.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "base/byte_io.h"
#include "base/exit.h"
#include "tools/index_build.h"

int main(int argc, char** argv) {
  // A closed pipe is a failed write, reported with status 2.
  qz::ignore_broken_pipe();
  std::vector<std::string> args(argv, argv + argc);
  qz::FileSink out(stdout, false);
  qz::FileSink err(stderr, false);
  try {
    return qz::qz_index(args, out, err);
  } catch (const std::exception& e) {
    // Memory or a thread that cannot be had: said, never a crash.
    std::fprintf(stderr, "qz-index: %s\n", e.what());
    return 2;
  }
}
