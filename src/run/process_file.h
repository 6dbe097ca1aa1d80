// Source files and #include: each file read to its end, included files
// listed and cross-referenced in place.
#pragma once

#include <string>

#include "base/line_number.h"

namespace qz {

struct Run;

/// Lists and scans the file `name`; returns saved_file_line unchanged. A file
/// that cannot be opened, or would nest too deep, is reported and skipped.
LineNumber process_file(Run& run, const std::string& name, LineNumber saved_file_line);

}  // namespace qz
