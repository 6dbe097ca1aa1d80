// The list output: one stream for the listing, page headers and report, its
// page count, page headers and the progress marks on the console.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "base/line_number.h"
#include "base/options.h"
#include "base/out_stream.h"
#include "base/exit.h"

namespace qz {

/// Page state and the writing rule of the list output.
struct Pages {
  /// Lines counted on a page before a new header is due.
  static constexpr int32_t kPageLines = 60;

  const Settings* settings = nullptr;        ///< the run's options
  OutStream* console = nullptr;              ///< standard output
  OutStream* list_file = nullptr;            ///< the list file, when -o is in force
  const std::string* top_file_name = nullptr;  ///< name shown in the header
  const LineNumber* listing_line = nullptr;  ///< number shown by progress marks
  LineNumber page_number = 0;                ///< number of the last header printed
  int32_t page_lines = 0;                    ///< lines counted on the current page
  bool report_phase = false;                 ///< on once the report has begun
  std::chrono::steady_clock::time_point marks_shown{};  ///< when the marks were last flushed

  /// The stream every text of the list output goes to.
  OutStream& out() { return list_file != nullptr ? *list_file : *console; }
  /// Counts one output line; prints a header when the page is full and a
  /// progress mark while a listing goes to a file with marks on.
  void count_output_line() {
    if (++page_lines > kPageLines) print_page_header();
    if (report_phase || list_file == nullptr || settings->quiet) return;
    progress_mark();
  }
  /// Shows the progress mark of the line about to be written.
  void progress_mark();
  /// Flushes the console if the marks were last flushed long enough ago
  /// (called after a mark that shows a line number).
  void flush_marks_when_due();
  /// Starts a new page: form feed, centred title and page number, empty line.
  void print_page_header();
  /// Ends the current output line and counts it.
  void list_newline();
  /// Reports a failed write to the list file and ends the run.
  [[noreturn]] void list_write_failed();
};

/// Room progress_mark_text() needs.
inline constexpr std::size_t kMarkBytes = 32;
/// Writes the progress mark of listing line `line` at d: "\n<%4d> " at the
/// first line of every page's worth of 60, else "."; returns its end.
char* progress_mark_text(char* d, LineNumber line);

/// The header title for name at the given width, without the form feed and
/// the line ends (exposed for tests).
std::string page_title(const std::string& name, int32_t page_width, LineNumber page_number);

}  // namespace qz
