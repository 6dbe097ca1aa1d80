// qz-lsp: a language server for C from the kept index.
#include <string>
#include <vector>

#include "base/huge_memory.h"
#include "base/standard_input.h"
#include "companion/tool_io.h"
#include "lsp/server.h"

int main(int argc, char** argv) {
  // The lookups' helper threads make and free each answer's buffers; one
  // arena for all keeps the server's resident memory to one answer's worth.
  qz::share_one_heap_arena();
  // A client that goes away is a failed write; the server then ends.
  return qz::companion_main("qz-lsp", argc, argv, qz::ClosedPipe::kStatus,
                            [](const std::vector<std::string>& args, qz::FileSystem&, qz::ByteSink& out,
                               qz::ByteSink& err) {
                              qz::StandardInput in;
                              return qz::qz_lsp(args, in, out, err);
                            });
}
