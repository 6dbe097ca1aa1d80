// The listing line: source characters collected into numbered lines with tab
// expansion and breaking of lines too long for the page.
#pragma once

#include <cstdint>
#include <vector>

#include "base/line_number.h"
#include "listing/pages.h"

namespace qz {

/// A place in a run of characters at which the listing line number is
/// wanted: `line` receives listing_line as it stands once every character
/// before `at` has been taken.
struct LineProbe {
  const char* at;   ///< position in the run
  LineNumber line;  ///< listing_line there
};

/// A line number together with its "%4d" text, which is brought forward
/// digit by digit when the number grows by one, as it does line by line.
struct NumberText {
  int64_t value = -1;  ///< the number the text shows; -1 before the first
  char text[24];       ///< "%4d" of value
  std::size_t length = 0;  ///< characters of text

  /// The "%4d" text of v.
  const char* of(LineNumber v);
};

/// The line buffer and the two line counters of the listing.
struct Listing {
  std::vector<char> line_buffer;  ///< the segment being collected, page_width - 10 bytes
  int32_t max_line_length = 0;    ///< characters in a full segment, page_width - 11
  int32_t column = 0;             ///< characters in line_buffer
  bool line_wrapped = false;      ///< the next segment written is a continuation
  bool segment_has_nul = false;   ///< a NUL byte stands in the segment
  LineNumber listing_line = 1;    ///< number of the next numbered line, whole listing
  LineNumber file_line = 1;       ///< number of the next numbered line, its own file
  int32_t tab_width = 4;          ///< columns per tab stop
  Pages* pages = nullptr;         ///< where segments are written and counted
  NumberText listing_text;        ///< text of listing_line
  NumberText file_text;           ///< text of file_line

  /// Sizes the line buffer for page_width; ends the run if it cannot be had.
  void alloc_line_buffer(const Settings& settings, OutStream& console);

  /// Takes one source character into the current line.
  void listing_putc(unsigned char ch) {
    if (ch == '\t') {
      listing_tab();
    } else if (ch == '\n') {
      listing_flush_line();
      return;
    } else {
      if (ch == 0) segment_has_nul = true;
      line_buffer[static_cast<std::size_t>(column++)] = static_cast<char>(ch);
    }
    // The break comes as soon as the segment is full, before the next
    // character is known.
    if (column == max_line_length) {
      listing_flush_line();
      line_wrapped = true;
    }
  }

  /// Takes a run of source characters, as listing_putc would one by one,
  /// and fills in the line numbers of the probes (in ascending order).
  void listing_write(const char* run, std::size_t n, LineProbe* probes = nullptr,
                     std::size_t probe_count = 0);

  /// Stream consumer that hands each run read to listing_write.
  static void consume(void* listing, const char* run, std::size_t n) {
    static_cast<Listing*>(listing)->listing_write(run, n);
  }

  /// Writes the collected segment as a numbered or a continuation line.
  void listing_flush_line();

  /// At the end of a source file: writes a pending partial line as a newline
  /// would, and ends any line break.
  void listing_end_file();

 private:
  /// Expands a tab with spaces to the next stop, never past the segment's end.
  void listing_tab();
};

}  // namespace qz
