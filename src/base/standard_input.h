// The platform calls a long-running server needs beyond the files: its
// standard input read as it arrives, and its working folder changed. The
// reader thread of a server alone reads standard input; the folder is
// changed before any other thread starts.
#pragma once

#include <memory>
#include <string>

#include "base/byte_io.h"

namespace qz {

/// Reads descriptor 0 as bytes arrive (no C library buffer, so a message is
/// handed on as soon as its last byte is read); a read cut by a signal is
/// tried again.
class StandardInput final : public ByteSource {
 public:
  /// Reads what is there, up to n bytes: the count, 0 at the end, -1 on failure.
  long read_block(char* buf, std::size_t n) override;
};

/// Makes folder the working folder; false with the system's reason in *why.
bool change_folder(const std::string& folder, std::string* why);

/// The absolute path of name with every link resolved; empty when it
/// leads to no file.
std::string resolved_path(const std::string& name);

}  // namespace qz
