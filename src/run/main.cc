// qz: a cross-reference lister for C source code.
#include <cstdio>
#include <string>
#include <vector>

#include "base/byte_io.h"
#include "base/exit.h"
#include "base/file_system.h"
#include "run/run.h"

int main(int argc, char** argv) {
  // A closed pipe is a failed write, so that the list file is kept before
  // the run ends as SIGPIPE would have ended it.
  qz::ignore_broken_pipe();
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  std::vector<std::string> args(argv, argv + argc);
  qz::RealFileSystem fs;
  qz::FileSink out(stdout, false);
  qz::FileSink err(stderr, false);
  int status = qz::run_qz(args, fs, out, err);
  if (status == qz::kBrokenPipeStatus) qz::end_by_broken_pipe();
  return status;
}
