// The name of an #include line, read and listed straight from the stream.
#pragma once

#include <string>

#include "scan/scanner.h"

namespace qz {

/// How the rest of an #include line was read.
struct IncludeLine {
  std::string name;         ///< the file name, with the include path in front of a <...> name
  bool is_system = false;   ///< the name stood in angle brackets
  int fileid_error = 0;     ///< 1, 2 or 3 for the three malformed forms; 0 when the name is whole
  char shown = '\0';        ///< the character the fileid message shows
  bool needs_line_end = false;  ///< the data ended on the line, so its line end is still due
};

/// Reads the rest of an #include line: blanks, tabs and line ends, then the
/// name in angle brackets or double quotes, then the rest of the line. Every
/// character read reaches the stream's consumer. A read failure shows as
/// src.read_failed, which the caller checks first.
IncludeLine read_include_name(SourceReader& src, const std::string& include_path);

}  // namespace qz
