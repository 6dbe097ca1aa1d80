// qz-serve: its command line and its run. The main thread reads the
// arguments, opens the index and then serves on the HTTP server's threads
// until SIGINT or SIGTERM.
#pragma once

#include <string>
#include <vector>

#include "base/byte_io.h"

namespace qz {

/// Runs qz-serve with argv args; its address and messages to out and err.
/// Returns 0 when it stopped on a signal, 2 on an error.
int qz_serve(const std::vector<std::string>& args, ByteSink& out, ByteSink& err);

}  // namespace qz
