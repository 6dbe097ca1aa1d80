// qz-tags: the definitions of qz's files in a tags file for editors.
#include <string>
#include <vector>

#include "tags/tags.h"
#include "companion/tool_io.h"

int main(int argc, char** argv) {
  // A closed pipe is a failed write; the run then ends as SIGPIPE ends it.
  return qz::companion_main("qz-tags", argc, argv, qz::ClosedPipe::kEndQuietly,
                            [](const std::vector<std::string>& args, qz::FileSystem& fs, qz::ByteSink& out,
                               qz::ByteSink& err) { return qz::qz_tags(args, fs, out, err); });
}
