// qz: a cross-reference lister for C source code.
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "base/byte_io.h"
#include "base/file_system.h"
#include "run/run.h"

int main(int argc, char** argv) {
  // A closed pipe is a failed write, reported and ended with status 1.
  std::signal(SIGPIPE, SIG_IGN);
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  std::vector<std::string> args(argv, argv + argc);
  qz::RealFileSystem fs;
  qz::FileSink out(stdout, false);
  qz::FileSink err(stderr, false);
  return qz::run_qz(args, fs, out, err);
}
