// Files written whole: made under a new name beside the target and renamed
// over it only once complete, and scratch files that vanish when closed.
//
// OutputFile adds the rule every companion's output follows: a new name is
// created; an existing regular file is replaced only when its head shows it
// is the program's own kind of output (or it is empty, or the user forced
// it); a device, FIFO or socket is written straight into, never replaced; a
// symlink is followed, so the file it names is replaced and the link stays;
// a folder is refused. Any thread may own an OutputFile; the signal table
// behind ReplacementFile is shared by all of them. Easy to break: deciding
// on one name and renaming over another (the link, not what it names), or
// reading the head of a FIFO (which would swallow a reader's bytes).
#pragma once

#include <cstddef>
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

/// Tells, from up to kOutputHeadBytes first bytes of an existing non-empty
/// regular file, whether it is the program's own kind of output.
using OutputKindTest = bool (*)(std::string_view head);

/// The bytes of an existing file's head that an OutputKindTest is shown.
constexpr std::size_t kOutputHeadBytes = 512;

/// A program's output: a new or replaced regular file written through a
/// ReplacementFile, or a device, FIFO or socket written straight into.
class OutputFile {
 public:
  /// Nothing open yet.
  OutputFile() = default;
  /// Closes a node written into; removes a replacement not committed.
  ~OutputFile();
  /// Not copyable: one owner commits or discards.
  OutputFile(const OutputFile&) = delete;
  /// Not assignable, for the same reason.
  OutputFile& operator=(const OutputFile&) = delete;
  /// Opens name by the rule above: own_kind judges an existing file's head,
  /// force lets any regular file be replaced. False with the reason in why,
  /// for "cannot write NAME: WHY" ("it is a folder", "it is not a PDF (give
  /// --force to replace it)", or the system's message when a call failed);
  /// what names the kind in that message ("a PDF").
  bool open(const std::string& name, OutputKindTest own_kind, std::string_view what, bool force, std::string& why);
  /// The open file, written with the C library; nullptr before open().
  std::FILE* file() const;
  /// Appends bytes; false (errno kept) on a failure.
  bool write(std::string_view bytes);
  /// Makes the output whole: a replacement renamed over its target, a node
  /// flushed and closed. False (errno kept) when any step failed.
  bool commit();
  /// Drops a replacement; closes a node (what reached it stays there).
  void discard();
  /// True when the output is a device, FIFO or socket written into.
  bool writes_through() const { return direct_ != nullptr; }
  /// The regular file that is created or replaced: the name with its
  /// symlinks followed; empty when writing through.
  const std::string& target() const { return target_; }

 private:
  /// Opens the device, FIFO or socket at path for writing into.
  bool open_stream(const std::string& path, std::string& why);
  /// True when the regular file at path has own_kind's head; the reason why
  /// it is not replaced otherwise.
  static bool is_own_kind(const std::string& path, OutputKindTest own_kind, std::string_view what,
                          std::string& why);
  /// The replacement of a regular file.
  ReplacementFile replacement_;
  /// The node written into, when it is one.
  std::FILE* direct_ = nullptr;
  /// What the replacement is renamed to.
  std::string target_;
};

/// The file a name leads to: the name itself, or the end of its chain of
/// symlinks (each relative one read from its link's folder), which need
/// not exist yet. False (errno kept) on a loop or an unreadable link.
bool follow_links(const std::string& name, std::string& resolved);

/// What an output's name leads to, its symlinks followed.
enum class OutputNode {
  kMissing,  ///< nothing yet: a new file is made
  kRegular,  ///< a regular file, replaced whole
  kFolder,   ///< a folder
  kStream,   ///< a character or block device, a FIFO or a socket: written into
  kOther,    ///< anything else the system may hold
};

/// Looks at what name leads to: the end of its links in resolved and its
/// kind in node (with its size in bytes when regular); false (errno kept)
/// when the system cannot tell.
bool look_at_output(const std::string& name, std::string& resolved, OutputNode& node, long long& size);

/// Writes data to target through a ReplacementFile; false with the reason
/// (the system's message) in *why.
bool write_file_atomically(const std::string& target, std::string_view data, std::string* why);

/// An anonymous scratch file in $TMPDIR (else /tmp), open for reading and
/// writing, gone from the folder already; nullptr (errno kept) on failure.
/// The name it had goes to *name when given, for messages.
std::FILE* open_scratch_file(std::string* name = nullptr);

/// Writes the n bytes at data to f at offset at, leaving its position and
/// buffer alone, so several threads may write apart into one scratch file
/// at once; false (errno kept) on a failure.
bool write_file_at(std::FILE* f, unsigned long long at, const char* data, std::size_t n);

/// Reads n bytes at offset at of f into out, from any thread, its position
/// and buffer left alone (flush what was written through the buffer
/// first); false on a failure (errno kept; 0 when the file ends first).
bool read_file_at(std::FILE* f, unsigned long long at, std::size_t n, char* out);

/// True when f is a terminal.
bool is_terminal(std::FILE* f);

/// The text of errno's reason, as strerror gives it.
std::string error_text(int error);

/// Arms the removal of folder, a flat folder of files being written, when
/// SIGINT, SIGTERM or SIGHUP ends the process: its files go, then the
/// folder. Returns the slot to give back, or -1 when none is free or the
/// name is too long (the folder is then left on a signal).
int remove_folder_on_signal(const std::string& folder);

/// Gives back a slot of remove_folder_on_signal (the folder was renamed or
/// removed); -1 is no slot.
void release_folder_slot(int& slot);

/// Flushes to the disk every file written into folder (the whole file
/// system that holds it); false with the reason in *why.
bool sync_files_of(const std::string& folder, std::string* why);

/// Flushes folder's own entries (a rename in it) to the disk; false with
/// the reason in *why.
bool sync_folder(const std::string& folder, std::string* why);

/// This process's id.
long process_id();

/// True when a process with id pid runs (one of another user too).
bool process_running(long pid);

/// Swaps the names of a and b in one step, so that neither name is ever
/// missing; false (errno kept) when the system cannot (then nothing moved).
bool exchange_paths(const std::string& a, const std::string& b);

}  // namespace qz
