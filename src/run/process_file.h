// Source files and #include: each file read to its end, included files
// listed and cross-referenced in place.
#pragma once

#include <cstdint>
#include <string>

namespace qz {

struct Run;

/// Lists and scans the file `name`; returns saved_file_line unchanged. A file
/// that cannot be opened, or would nest too deep, is reported and skipped.
int32_t process_file(Run& run, const std::string& name, int32_t saved_file_line);

}  // namespace qz
