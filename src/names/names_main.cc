// qz-names: the Names file of whole folders that a run of qz gets through.
#include <string>
#include <vector>

#include "names/names.h"
#include "companion/tool_io.h"

int main(int argc, char** argv) {
  // A closed pipe is a failed write, after which the program ends as
  // SIGPIPE would have ended it, quietly.
  return qz::companion_main("qz-names", argc, argv, qz::ClosedPipe::kEndQuietly,
                            [](const std::vector<std::string>& args, qz::FileSystem&, qz::ByteSink& out,
                               qz::ByteSink& err) { return qz::qz_names(args, out, err); });
}
