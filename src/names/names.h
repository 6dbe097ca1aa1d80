// The Names-file companion: the C sources of whole folders, less the files
// whose #include lines would end a run of qz.
//
// The caller's thread walks the folders and sorts what it found; the files
// are then checked on a pool of helpers (each file's #include lines read
// on its own), and the caller writes the list. Easy to break: a Names file is
// read by qz as text, so a path holding a line end, a CR, a Ctrl-Z or a
// backslash cannot stand in it and is named on standard error instead.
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
