// qz-index: keeps the cross-reference of a run of qz in an index that
// qz-where answers from, and brings it up to date.
#include <string>
#include <vector>

#include "index/index_build.h"
#include "companion/tool_io.h"

int main(int argc, char** argv) {
  // A closed pipe is a failed write, reported with status 2.
  return qz::companion_main("qz-index", argc, argv, qz::ClosedPipe::kStatus,
                            [](const std::vector<std::string>& args, qz::FileSystem&, qz::ByteSink& out,
                               qz::ByteSink& err) { return qz::qz_index(args, out, err); });
}
