// The C sources of whole folders as a Names file lists them (qz-names, and
// the language server making an index where there is none): every file
// whose #include lines would end a run of qz left out, and told. Called on
// one thread at a time; it reads the files side by side on a pool of its own.
#pragma once

#include <string>
#include <string_view>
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

/// Appends to files the sources of folders and every folder below them:
/// the regular files whose names match one of patterns (none: *.c and
/// *.h), symbolic links below a folder not followed, each as FOLDER/PATH
/// (PATH alone for "."), sorted bytewise, each once, less the files left
/// out, each told on err as "program: ...". False when a folder, an entry
/// or a file could not be read (each told; the rest listed).
bool list_sources(std::string_view program, const std::vector<std::string>& folders,
                  const std::vector<std::string>& patterns, std::vector<std::string>& files, ByteSink& err);

}  // namespace qz
