// Opening files by name: the real file system, or one a test provides.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/byte_io.h"

namespace qz {

/// Opens files for a run; tests replace it with an in-memory one.
class FileSystem {
 public:
  /// Virtual, so that file systems are deleted through the base.
  virtual ~FileSystem() = default;
  /// Opens a file for reading in text mode; nullptr when it cannot be opened.
  virtual std::unique_ptr<ByteSource> open_read(const std::string& name) = 0;
  /// Creates or empties a file for writing; nullptr when it cannot be created.
  virtual std::unique_ptr<ByteSink> open_write(const std::string& name) = 0;
  /// Which file the name leads to now; none when no file has that name.
  virtual std::optional<FileIdentity> identity(const std::string& /*name*/) { return std::nullopt; }
  /// Why name cannot be opened for reading now (the system's reason, such
  /// as "Permission denied"); empty when it can be, or when it cannot be told.
  virtual std::string unreadable_reason(const std::string& /*name*/) { return {}; }
};

/// The real file system. Every backslash in a name is read as '/', and a
/// directory is a file that cannot be opened. Files are opened on
/// descriptors 3 and above, so that a closed standard stream is never
/// taken by one of them.
class RealFileSystem final : public FileSystem {
 public:
  /// Opens the host path, unbuffered; nullptr for a directory or on failure.
  std::unique_ptr<ByteSource> open_read(const std::string& name) override;
  /// Creates the host path, unbuffered; nullptr for a directory or on failure.
  std::unique_ptr<ByteSink> open_write(const std::string& name) override;
  /// The device and inode the host path leads to, symbolic links followed.
  std::optional<FileIdentity> identity(const std::string& name) override;
  /// Tries the open again without waiting (a FIFO never blocks it) and
  /// gives the system's reason for a failure.
  std::string unreadable_reason(const std::string& name) override;
};

/// The name as a POSIX path: every backslash replaced by '/'.
std::string host_path(const std::string& name);

}  // namespace qz
