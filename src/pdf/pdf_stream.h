// The sinks between qz's run and the book's page reader: the title joiner,
// which makes each page title one line again when a file name breaks it,
// and the tee that keeps the stream in the scratch file while the first
// pass reads it. Both run on the thread that writes the run's listing
// (the run's writer), one after the other; nothing else touches them until
// the run has ended. Easy to break: a title is told by its form feed at a
// line's start and ends at the first line end after " Page N"; joining on
// anything else would swallow listing lines into a title.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

#include "base/byte_io.h"

namespace qz {

/// A title as the book shows it (without its form feed): unchanged, or,
/// when the file name in it holds a control character, every byte escaped
/// as shown_path escapes a name.
std::string shown_title(std::string_view title);

/// Hands qz's stream on to next with every page title on one line and
/// shown with shown_title: a file name with a line end in it would
/// otherwise split the title and be read as a listing or report line.
class TitleJoiner final : public ByteSink {
 public:
  /// Writes to next, which must outlive the joiner.
  explicit TitleJoiner(ByteSink& next) : next_(next) {}
  /// Passes plain stretches on at once; holds a title until it ends.
  bool write_block(const char* buf, std::size_t n) override;
  /// Hands on a title cut short by the end, then finishes next.
  bool finish() override;

 private:
  /// Adds bytes to the held title; ends it at its " Page N" line end.
  bool take_title_bytes(const char* buf, std::size_t n, std::size_t& used);
  /// Hands the held title on, escaped.
  bool flush_title();

  /// The sink after this one.
  ByteSink& next_;
  /// The title being read, from its form feed on.
  std::string title_;
  /// True while a title is being read.
  bool in_title_ = false;
  /// True when the last byte handed on ended a line (or nothing was yet).
  bool at_line_start_ = true;
};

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
