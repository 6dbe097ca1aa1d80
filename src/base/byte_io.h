// Byte sources and sinks read and written in blocks, and their file forms.
#pragma once

#include <cstddef>
#include <cstdio>

namespace qz {

/// A source of bytes read in blocks.
class ByteSource {
 public:
  /// Virtual, so that sources are deleted through the base.
  virtual ~ByteSource() = default;
  /// Reads up to n bytes into buf: the count read, 0 at the end, -1 on failure.
  virtual long read_block(char* buf, std::size_t n) = 0;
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
};

/// Reads a file opened with the C library; owns and closes it.
class FileSource final : public ByteSource {
 public:
  /// Takes ownership of an open file.
  explicit FileSource(std::FILE* f) : file_(f) {}
  /// Closes the file.
  ~FileSource() override;
  /// Not copyable: the file is closed once.
  FileSource(const FileSource&) = delete;
  /// Not assignable, for the same reason.
  FileSource& operator=(const FileSource&) = delete;
  /// Reads with fread: the count, 0 at the end, -1 on a read error.
  long read_block(char* buf, std::size_t n) override;

 private:
  /// The open file.
  std::FILE* file_;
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

 private:
  /// The file written; nullptr once finish() has closed it.
  std::FILE* file_;
  /// finish() and the destructor close file_.
  bool owned_;
};

}  // namespace qz
