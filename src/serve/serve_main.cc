// qz-serve: the kept index and its sources as a live web site.
#include <string>
#include <vector>

#include "companion/tool_io.h"
#include "serve/serve.h"

int main(int argc, char** argv) {
  return qz::companion_main("qz-serve", argc, argv, qz::ClosedPipe::kStatus,
                            [](const std::vector<std::string>& args, qz::FileSystem&, qz::ByteSink& out,
                               qz::ByteSink& err) { return qz::qz_serve(args, out, err); });
}
