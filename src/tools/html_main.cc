// qz-html: the listing and cross-reference of a run as a static web site.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "base/byte_io.h"
#include "base/exit.h"
#include "base/file_system.h"
#include "tools/html.h"

int main(int argc, char** argv) {
  // A closed pipe is a failed write, reported with status 2.
  qz::ignore_broken_pipe();
  std::vector<std::string> args(argv, argv + argc);
  qz::RealFileSystem fs;
  qz::FileSink out(stdout, false);
  qz::FileSink err(stderr, false);
  try {
    return qz::qz_html(args, fs, out, err);
  } catch (const std::exception& e) {
    // Memory or a thread that cannot be had: said, never a crash.
    std::fprintf(stderr, "qz-html: %s\n", e.what());
    return 2;
  }
}
