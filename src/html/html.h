// The web companion: a static site of a run's listing and cross-reference.
// qz_html reads the command line, checks what stands at the site's name,
// runs qz with the site's sinks and, after the run, has the cross-reference
// and the front page made; it runs on the caller's thread, the listing's
// layout on a thread of its own (ListingFeed). Easy to break: the site's
// folder must be checked before anything is made beside it, and nothing
// may be written over the old site until the new one is whole.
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
