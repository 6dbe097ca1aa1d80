// The lookup companion: where the report's references stand in the sources.
#pragma once

#include <string>
#include <vector>

#include "base/byte_io.h"
#include "base/file_system.h"

namespace qz {

/// Runs qz-where with args (args[0] is the program name) over the files of
/// fs: answers go to out, messages to err. Returns 0 when something was
/// found, 1 when nothing was, 2 on an error.
int qz_where(const std::vector<std::string>& args, FileSystem& fs, ByteSink& out, ByteSink& err);

}  // namespace qz
