// Test doubles of the platform: sources, sinks and a file system in memory.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <memory>
#include <string>

#include "base/byte_io.h"
#include "base/file_system.h"
#include "base/string_io.h"

namespace qz {

/// Reads bytes held in memory (for tests and in-memory runs).
using MemorySource = StringSource;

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
