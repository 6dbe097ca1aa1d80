// The tags companion: the definitions of qz's files in a tags file for
// editors (ctags' format, or Emacs' with -e).
//
// qz runs once for the list of files it reads (includes among them); then
// helpers read and classify the files again (tags_reads) while the
// caller's thread takes their tags in order: Emacs' sections go straight
// to the file, ctags' lines to the sort in bounded memory (tags_sort). The
// file goes through OutputFile, so only a tags file is replaced. Easy to
// break: the ctags file must be sorted bytewise with repeats dropped, or
// an editor's binary search misses tags.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "base/byte_io.h"
#include "base/file_system.h"

namespace qz {

/// Runs qz-tags with args (args[0] is the program name) over the files of
/// fs. The tags file is written to a new name and renamed (standard output
/// with --output=-, through out); messages go to err. Returns 0 when some
/// definition was written, 1 when none was, 2 on an error.
int qz_tags(const std::vector<std::string>& args, FileSystem& fs, ByteSink& out, ByteSink& err);

/// qz_tags with the bytes of tag lines the sort holds in memory before it
/// spills them to its scratch file (tests make it small).
int qz_tags(const std::vector<std::string>& args, FileSystem& fs, ByteSink& out, ByteSink& err,
            std::size_t sort_budget);

}  // namespace qz
