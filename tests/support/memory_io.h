// Test doubles of the platform: sources, sinks and a file system in memory.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "base/byte_io.h"
#include "base/file_system.h"

namespace qz {

/// Reads bytes held in memory (for tests and in-memory runs).
class MemorySource final : public ByteSource {
 public:
  /// Serves the given bytes; fail_after >= 0 makes reads fail past that offset.
  explicit MemorySource(std::string data, long fail_after = -1)
      : data_(std::move(data)), fail_after_(fail_after) {}
  /// Copies out the next bytes; -1 once the failing offset is reached.
  long read_block(char* buf, std::size_t n) override;

 private:
  /// The bytes served.
  std::string data_;
  /// Offset of the next byte to serve.
  std::size_t pos_ = 0;
  /// Reads fail from this offset on when it lies inside data_; -1 for never.
  long fail_after_;
};

/// Collects written bytes in a string (for tests and in-memory runs).
class StringSink final : public ByteSink {
 public:
  /// Appends to *out; fails once more than fail_after bytes are asked for.
  explicit StringSink(std::string* out, long fail_after = -1)
      : out_(out), fail_after_(fail_after) {}
  /// Appends the bytes; false if the total would pass fail_after.
  bool write_block(const char* buf, std::size_t n) override;

 private:
  /// The string the bytes are appended to.
  std::string* out_;
  /// Most bytes the string may hold; -1 for no limit.
  long fail_after_;
};

/// Files held in memory, for tests and fuzzing: names are looked up exactly
/// as given; written files are kept in `written`.
class MemoryFileSystem final : public FileSystem {
 public:
  /// Adds or replaces a readable file; fail_after >= 0 makes reads fail there.
  void add(const std::string& name, std::string data, long fail_after = -1);
  /// Makes writes to name fail once more than limit bytes have been written.
  void limit_writes(const std::string& name, long limit);
  /// A reader of the file's data; nullptr for a name not added.
  std::unique_ptr<ByteSource> open_read(const std::string& name) override;
  /// Empties written[name] and writes there; nullptr for an empty name.
  std::unique_ptr<ByteSink> open_write(const std::string& name) override;

  std::map<std::string, std::string> written;  ///< contents of written files

 private:
  /// Readable files: name to data and fail_after.
  std::map<std::string, std::pair<std::string, long>> files_;
  /// For each name, the bytes its writes may reach before failing.
  std::map<std::string, long> write_limits_;
};

}  // namespace qz
