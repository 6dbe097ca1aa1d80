// qz-html: the listing and cross-reference of a run as a static web site.
#include <string>
#include <vector>

#include "html/html.h"
#include "companion/tool_io.h"

int main(int argc, char** argv) {
  // A closed pipe is a failed write, reported with status 2.
  return qz::companion_main("qz-html", argc, argv, qz::ClosedPipe::kStatus,
                            [](const std::vector<std::string>& args, qz::FileSystem& fs, qz::ByteSink& out,
                               qz::ByteSink& err) { return qz::qz_html(args, fs, out, err); });
}
