// The list output that a listing should give, built independently of qz,
// character by character from the layout rules: part of the plain model of
// a run (run.h), and used on its own by the tests of the listing.
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>

namespace qz_model {

/// What a text-mode read delivers: every CR dropped, nothing from a Ctrl-Z on.
inline std::string text_mode(const std::string& bytes) {
  std::string t = bytes.substr(0, bytes.find('\x1a'));
  t.erase(std::remove(t.begin(), t.end(), '\r'), t.end());
  return t;
}

/// The page header as written: form feed, title centred by the room left
/// for the name (a long name shows only its tail), page number in four
/// columns, and the empty line below it.
inline std::string page_header(const std::string& name, int page_width, long long page_number) {
  long room = page_width - 29 - static_cast<long>(name.size());
  std::string shown = name;
  long left = 0;
  long right = 0;
  if (room >= 0) {
    left = room / 2;
    right = room - left;
  } else {
    shown = name.substr(name.size() - static_cast<std::size_t>(page_width - 29));
  }
  char page[32];
  std::snprintf(page, sizeof page, " Page %4lld\n\n", page_number);
  std::string out = "\fQZ: C XREF Utility ";
  out.append(static_cast<std::size_t>(std::max(left, 1L)), ' ');
  out += shown;
  out.append(static_cast<std::size_t>(std::max(right, 1L)), ' ');
  return out + page;
}

/// The expected list output at a page width and tab width: tab stops within
/// the segment, a break as soon as a segment is full, the text of a segment
/// ending at a NUL, a header once more than 60 lines are counted on a page.
class ExpectedList {
 public:
  /// An empty list output; page_width 31 to 254, tab_width 2 to 10.
  ExpectedList(int page_width, int tab_width)
      : width_(page_width), tab_(tab_width), max_(page_width - 11),
        buf_(static_cast<std::size_t>(page_width - 10), '\0') {}

  /// Writes a page header for name (a long name shows only its tail).
  void header(const std::string& name) {
    out += page_header(name, width_, ++page_number_);
    page_lines_ = 2;
  }

  /// Takes up the state right after the header of page `page_number` of
  /// name, without writing that header.
  void page_begun(const std::string& name, int page_number) {
    top_ = name;
    page_number_ = page_number;
    page_lines_ = 2;
  }

  /// Starts a top-level file: a new page, the file's own numbering from 1.
  void begin_file(const std::string& name) {
    file_line_ = 1;
    top_ = name;
    header(name);
  }

  /// Where a character stands once laid out, taken just before it is.
  struct Place {
    int shown_line;    ///< listing number of its source line's numbered line
    int file_line;     ///< its line in its file
    int column;        ///< 1-based byte column in the source line
    int segment;       ///< 0: the numbered line's own segment; k: the k-th continuation
    int shown_column;  ///< 0-based column in that segment
  };
  /// The place of the character listed last.
  const Place& last_place() const { return last_place_; }

  /// Lists one source character.
  void put(unsigned char c) {
    last_place_ = {seg_ == 0 ? listing_line_ : listing_line_ - 1, seg_ == 0 ? file_line_ : file_line_ - 1,
                   source_col_ + 1, seg_, col_};
    source_col_ = c == '\n' ? 0 : source_col_ + 1;
    if (c == '\t') {
      do {
        buf_[static_cast<std::size_t>(col_++)] = ' ';
      } while (col_ % tab_ != 0 && col_ <= max_);
      if (col_ > max_) col_ = max_;
    } else if (c == '\n') {
      flush();
      seg_ = 0;
    } else {
      buf_[static_cast<std::size_t>(col_++)] = static_cast<char>(c);
    }
    if (col_ == max_) {
      flush();
      wrapped_ = true;
      ++seg_;
    }
  }

  /// Lists every character of text.
  void put_all(const std::string& text) {
    for (char c : text) put(static_cast<unsigned char>(c));
  }

  /// Ends a file: a last line without a line end is written now.
  void end_file() {
    if (col_ > 0) flush();
    wrapped_ = false;
    seg_ = 0;
    source_col_ = 0;
  }

  /// A line ended by a line end outside the listing: written, then counted.
  void report_line(const std::string& text) {
    out += text;
    out += '\n';
    count();
  }

  /// Counts one output line: a header when the page is full, then a
  /// progress mark when marks are on.
  void count_line() {
    if (++page_lines_ > 60) header(top_);
    if (console == nullptr || report_phase) return;
    if (listing_line_ % 60 == 1) {
      char mark[32];
      std::snprintf(mark, sizeof mark, "\n<%4d> ", listing_line_);
      *console += mark;
    } else {
      *console += '.';
    }
  }

  /// Sets the name that the headers show.
  void set_top(const std::string& name) { top_ = name; }
  /// The name that the headers show.
  const std::string& top() const { return top_; }
  /// The number the next numbered line carries in the whole listing.
  int listing_line() const { return listing_line_; }
  /// The number the next numbered line carries in its file.
  int file_line() const { return file_line_; }
  /// Sets the number of the next line in its file.
  void set_file_line(int n) { file_line_ = n; }

  std::string out;                  ///< the expected list output so far
  std::string* console = nullptr;   ///< where progress marks go; none when null
  bool report_phase = false;        ///< no progress marks once the report began

 private:
  void count() { count_line(); }

  void flush() {
    std::string seg(buf_.data(), static_cast<std::size_t>(col_));
    seg = seg.substr(0, seg.find('\0'));
    col_ = 0;
    count();
    if (wrapped_) {
      wrapped_ = false;
      out.append(11, ' ');
    } else {
      char num[32];
      std::snprintf(num, sizeof num, "%4d %4d: ", listing_line_, file_line_);
      out += num;
      ++listing_line_;
      ++file_line_;
    }
    out += seg;
    out += '\n';
  }

  int width_;
  int tab_;
  int max_;
  std::string buf_;
  int col_ = 0;
  bool wrapped_ = false;
  int seg_ = 0;         // the piece of the source line being collected
  int source_col_ = 0;  // characters of the source line listed so far
  Place last_place_{};
  int listing_line_ = 1;
  int file_line_ = 1;
  int page_number_ = 0;
  int page_lines_ = 0;
  std::string top_;
};

/// What the listing writes for text (already in text mode) on a page that
/// has just begun (page `page` of the file `name`, its two header lines
/// counted), ended as a file ends.
inline std::string listing_model(const std::string& text, int page_width, int tab_width,
                                 const std::string& name, int page) {
  ExpectedList list(page_width, tab_width);
  list.page_begun(name, page);
  list.put_all(text);
  list.end_file();
  return list.out;
}

}  // namespace qz_model
