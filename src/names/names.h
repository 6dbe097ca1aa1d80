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

namespace qz {

/// Why a file cannot stand in a Names file, if it cannot.
struct NameProblem {
  int fileid_error = 0;      ///< 1, 2 or 3: the include-name error qz would stop with
  char shown = '\0';         ///< the character that qz's message would show
  LineNumber line = 0;       ///< file line of the #include directive
  bool read_failed = false;  ///< reading the file failed, which also stops qz
  bool bad_name = false;     ///< the path cannot be written as a Names-file line
  std::string unreadable;    ///< why the file cannot be opened, when it cannot
  /// True when the file must be left out.
  bool any() const { return fileid_error != 0 || read_failed || bad_name || !unreadable.empty(); }
};

/// Scans the file `name` with qz's scanner and returns the first #include
/// whose name qz would stop at, or why the file cannot be opened (qz would
/// pass over it, but end its run with status 2).
NameProblem check_includes(FileSystem& fs, const std::string& name);

/// The message on a left-out file: "PATH:LINE: left out: ...".
std::string left_out_message(const std::string& path, const NameProblem& problem);

/// Runs qz-names with args (args[0] is the program name): the Names file to
/// out, messages to err. Returns 0, 2 on an error (the rest still listed),
/// or kBrokenPipeStatus when out was a closed pipe.
int qz_names(const std::vector<std::string>& args, ByteSink& out, ByteSink& err);

}  // namespace qz
