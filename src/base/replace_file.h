// A file written under a new name beside its target and renamed over it
// once whole, so no reader ever sees it half-written.
#pragma once

#include <cstddef>
#include <string>

namespace qz {

/// Writes a new file beside `target` and renames it over the target when
/// committed; a file never committed is removed.
class ReplacingFile {
 public:
  /// Creates the new file (TARGET.NNNN.tmp in the target's folder, made with
  /// the permissions a new file gets); check ok().
  explicit ReplacingFile(std::string target);
  /// Removes the new file unless it was committed.
  ~ReplacingFile();
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  /// True while nothing has failed.
  bool ok() const { return fd_ >= 0 && error_.empty(); }
  /// Why the last step failed ("cannot create ...: reason").
  const std::string& error() const { return error_; }
  /// Appends n bytes; false on a failure (see error()).
  bool write(const char* data, std::size_t n);
  /// Flushes the file to disk, closes it and renames it over the target;
  /// false on a failure, the target then left as it was.
  bool commit();

 private:
  /// Sets error_ to what, the path and the system's reason; returns false.
  bool fail(const std::string& what, const std::string& path, int err);

  std::string target_;  ///< the name the file gets at the end
  std::string temp_;    ///< the name it is written under
  int fd_ = -1;         ///< the open new file, -1 once closed
  bool committed_ = false;  ///< renamed over the target
  std::string error_;   ///< empty while all is well
};

/// True when standard error is a terminal (for a progress line).
bool stderr_is_terminal();

}  // namespace qz
