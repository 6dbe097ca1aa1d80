// qz's stream with every page title on one line again: a title is the top
// file's name centred, then "Page" and the page number, and a name that
// holds a line end would cut it in two, so that a page reader would take
// the rest for listing or report lines. The joiner holds a title until it
// ends and hands it on with the name escaped. For the companions that read
// the stream back as pages (the book, the site); it runs on the thread that
// feeds their reader. Easy to break: a title is told by its form feed at a
// line's start and ends at the first line end after " Page N"; joining on
// anything else would swallow listing lines into a title.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/byte_io.h"

namespace qz {

/// A title as the pages show it (without its form feed): unchanged, or,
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

}  // namespace qz
