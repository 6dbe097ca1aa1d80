// The sink between qz's run and the book's page reader, after the title
// joiner (companion/title_joiner): the tee that keeps the stream in the
// scratch file while the first pass reads it. It runs on the thread that
// writes the run's listing (the run's writer); nothing else touches it
// until the run has ended. Easy to break: a failed scratch write must stop
// the stream and keep its errno for the message.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

#include "base/byte_io.h"
#include "companion/title_joiner.h"

namespace qz {

/// The bytes of the stream to the scratch file and, as they pass, to the
/// reader that notes the shape of every page. A failed scratch write stops
/// the stream and is kept, with its errno, for the book to tell.
class TeeSink final : public ByteSink {
 public:
  /// Writes to spool and to reader, which must outlive the tee.
  TeeSink(std::FILE* spool, ByteSink& reader) : spool_(spool), reader_(reader) {}
  /// Writes the block to both; false when either failed.
  bool write_block(const char* buf, std::size_t n) override;
  /// Flushes the scratch file and finishes the reader.
  bool finish() override;
  /// The errno of the first failed scratch write; 0 when none failed.
  int spool_errno() const { return spool_errno_; }

 private:
  /// Keeps the reason of the first failure.
  void note_failure();

  /// The scratch file.
  std::FILE* spool_;
  /// The page reader of the first pass.
  ByteSink& reader_;
  /// See spool_errno().
  int spool_errno_ = 0;
};

}  // namespace qz
