// qz-tags: the definitions of qz's files in a tags file for editors.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "base/byte_io.h"
#include "base/exit.h"
#include "base/file_system.h"
#include "tools/tags.h"

int main(int argc, char** argv) {
  // A closed pipe is a failed write; the run then ends as SIGPIPE ends it.
  qz::ignore_broken_pipe();
  std::vector<std::string> args(argv, argv + argc);
  qz::RealFileSystem fs;
  qz::FileSink out(stdout, false);
  qz::FileSink err(stderr, false);
  int status = 2;
  try {
    status = qz::qz_tags(args, fs, out, err);
  } catch (const std::exception& e) {
    // Memory or a thread that cannot be had: said, never a crash.
    std::fprintf(stderr, "qz-tags: %s\n", e.what());
    return 2;
  }
  if (status == qz::kBrokenPipeStatus) qz::end_by_broken_pipe();
  return status;
}
