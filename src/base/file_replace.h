// Files written whole: made under a new name beside the target and renamed
// over it only once complete, and scratch files that vanish when closed.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace qz {

/// A file written under a temporary name in the target's folder; commit()
/// flushes it to the disk, renames it to the target and flushes the folder,
/// anything else removes it (an interrupt or a termination signal too), so
/// the target is either its old self or the whole new file. Several may be
/// open at once, on any threads.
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
  /// Appends bytes to the open file; false (errno kept) on a failure.
  bool write(std::string_view bytes);
  /// Flushes, syncs and closes the file, then renames it to the target and
  /// syncs the folder, so the new name survives a crash; false (errno kept)
  /// when any step failed, and the file is removed.
  bool commit();
  /// Closes and removes the temporary file.
  void discard();
  /// The temporary name (for tests that stop between writing and renaming).
  const std::string& temporary_name() const { return temp_name_; }
  /// Closes the file and leaves it where it is, as a crash before the
  /// rename would (for tests).
  void abandon_for_test();

 private:
  /// Closes the file; false (errno kept) when its last writes failed.
  bool close_file();
  /// The temporary file, open for writing.
  std::FILE* file_ = nullptr;
  /// Its name, beside the target.
  std::string temp_name_;
  /// The name it takes on commit.
  std::string target_;
  /// The slot that names the file to a signal handler; -1 when none.
  int signal_slot_ = -1;
};

/// Writes data to target through a ReplacementFile; false with the reason
/// (the system's message) in *why.
bool write_file_atomically(const std::string& target, std::string_view data, std::string* why);

/// An anonymous scratch file in $TMPDIR (else /tmp), open for reading and
/// writing, gone from the folder already; nullptr (errno kept) on failure.
std::FILE* open_scratch_file();

/// True when f is a terminal.
bool is_terminal(std::FILE* f);

/// The text of errno's reason, as strerror gives it.
std::string error_text(int error);

}  // namespace qz
