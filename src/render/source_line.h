// A line of a listing or of a source file with its identifiers as links,
// for the static site's listing and the live server's source pages alike.
// Pure functions: any thread. Easy to break: the spans must come in the
// order of the line and not overlap; one that does not fit is shown as
// plain text, never cut into the markup.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qz {

/// An identifier on a line.
struct LineSpan {
  uint32_t at = 0;        ///< byte offset of its first character in the line's text
  uint32_t length = 0;    ///< bytes of it the line shows (less than name when cut)
  std::string_view name;  ///< the identifier in full
  char kind = 0;          ///< its kind letter for the hover text; 0 for none
  uint64_t where = 0;     ///< the caller's own handle, handed back to its links
};

/// Where a line's identifiers lead.
class SpanLinks {
 public:
  /// Virtual, for the callers' links.
  virtual ~SpanLinks() = default;
  /// Appends the address span leads to, ready to stand inside a
  /// double-quoted attribute; false (nothing appended) for a link whose
  /// address the page's script gives.
  virtual bool span_href(std::string& out, const LineSpan& span) const = 0;
};

/// Appends text as HTML between tags, each span an <a> with its address,
/// its kind as the hover text, and data-n with the whole name when the line
/// shows only part of it. Spans out of order or past the text stay plain.
void render_line(std::string& out, std::string_view text, const LineSpan* spans, std::size_t n,
                 const SpanLinks& links);

}  // namespace qz
