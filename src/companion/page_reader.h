// qz's listing-and-report stream read back as pages and typed lines, for the
// companions that lay the same pages out in another form (a web site, a PDF).
// A PageReader is a sink of the run's output, written by the run's one
// writing thread and read by its owner once the run ends. Easy to break: it
// takes a page's title by its form feed and the layout qz writes, so any
// change to that layout must be mirrored here (title_joiner first makes a
// title with a line end in its name one line again).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/byte_io.h"
#include "base/line_number.h"

namespace qz {

/// What one line of the stream is.
enum class PageLineKind : uint8_t {
  kTitle,               ///< a page begins: the title line (raw without its form feed)
  kTitleGap,            ///< the empty line below a title
  kNumbered,            ///< a listing line with its two numbers
  kContinuation,        ///< a further segment of the numbered line before it
  kGap,                 ///< an empty line of the report (before a letter, at its end)
  kReportEntry,         ///< an identifier's first line: its name, the colon, its numbers
  kReportContinuation,  ///< a further line of an entry's numbers (the 35-column indent first)
  kStatistics,          ///< a hashing-statistics line
  kUniqueSymbols,       ///< the count of unique symbols that ends a run with a report
};

/// Which part of the run's output a line belongs to.
enum class PagePhase : uint8_t {
  kListing,     ///< the pages of the source files
  kReport,      ///< the cross-reference
  kStatistics,  ///< the hashing statistics
};

/// One line of the stream as the handler sees it; the views live only during the call.
struct PageLine {
  PageLineKind kind;          ///< what the line is
  PagePhase phase;            ///< the part it belongs to (a title: the part seen last)
  std::string_view raw;       ///< the line exactly as written, without its line end
  std::string_view text;      ///< numbered and continuation lines: the source text; else raw
  LineNumber page;            ///< the page it stands on (0 before any title)
  LineNumber row;             ///< its line on that page, the title being row 1
  LineNumber listing_line;    ///< numbered: its number; continuation: its numbered line's
  LineNumber file_line;       ///< numbered: its file line; continuation: its numbered line's
  uint32_t segment;           ///< 0 for a numbered line, k for its k-th continuation
};

/// Takes the lines of the stream in order.
class PageHandler {
 public:
  virtual ~PageHandler() = default;
  /// One line; false stops the stream (the run then ends as at a failed write).
  virtual bool line(const PageLine& line) = 0;
};

/// A line number printed in a report line, and where it stands.
struct ReportNumber {
  std::size_t column;  ///< 0-based offset of its first digit in the raw line
  std::size_t length;  ///< its digits
  LineNumber value;    ///< the listing number
};

/// The listing numbers of a report entry or continuation line, left to right.
std::vector<ReportNumber> report_numbers(std::string_view raw);

/// The name as a report entry line shows it (at most 32 characters, without
/// the padding): empty for any other line.
std::string_view report_name(std::string_view raw);

/// A sink for Run::output_sink that hands every line of qz's output to a
/// handler as it arrives, so nothing of the listing is held.
///
/// The stream is told apart by its own layout: a title starts with a form
/// feed (no listing or report line can, since each carries its prefix), the
/// listing's lines are never empty, the report begins with an empty line
/// below its title, and a statistics line has a digit in its fifth column
/// where a report line has a name or the indent.
class PageReader final : public ByteSink {
 public:
  /// Hands the lines to handler, which must outlive the reader.
  explicit PageReader(PageHandler& handler) : handler_(handler) {}
  /// Splits the bytes into lines and hands on each complete one.
  bool write_block(const char* buf, std::size_t n) override;
  /// Hands on a last line that has no line end, if any.
  bool finish() override;
  /// The page seen last.
  LineNumber pages() const { return page_; }

 private:
  /// Classifies one complete line and calls the handler.
  bool take_line(std::string_view raw);

  /// The handler of every line.
  PageHandler& handler_;
  /// The part of a line not yet ended.
  std::string partial_;
  /// The part of the output being read.
  PagePhase phase_ = PagePhase::kListing;
  /// The page of the title seen last.
  LineNumber page_ = 0;
  /// The lines of the current page so far.
  LineNumber row_ = 0;
  /// The numbers of the numbered line seen last, for its continuations.
  LineNumber listing_line_ = 0;
  /// The file line of that numbered line.
  LineNumber file_line_ = 0;
  /// Continuations since that numbered line.
  uint32_t segment_ = 0;
  /// True from a title until the line below it.
  bool after_title_ = false;
  /// False once the handler has stopped the stream.
  bool ok_ = true;
};

}  // namespace qz
