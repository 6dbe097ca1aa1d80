// The Names-file companion: the C sources of whole folders, less the files
// whose #include lines would end a run of qz.
#pragma once

#include <string>
#include <vector>

#include "base/byte_io.h"
#include "base/file_system.h"
#include "base/line_number.h"
#include "companion/source_list.h"

namespace qz {

/// Runs qz-names with args (args[0] is the program name): the Names file to
/// out, messages to err. Returns 0, 2 on an error (the rest still listed),
/// or kBrokenPipeStatus when out was a closed pipe.
int qz_names(const std::vector<std::string>& args, ByteSink& out, ByteSink& err);

}  // namespace qz
