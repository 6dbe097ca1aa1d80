// The scan one character at a time: the plain form of the rule that
// next_token applies over whole blocks, which the tests hold it to.
#pragma once

#include "base/text_stream.h"
#include "scan/scanner.h"

namespace qz_test {

/// The next character of the stream, 0 to 255; 0 with end_flag set at the end.
inline int read_char(qz::SourceReader& src) {
  int c = src.stream->get();
  if (c != qz::TextStream::kEnd) return c;
  qz::mark_end_of_data(src);
  return 0;
}

/// With raw, one character as read. Otherwise reads until a character stands
/// outside comments and literals and returns it; 0 with end_flag at the end.
/// Every call starts in plain code.
inline int scan_char(qz::SourceReader& src, bool raw) {
  if (raw) return read_char(src);
  qz::ScanState state;
  for (;;) {
    int c = read_char(src);
    if (src.end_flag) return c;
    if (state.scan_step(c)) return c;
  }
}

}  // namespace qz_test
