// qz-where: where the references of qz's report stand in the sources.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "base/byte_io.h"
#include "base/exit.h"
#include "base/file_system.h"
#include "tools/where.h"

int main(int argc, char** argv) {
  // A closed pipe is a failed write, after which the program ends as
  // SIGPIPE would have ended it, quietly.
  qz::ignore_broken_pipe();
  std::vector<std::string> args(argv, argv + argc);
  qz::RealFileSystem fs;
  qz::FileSink out(stdout, false);
  qz::FileSink err(stderr, false);
  try {
    int status = qz::qz_where(args, fs, out, err);
    if (status == qz::kBrokenPipeStatus) qz::end_by_broken_pipe();
    return status;
  } catch (const std::exception& e) {
    // Memory or a thread that cannot be had: said, never a crash.
    std::fprintf(stderr, "qz-where: %s\n", e.what());
    return 2;
  }
}
