// qz-lsp: a language server over standard input and output, answering
// from the kept index. The reader thread reads and frames messages and
// notes cancels as they come; the answering thread (the caller of
// serve_lsp) does everything else, and the updater thread makes and
// updates the index, each handing its results through one EventQueue.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "base/byte_io.h"

namespace qz {

/// How the server is run.
struct ServerOptions {
  std::size_t max_message = std::size_t{64} << 20;  ///< bytes a message body may have
  /// Answers from the open documents alone: no folder entered, no file or
  /// index read, no update (the fuzz target's server).
  bool sandbox = false;
};

/// Serves the protocol: messages from in, answers to out, the server's own
/// troubles to err. Returns the status to end with: 0 after shutdown and
/// exit, 1 when the input ended or exit came without shutdown.
int serve_lsp(ByteSource& in, ByteSink& out, ByteSink& err, const ServerOptions& options);

/// Runs qz-lsp with args (args[0] is the program name) on standard input
/// and out; help, version and messages as every companion gives them.
int qz_lsp(const std::vector<std::string>& args, ByteSource& in, ByteSink& out, ByteSink& err);

}  // namespace qz
