// Source files and #include: each file read to its end, included files
// listed and cross-referenced in place.
#pragma once

#include <cstdint>
#include <string>

#include "scan/scanner.h"

namespace qz {

struct Run;

/// Lists and scans the file `name`; returns saved_file_line unchanged. A file
/// that cannot be opened, or would nest too deep, is reported and skipped.
int32_t process_file(Run& run, const std::string& name, int32_t saved_file_line);

/// Reads and lists the rest of an #include line: the name, in angle brackets
/// (is_system, with the include path in front) or double quotes.
void read_include_name(Run& run, SourceReader& src, std::string& name, bool& is_system);

}  // namespace qz
