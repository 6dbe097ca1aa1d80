// One run of qz: the run's phases in their fixed order, on the state of
// run/run_state.h.
#pragma once

#include <string>
#include <vector>

#include "base/byte_io.h"
#include "base/file_system.h"
#include "run/run_state.h"

namespace qz {

/// Runs qz on args (args[0] is the program name) and returns the exit status:
/// 0, 2 when a file named on the command line or in the Names file could not
/// be opened, 1 after a fatal error, kBrokenPipeStatus when standard output
/// was a closed pipe. Errors of writing standard output are told on err.
int run_qz(const std::vector<std::string>& args, FileSystem& fs, ByteSink& console_sink,
           ByteSink& err, const Threading& threading = {});

/// The same on a run object made by the caller, which may set its hooks first
/// and read its symbol table and line map afterwards.
int run_qz(Run& run, const std::vector<std::string>& args, ByteSink& err);

}  // namespace qz
