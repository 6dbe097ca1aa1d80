// The web companion: a static site of a run's listing and cross-reference.
#pragma once

#include <string>
#include <vector>

#include "base/byte_io.h"
#include "base/file_system.h"

namespace qz {

/// Runs qz-html with args (args[0] is the program name) over the files of
/// fs, writing the site into the folder named by -d; messages go to err
/// and --help and --version to out. Returns qz's status (0; 1 after a
/// fatal error of the run, when no site is written; 2 when a named file
/// could not be opened), or 2 on a bad command line or a failed write.
int qz_html(const std::vector<std::string>& args, FileSystem& fs, ByteSink& out, ByteSink& err);

}  // namespace qz
