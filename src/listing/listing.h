// The listing line in two halves. The layout turns source characters into
// lines (tab expansion, breaking of lines too long for the page, the file's
// own line numbers) and writes them as records; it depends only on the file,
// so files are laid out side by side. The numbering replays the records in
// order: it gives each line its number in the whole listing, counts page
// lines, starts pages and writes the text.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/line_number.h"
#include "base/record_buffer.h"
#include "listing/pages.h"

namespace qz {

/// A place in a run of characters at which the line is wanted: `line`
/// receives the count of numbered lines laid out once every character
/// before `at` has been taken.
struct LineProbe {
  const char* at;   ///< position in the run
  LineNumber line;  ///< numbered lines laid out there
};

/// A line number together with its "%4d" text, which is brought forward
/// digit by digit when the number grows by one, as it does line by line.
/// The text lives in three 8-byte words, changed and read a word at a time:
/// a text changed byte by byte and then read whole makes the processor wait
/// until every store before it is done, once for every line.
struct NumberText {
  static constexpr std::size_t kBytes = 24;  ///< bytes copy_to() writes
  int64_t value = -1;       ///< the number the text shows; -1 before the first
  uint64_t words[3] = {};   ///< "%4d" of value, 8 characters a word, in memory order
  std::size_t length = 0;   ///< characters of the text

  /// Makes the text show v.
  void set(LineNumber v) {
    // Nine times in ten the number grows by one and only its last digit
    // changes: done here, in line, and everything else out of line.
    if (v == value + 1 && v > 0 && length != 0) {
      uint64_t& w = words[(length - 1) / 8];
      unsigned shift = char_shift(length - 1);
      auto c = static_cast<unsigned char>(w >> shift);
      if (c >= '0' && c < '9') {
        w += uint64_t{1} << shift;
        value = v;
        return;
      }
    }
    set_slow(v);
  }
  /// set() for every case but the last digit growing.
  void set_slow(LineNumber v);
  /// Where character i of a word's 8 lies in the word's value.
  static constexpr unsigned char_shift(std::size_t i) {
    return std::endian::native == std::endian::little ? static_cast<unsigned>(i % 8) * 8
                                                      : 56 - static_cast<unsigned>(i % 8) * 8;
  }
  /// Writes kBytes bytes at d: the text, then bytes of no meaning.
  void copy_to(char* d) const {
    std::memcpy(d, &words[0], 8);
    std::memcpy(d + 8, &words[1], 8);
    std::memcpy(d + 16, &words[2], 8);
  }
};

/// The layout of one file's characters into lines: the line buffer, the
/// file's line counter and the count of numbered lines, written as records.
struct LineLayout {
  std::vector<char> line_buffer;  ///< the segment being collected, page_width - 10 bytes
  int32_t max_line_length = 0;    ///< characters in a full segment, page_width - 11
  int32_t column = 0;             ///< characters in line_buffer
  bool line_wrapped = false;      ///< the next segment written is a continuation
  int32_t continuations = 0;      ///< continuations written of the line being laid out
  bool segment_has_nul = false;   ///< a NUL byte stands in the segment
  LineNumber lines_numbered = 0;  ///< numbered lines laid out so far
  LineNumber lines_written = 0;   ///< output lines laid out so far, numbered or continuations
  LineNumber file_line = 1;       ///< number of the next numbered line, its own file
  int32_t tab_width = 4;          ///< columns per tab stop
  RecordBuffer* out = nullptr;    ///< where the lines go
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
  /// and fills in the line counts of the probes (in ascending order).
  void listing_write(const char* run, std::size_t n, LineProbe* probes = nullptr,
                     std::size_t probe_count = 0);

  /// Stream consumer that hands each run read to listing_write.
  static void consume(void* layout, const char* run, std::size_t n) {
    static_cast<LineLayout*>(layout)->listing_write(run, n);
  }

  /// Writes the collected segment as a numbered or a continuation line.
  void listing_flush_line();
  /// Writes len characters at text, with no NUL among them, as the next
  /// segment: a numbered or a continuation line. The line buffer is empty.
  void write_segment(const char* text, std::size_t len);

  /// At the end of a source file: writes a pending partial line as a newline
  /// would, and ends any line break.
  void listing_end_file();

 private:
  /// Expands a tab with spaces to the next stop, never past the segment's end.
  void listing_tab();

  /// A line laid out whole into the room of its record, not yet committed.
  struct WholeLine {
    const char* newline = nullptr;  ///< the line's newline in the run; null: not whole
    std::size_t bytes = 0;          ///< the record's text, head and newline included
  };
  /// Lays out the line at run (the line buffer empty) into the room of its
  /// record, tabs expanded: done when the line ends within the run, fills
  /// less than its segment and holds no NUL; otherwise nothing is changed.
  WholeLine lay_out_whole_line(const char* run, const char* end);
  /// Writes the head of the next segment's record at p (the file's number
  /// is set): the numbers or the continuation's indent; returns where its
  /// text goes.
  char* put_head(char* p) const;
  /// Counts the segment whose record is written: returns its kind.
  RecordKind count_segment();
};

/// The numbering and the page state at a place in the listing: what the
/// lines after it are numbered and paged from.
struct ListingPlace {
  LineNumber listing_line = 1;  ///< number of the next numbered line
  LineNumber page_number = 0;   ///< number of the last header printed
  int32_t page_lines = 0;       ///< lines counted on the current page

  /// Counts n output lines as the pages do: a header before each line that
  /// finds the page full.
  void count_lines(LineNumber n);
};

/// What a stretch of laid-out records does to the place, counted by the
/// layout as it writes them, so that where the next stretch begins is
/// known without reading their text.
struct RecordTally {
  LineNumber numbered = 0;        ///< numbered lines
  LineNumber lines = 0;           ///< output lines, numbered or continuations
  LineNumber page_start_at = -1;  ///< output lines before the page start; -1: none
  /// The place after the records, from `from`.
  ListingPlace after(ListingPlace from) const;
};

/// How records become text: the page headers' title and width, and where
/// the console's bytes go.
struct ListingStyle {
  std::string title;        ///< the name in the page headers
  int32_t page_width = 80;  ///< the page width the title is centred in
  bool marks = false;       ///< a progress mark on the console for every line
  bool one_stream = true;   ///< the list output is the console: messages and marks go in line
};

/// The text of a stretch of records: the bytes of the list output and of
/// the console, and where the console is flushed (at each message).
struct ListingText {
  /// A message's place: the bytes of each stream up to its end.
  struct Cut {
    std::size_t list;     ///< bytes of list before the flush
    std::size_t console;  ///< bytes of console before the flush
  };
  RecordBuffer list;       ///< text for the list output
  RecordBuffer console;    ///< text for the console, when it is another stream
  std::vector<Cut> cuts;   ///< where messages end, in order
  bool marks = false;      ///< a mark that shows a line number was made

  /// Empties it, keeping the room.
  void clear() {
    list.clear();
    console.clear();
    cuts.clear();
    marks = false;
  }
};

/// Writes n bytes of whole records as text, numbered and paged from place,
/// which is left after them; RecordBuffer::kSlack bytes after them must be
/// readable. `number` is a scratch text of any state. Uses nothing shared:
/// stretches are made side by side once each one's place is known.
void format_records(const char* records, std::size_t n, const ListingStyle& style, ListingPlace& place,
                    NumberText& number, ListingText& text);

/// Writes text to the list output and the console of pages, flushing the
/// console after each message and the marks now and then, as they come.
void write_listing_text(Pages& pages, const ListingText& text);

/// The numbering: the listing's line counter and the writer of records.
struct ListingNumbers {
  LineNumber listing_line = 1;  ///< number of the next numbered line, whole listing
  Pages* pages = nullptr;    ///< where lines are counted and written
  NumberText listing_text;   ///< text of listing_line
  ListingText text;          ///< room for the text of the records replayed

  /// The place the next records begin at.
  ListingPlace place() const { return {listing_line, pages->page_number, pages->page_lines}; }
  /// Moves the numbering and the pages to place.
  void move_to(const ListingPlace& place);
  /// How records are written now (the title is the top-level file's).
  ListingStyle style() const;
  /// Writes n bytes of whole records, in order; RecordBuffer::kSlack bytes
  /// after them must be readable (as in a RecordBuffer).
  void replay(const char* records, std::size_t n);
};

}  // namespace qz
