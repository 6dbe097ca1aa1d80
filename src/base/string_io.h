// Bytes held in memory as a source or a sink: a string read as a file, a
// string that a sink appends to, and the sink that keeps nothing. Used by
// the companions (a Names list handed to a run, a file kept to be read
// again, a listing nobody reads) and by the tests. Each object belongs to
// the one thread that reads or writes it. Easy to break: StringSource owns
// its bytes (a copy), so the string it was made from may go; a StringSink
// writes into a string it does not own, which must outlive it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "base/byte_io.h"

namespace qz {

/// A sink that takes every byte and keeps none (a listing nobody reads).
class NullSink final : public ByteSink {
 public:
  /// Drops the bytes.
  bool write_block(const char*, std::size_t) override { return true; }
};

/// Reads bytes held in memory.
class StringSource final : public ByteSource {
 public:
  /// Serves data; fail_after >= 0 makes reads fail from that offset on (a
  /// read error, for tests), id is the file it stands for.
  explicit StringSource(std::string data, long fail_after = -1, std::optional<FileIdentity> id = std::nullopt)
      : data_(std::move(data)), fail_after_(fail_after), identity_(id) {}
  /// Copies out the next bytes; -1 once the failing offset is reached.
  long read_block(char* buf, std::size_t n) override;
  /// The identity given when made.
  std::optional<FileIdentity> identity() const override { return identity_; }
  /// All the bytes it serves.
  uint64_t expected_bytes() const override { return data_.size(); }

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

/// Appends written bytes to a string.
class StringSink final : public ByteSink {
 public:
  /// Appends to *out; fails once more than fail_after bytes are asked for
  /// (-1: never), id is the file it stands for.
  explicit StringSink(std::string* out, long fail_after = -1, std::optional<FileIdentity> id = std::nullopt)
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

}  // namespace qz
