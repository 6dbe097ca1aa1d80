// qz-where: where the references of qz's report stand in the sources.
#include <string>
#include <vector>

#include "where/where.h"
#include "companion/tool_io.h"

int main(int argc, char** argv) {
  // A closed pipe is a failed write, after which the program ends as
  // SIGPIPE would have ended it, quietly.
  return qz::companion_main("qz-where", argc, argv, qz::ClosedPipe::kEndQuietly,
                            [](const std::vector<std::string>& args, qz::FileSystem& fs, qz::ByteSink& out,
                               qz::ByteSink& err) { return qz::qz_where(args, fs, out, err); });
}
