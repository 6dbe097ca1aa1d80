// Files read through a memory mapping, what a name's status tells of a file,
// folders and the writer's lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/byte_io.h"

namespace qz {

/// What stat tells of a file: which file it is, its size and its time of
/// last change.
struct FileStatus {
  FileIdentity identity;   ///< device, inode, regular or not
  uint64_t size = 0;       ///< bytes
  int64_t mtime_ns = 0;    ///< modification time, nanoseconds since the epoch
  int64_t ctime_ns = 0;    ///< status change time (which no one can set back), nanoseconds since the epoch
  /// True when every field is equal.
  bool operator==(const FileStatus& o) const {
    return identity == o.identity && identity.regular == o.identity.regular && size == o.size &&
           mtime_ns == o.mtime_ns;
  }
};

/// The status of the file the name leads to (links followed); none when no
/// file has that name.
std::optional<FileStatus> file_status(const std::string& name);

/// The current time, nanoseconds since the epoch, as the file system stamps
/// a file changed now.
int64_t now_ns();

/// A whole file mapped for reading; empty for an empty file.
class MappedFile {
 public:
  /// Nothing mapped.
  MappedFile() = default;
  /// Unmaps.
  ~MappedFile();
  /// Movable: the mapping goes with the object.
  MappedFile(MappedFile&& o) noexcept;
  /// Movable, for the same reason.
  MappedFile& operator=(MappedFile&& o) noexcept;
  /// Not copyable: the mapping is unmapped once.
  MappedFile(const MappedFile&) = delete;
  /// Not assignable by copy, for the same reason.
  MappedFile& operator=(const MappedFile&) = delete;

  /// Maps the file `name`; false with the reason in *why (the system's
  /// message) when it cannot be opened, is not a regular file or cannot be
  /// mapped.
  bool open(const std::string& name, std::string* why);
  /// The file's bytes.
  std::string_view bytes() const { return {data_, size_}; }
  /// Reads n bytes at offset at into out without touching the mapping (a
  /// few bytes read here leave nothing resident); false when the file
  /// does not hold them.
  bool read_at(uint64_t at, std::size_t n, char* out) const;
  /// Lets go of the pages read so far: they leave this process's resident
  /// memory (the system keeps them cached) and are read again when touched.
  /// The system may map a file's cache in pieces of up to 2 MiB, so a reader
  /// of a few bytes here and there lets go as it goes.
  void drop_resident() const;
  /// The status of the file mapped, taken from the open descriptor.
  const FileStatus& status() const { return status_; }

 private:
  /// Unmaps what is mapped.
  void reset() noexcept;
  /// The mapping; nullptr when nothing (or an empty file) is mapped.
  const char* data_ = nullptr;
  /// Bytes mapped.
  std::size_t size_ = 0;
  /// The open file, for read_at; -1 when none.
  int fd_ = -1;
  /// The file as it was when opened.
  FileStatus status_;
};

/// Reads n bytes at offset at of the open file fd into out, from any
/// thread, its position left alone; false on a failure (errno kept; 0 when
/// the file ends first).
bool read_fd_at(int fd, uint64_t at, std::size_t n, char* out);

/// A file opened for reads at given offsets, never mapped: the many small
/// files a lookup reads a few lines of, where mapping each would make the
/// threads that read them side by side wait on the system's map lock.
class ReadAtFile {
 public:
  /// Nothing open.
  ReadAtFile() = default;
  /// Closes.
  ~ReadAtFile();
  /// Not copyable: closed once.
  ReadAtFile(const ReadAtFile&) = delete;
  /// Not assignable, for the same reason.
  ReadAtFile& operator=(const ReadAtFile&) = delete;
  /// Opens the file `name` and takes its status from the open descriptor;
  /// false when it cannot be opened.
  bool open(const std::string& name);
  /// Reads n bytes at offset at into out; false when the file does not
  /// hold them all now.
  bool read_at(uint64_t at, std::size_t n, char* out) const;
  /// The status of the file opened.
  const FileStatus& status() const { return status_; }

 private:
  /// The open file; -1 when none.
  int fd_ = -1;
  /// The file as it was when opened.
  FileStatus status_;
};

/// Makes the folder `name` unless it exists as a folder; false with the reason.
bool make_folder(const std::string& name, std::string* why);

/// Removes the file `name`; true when it is gone (or never was).
bool remove_file(const std::string& name);

/// Removes the folder `name` when it is empty; true when it is gone.
bool remove_empty_folder(const std::string& name);

/// The names of the entries of the folder (not "." nor ".."); empty when it
/// cannot be read.
std::vector<std::string> folder_entries(const std::string& folder);

/// The current working folder; empty when it cannot be had.
std::string working_folder();

/// The absolute name of the file the name leads to, every symbolic link,
/// "." and ".." resolved; empty when it cannot be had (no such file).
std::string real_path(const std::string& name);

/// An exclusive lock on a file (made when missing), held until the object
/// goes: one writer of an index at a time.
class FileLock {
 public:
  /// Nothing locked.
  FileLock() = default;
  /// Unlocks.
  ~FileLock();
  /// Not copyable: unlocked once.
  FileLock(const FileLock&) = delete;
  /// Not assignable, for the same reason.
  FileLock& operator=(const FileLock&) = delete;
  /// Takes the lock without waiting; false with the reason (held by
  /// another process: "busy").
  bool lock(const std::string& name, std::string* why);

 private:
  /// The locked descriptor; -1 when none.
  int fd_ = -1;
};

/// True when standard error is a terminal (a progress line is worth it).
bool standard_error_is_terminal();

}  // namespace qz
