// Files a companion writes whole: made under a new name beside the target
// and renamed over it only once complete, and scratch files that vanish
// when closed.
#pragma once

#include <cstdio>
#include <string>

namespace qz {

/// A file written under a temporary name in the target's folder; commit()
/// renames it to the target, anything else removes it (an interrupt or a
/// termination signal too), so the target is either its old self or the
/// whole new file.
class ReplacementFile {
 public:
  /// Nothing open yet.
  ReplacementFile() = default;
  /// Removes the temporary file unless it was committed.
  ~ReplacementFile();
  /// Not copyable: one owner removes or renames the file.
  ReplacementFile(const ReplacementFile&) = delete;
  /// Not assignable, for the same reason.
  ReplacementFile& operator=(const ReplacementFile&) = delete;
  /// Creates the temporary file for target; false (errno kept) on failure.
  bool open(const std::string& target);
  /// The open file, written with the C library; nullptr before open().
  std::FILE* file() const { return file_; }
  /// Flushes, syncs and closes the file, then renames it to the target;
  /// false (errno kept) when any step failed, and the file is removed.
  bool commit();
  /// Closes and removes the temporary file.
  void discard();

 private:
  /// The temporary file, open for writing.
  std::FILE* file_ = nullptr;
  /// Its name, beside the target.
  std::string temp_name_;
  /// The name it takes on commit.
  std::string target_;
};

/// An anonymous scratch file in $TMPDIR (else /tmp), open for reading and
/// writing, gone from the folder already; nullptr (errno kept) on failure.
std::FILE* open_scratch_file();

/// True when f is a terminal.
bool is_terminal(std::FILE* f);

/// The text of errno's reason, as strerror gives it.
std::string error_text(int error);

}  // namespace qz
