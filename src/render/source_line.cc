/*
 * Turns one line into HTML in a single pass over its spans. The position col marks the first byte
 * not yet written, so gaps and the tail go out as escaped text, and a span starting before it is
 * skipped. SpanLinks supplies the addresses and kind_word the titles.
 */
#include "render/source_line.h"

#include "render/entry.h"
#include "render/html_text.h"

namespace qz {

void render_line(std::string& out, std::string_view text, const LineSpan* spans, std::size_t n,
                 const SpanLinks& links) {
  std::size_t col = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const LineSpan& s = spans[i];
    if (s.at < col || s.at >= text.size() || s.length == 0) continue;
    // Clamping keeps col within text; otherwise the final substr could throw.
    std::size_t len = std::min<std::size_t>(s.length, text.size() - s.at);
    append_html_text(out, text.substr(col, s.at - col));
    std::string_view shown = text.substr(s.at, len);
    out.append("<a");
    std::size_t mark = out.size();
    out.append(" href=\"");
    if (links.span_href(out, s)) {
      out.push_back('"');
    } else {
      // Takes back the attribute already opened, leaving no empty href.
      out.resize(mark);
    }
    std::string_view word = kind_word(s.kind);
    if (s.kind != 0 && !word.empty()) {
      out.append(" title=\"");
      append_html(out, word);
      out.push_back('"');
    }
    if (shown != s.name) {
      // Cut short by a break, or cut by the scanner: the name in full.
      out.append(" data-n=\"");
      append_html(out, s.name);
      out.push_back('"');
    }
    out.push_back('>');
    append_html_text(out, shown);
    out.append("</a>");
    col = s.at + len;
  }
  append_html_text(out, text.substr(col));
}

}  // namespace qz
