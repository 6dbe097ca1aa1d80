// Byte sources and sinks read and written in blocks, and their file forms.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>

namespace qz {

/// Which file an open file or a name leads to, whatever name reached it.
struct FileIdentity {
  uint64_t device = 0;   ///< the device that holds the file
  uint64_t inode = 0;    ///< the file's number on its device
  bool regular = false;  ///< a regular file (not a device, pipe or terminal)
  /// True for one and the same file.
  bool operator==(const FileIdentity& o) const { return device == o.device && inode == o.inode; }
};

/// True when a and b are both known and the same regular file.
inline bool same_regular_file(const std::optional<FileIdentity>& a,
                              const std::optional<FileIdentity>& b) {
  return a && b && a->regular && *a == *b;
}

/// A source of bytes read in blocks.
class ByteSource {
 public:
  /// Virtual, so that sources are deleted through the base.
  virtual ~ByteSource() = default;
  /// Reads up to n bytes into buf: the count read, 0 at the end, -1 on failure.
  virtual long read_block(char* buf, std::size_t n) = 0;
  /// The file read, when it is one the file system can tell apart.
  virtual std::optional<FileIdentity> identity() const { return std::nullopt; }
  /// Bytes the source held when opened, 0 when unknown: a size to make
  /// room for, never a limit on what is read.
  virtual uint64_t expected_bytes() const { return 0; }
};

/// A sink of bytes written in blocks.
class ByteSink {
 public:
  /// Virtual, so that sinks are deleted through the base.
  virtual ~ByteSink() = default;
  /// Writes all n bytes; false on failure.
  virtual bool write_block(const char* buf, std::size_t n) = 0;
  /// Finishes the sink (flushes and closes a file); false on failure.
  virtual bool finish() { return true; }
  /// True when writes are slow enough (system calls) to be worth doing on a
  /// thread of their own while the next block is filled.
  virtual bool writes_in_background() const { return false; }
  /// The file written, when it is one the file system can tell apart.
  virtual std::optional<FileIdentity> identity() const { return std::nullopt; }
  /// True when a write failed because nothing reads the pipe any more.
  virtual bool broken_pipe() const { return false; }
};

/// Reads a file opened with the C library; owns and closes it.
class FileSource final : public ByteSource {
 public:
  /// Takes ownership of an open file, which is the file `id` of `bytes`
  /// bytes when opened (0 when unknown).
  FileSource(std::FILE* f, const FileIdentity& id, uint64_t bytes = 0) : file_(f), identity_(id), bytes_(bytes) {}
  /// Closes the file.
  ~FileSource() override;
  /// Not copyable: the file is closed once.
  FileSource(const FileSource&) = delete;
  /// Not assignable, for the same reason.
  FileSource& operator=(const FileSource&) = delete;
  /// Reads with fread: the count, 0 at the end, -1 on a read error.
  long read_block(char* buf, std::size_t n) override;
  /// The file read, as it was when opened.
  std::optional<FileIdentity> identity() const override { return identity_; }
  /// The file's size when opened.
  uint64_t expected_bytes() const override { return bytes_; }

 private:
  /// The open file.
  std::FILE* file_;
  /// Which file it is.
  FileIdentity identity_;
  /// Its size when opened.
  uint64_t bytes_;
};

/// Writes to a C library file; closes it in finish() unless it is borrowed.
class FileSink final : public ByteSink {
 public:
  /// Wraps f; owned files are closed by finish().
  FileSink(std::FILE* f, bool owned) : file_(f), owned_(owned) {}
  /// Closes an owned file that finish() has not closed.
  ~FileSink() override;
  /// Not copyable: an owned file is closed once.
  FileSink(const FileSink&) = delete;
  /// Not assignable, for the same reason.
  FileSink& operator=(const FileSink&) = delete;
  /// Writes with fwrite; false when not every byte was written.
  bool write_block(const char* buf, std::size_t n) override;
  /// Flushes, and closes an owned file; false if either failed.
  bool finish() override;
  /// True: file writes are system calls, worth the writer thread.
  bool writes_in_background() const override { return true; }
  /// The file written now (by its descriptor); none once closed.
  std::optional<FileIdentity> identity() const override;
  /// True when a write failed with a closed pipe (EPIPE).
  bool broken_pipe() const override { return broken_pipe_; }

 private:
  /// The file written; nullptr once finish() has closed it.
  std::FILE* file_;
  /// finish() and the destructor close file_.
  bool owned_;
  /// A write failed because the pipe's reader had gone.
  bool broken_pipe_ = false;
};

/// The identity of the open descriptor fd; none when it is not open.
std::optional<FileIdentity> descriptor_identity(int fd);

}  // namespace qz
