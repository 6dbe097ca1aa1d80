// The static site's listing, laid out from qz's stream as the run goes on
// the site's layout thread (ListingFeed), and what the pages made after the
// run need of it: where each listing file begins, the files listed, each
// listing line's text. Everything goes into an OutputFolder. Easy to break:
// the listing is read from the printed stream, so every fact the other
// pages take from it (a line's text, a file's first line) must come from
// the stream's own numbers and the run's map, never from re-reading text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/line_number.h"
#include "run/line_map.h"
#include "run/occurrences.h"
#include "companion/progress_line.h"
#include "html/html_folder.h"
#include "base/parallel.h"
#include "render/source_line.h"
#include "xref/shards.h"

namespace qz {

/// What a site holds at most in one file, so that no page is slow to open.
struct SiteLimits {
  std::size_t page_bytes = std::size_t{192} << 10;  ///< a listing or cross-reference file, about
  std::size_t entry_lines = 1000;                   ///< reference lines on one page of an entry; more get pages of their own
  std::size_t search_names = 100000;                ///< identifiers the search holds in one file; more are split by two characters
  std::size_t folder_files = 2000;                  ///< files a folder of the front page holds; more get a page of their own
};

/// A top-level file as the front page shows it.
struct ListedFile {
  std::string name;        ///< as handed to the run
  uint32_t file;           ///< its index in the map; kNoFile for an empty file
  LineNumber first_line;   ///< its first listing number; 0 for an empty file
  LineNumber page;         ///< the page it begins
  std::size_t html;        ///< the listing file that page is in (1-based)
};

/// ListedFile::file of a file that showed no line.
constexpr uint32_t kNoFile = 0xFFFFFFFF;

/// Writes the listing from the pieces of qz's stream, in order, and keeps
/// what the pages made after it need.
class SiteWriter {
 public:
  /// A writer into folder that reads the run's map as the listing comes.
  SiteWriter(OutputFolder& folder, const LineMap& map, SiteLimits limits = {});

  /// Shows the pages of the listing as they come on progress.
  void set_progress(ProgressLine* progress) { progress_ = progress; }
  /// The run's map as it stands: its segments from number `at` on are
  /// segs[0, n) (the one at `at` may have been replaced since), and its
  /// names go on with names[0, new_names). The listing reads the map only
  /// as handed over here, so it may be laid out on a thread of its own.
  void sync_map(std::size_t at, const LineSegment* segs, std::size_t n, const std::string* names,
                std::size_t new_names);
  /// A page of the listing begins, with its title line as written.
  void page_start(LineNumber page, std::string_view title);
  /// A numbered listing line: its two numbers and its first segment's text.
  void numbered_line(LineNumber listing, LineNumber file_line, std::string_view text);
  /// A continuation of the last numbered line: its text.
  void continuation(std::string_view text);
  /// The listing is over (the report begins, or the run ended).
  void listing_end();
  /// Identifiers as the listing shows them, in listing order, before the
  /// lines that hold them.
  void add_names(const Occurrence* names, std::size_t n);

  /// Writes files.js, the style sheet and the script. False once any write
  /// failed (error() tells which).
  bool write_assets();
  /// Writes a whole file into the site's folder; false once any write failed.
  bool write(const std::string& name, const std::string& bytes);
  /// The head of a page up to its </head>, its title escaped.
  std::string head(std::string_view title, std::string_view body_class) const;
  /// What went wrong, when a write failed.
  const std::string& error() const { return error_; }

  /// The run's map.
  const LineMap& map() const { return map_; }
  /// The limits the site keeps.
  const SiteLimits& limits() const { return limits_; }
  /// The first listing number of each listing file, in order.
  const std::vector<LineNumber>& listing_files() const { return html_first_; }
  /// The top-level files, in listing order.
  const std::vector<ListedFile>& listed_files() const { return top_files_; }
  /// Pages of the listing.
  LineNumber pages() const { return pages_; }
  /// The text of listing line n as the listing shows it (its continuations
  /// joined, leading blanks dropped, cut after kKeptText bytes); empty for
  /// a number the listing did not show.
  std::string_view line_text(LineNumber n) const;
  /// The address of listing line n: its listing file and its fragment.
  void append_line_href(std::string& out, LineNumber n) const;
  /// Bytes of a line's text kept for line_text().
  static constexpr std::size_t kKeptText = 240;

 private:
  /// A stretch of the listing from one file, for the file:line anchors.  /// A stretch of the listing from one file, for the file:line anchors.
  struct Stretch {
    LineNumber listing_line;  ///< its first listing number
    uint32_t file;            ///< the file (map's index)
    LineNumber file_line;     ///< that line's number within the file
  };

  void open_page_if_pending();
  void close_pre();
  void open_pre();
  void follow_segments(LineNumber listing);
  void mark(bool start, uint32_t file);
  void write_text(LineNumber listing, uint32_t segment, std::string_view text);
  void end_html_file(bool last);
  void begin_html_file();
  void keep_text(LineNumber listing, std::string_view text, bool continuation);

  OutputFolder& folder_;
  const LineMap& map_;
  ProgressLine* progress_ = nullptr;
  SiteLimits limits_;
  std::string error_;
  bool failed_ = false;

  // The run's map as handed over.
  std::vector<LineSegment> segs_;
  std::vector<std::string> files_;

  // The listing file being written.
  std::string html_;
  std::size_t html_count_ = 0;              // listing files begun
  std::vector<LineNumber> html_first_;      // first listing number of each listing file
  std::vector<LineNumber> html_first_page_;  // first page of each listing file
  std::vector<Stretch> html_stretches_;     // the stretches the file shows
  bool in_pre_ = false;
  bool in_section_ = false;

  // Where the listing stands.
  LineNumber next_line_ = 1;       // the number the next numbered line will carry
  LineNumber last_line_ = 0;       // the last numbered line written
  uint32_t segment_ = 0;           // continuations of the last numbered line so far
  bool page_pending_ = false;      // a page has begun and shown nothing yet
  LineNumber pending_page_ = 0;
  std::string pending_title_;
  LineNumber pages_ = 0;           // pages of the listing
  std::size_t seg_cursor_ = 0;     // segments of the map followed so far
  bool seg_started_ = false;
  std::vector<uint32_t> open_files_;  // the top-level file and the includes open in it
  std::vector<ListedFile> top_files_;
  bool listing_over_ = false;

  // Identifiers waiting for their lines: where each stands, its name in
  // name_text_.
  struct ShownName {
    uint32_t at;             // where its name begins in name_text_
    uint32_t length;         // bytes of name
    LineNumber shown_line;   // listing number of its numbered line
    uint32_t segment;        // 0: the numbered line's segment; k: its k-th continuation
    uint32_t shown_column;   // 0-based column in that segment's text
  };
  std::vector<ShownName> names_;
  std::string name_text_;
  std::size_t names_at_ = 0;  // the first not yet shown
  std::vector<LineSpan> spans_;  // the names of the segment being written

  // Each listing line's text: line n's from text_at_[n - 1] to the next.
  std::string text_;
  std::vector<uint64_t> text_at_;
};

/// The name a page title shows, its blanks around it taken off.
std::string_view title_name(std::string_view title);

}  // namespace qz
