// Test doubles of the platform: sources, sinks and a file system in memory.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <memory>
#include <string>

#include "base/byte_io.h"
#include "base/file_system.h"

namespace qz {

/// Reads bytes held in memory (for tests and in-memory runs).
class MemorySource final : public ByteSource {
 public:
  /// Serves the given bytes; fail_after >= 0 makes reads fail past that offset.
  explicit MemorySource(std::string data, long fail_after = -1,
                        std::optional<FileIdentity> id = std::nullopt)
      : data_(std::move(data)), fail_after_(fail_after), identity_(id) {}
  /// Copies out the next bytes; -1 once the failing offset is reached.
  long read_block(char* buf, std::size_t n) override;
  /// The identity given when made.
  std::optional<FileIdentity> identity() const override { return identity_; }

 private:
  /// The bytes served.
  std::string data_;
  /// Offset of the next byte to serve.
  std::size_t pos_ = 0;
  /// Reads fail from this offset on when it lies inside data_; -1 for never.
  long fail_after_;
  /// Which file the bytes stand for, if any.
  std::optional<FileIdentity> identity_;
};

/// Collects written bytes in a string (for tests and in-memory runs).
class StringSink final : public ByteSink {
 public:
  /// Appends to *out; fails once more than fail_after bytes are asked for.
  explicit StringSink(std::string* out, long fail_after = -1,
                      std::optional<FileIdentity> id = std::nullopt)
      : out_(out), fail_after_(fail_after), identity_(id) {}
  /// Appends the bytes; false if the total would pass fail_after.
  bool write_block(const char* buf, std::size_t n) override;
  /// The identity given when made.
  std::optional<FileIdentity> identity() const override { return identity_; }

 private:
  /// The string the bytes are appended to.
  std::string* out_;
  /// Most bytes the string may hold; -1 for no limit.
  long fail_after_;
  /// Which file the bytes stand for, if any.
  std::optional<FileIdentity> identity_;
};

/// Files held in memory, for tests and fuzzing: names are looked up exactly
/// as given; written files are kept in `written`. Every name added or
/// written is a regular file of its own, with an identity of its own.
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
  /// The identity of a name added or written; none for any other.
  std::optional<FileIdentity> identity(const std::string& name) override;

  std::map<std::string, std::string> written;  ///< contents of written files

 private:
  /// Readable files: name to data and fail_after.
  std::map<std::string, std::pair<std::string, long>> files_;
  /// For each name, the bytes its writes may reach before failing.
  std::map<std::string, long> write_limits_;
  /// The inode number of each name that exists.
  std::map<std::string, uint64_t> inodes_;
  /// The identity of name, made on first use.
  FileIdentity identity_of(const std::string& name);
};

}  // namespace qz
