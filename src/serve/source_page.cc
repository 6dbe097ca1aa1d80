// A source file as a page: each line numbered and anchored (#L12), each
// identifier linked to its entry with its kind on hover (the one rendering
// of lines, render/source_line).
#include <string>
#include <vector>

#include "kinds/kinds.h"
#include "render/html_text.h"
#include "render/source_line.h"
#include "serve/pages.h"
#include "serve/sources.h"
#include "serve/url_path.h"

namespace qz {

namespace {

class IdentLinks final : public SpanLinks {
 public:
  bool span_href(std::string& out, const LineSpan& span) const override {
    out.append("/ident/");
    append_url_path(out, span.name);
    return true;
  }
};

// The lines of text with their numbers, the tokens linked.
void append_lines(std::string& out, std::string_view text, const FileKinds& kinds) {
  IdentLinks links;
  std::vector<LineSpan> spans;
  std::size_t next = 0;  // the next token
  std::size_t at = 0;
  for (LineNumber line = 1;; ++line) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    spans.clear();
    for (; next < kinds.tokens.size() && kinds.tokens[next].offset < end; ++next) {
      const KindToken& t = kinds.tokens[next];
      if (t.reserved || t.offset < at) continue;
      spans.push_back({static_cast<uint32_t>(t.offset - at), t.length, text.substr(t.offset, t.length),
                       kind_info(t.kind).letter, 0});
    }
    std::string n = std::to_string(line);
    out.append("<span class=\"line\" id=\"L" + n + "\"><a class=\"ln\" href=\"#L" + n + "\">" + n + "</a>");
    render_line(out, text.substr(at, end - at), spans.data(), spans.size(), links);
    // Each line is a block of its own: no line end between them, or the
    // page would show every line twice as high.
    out.append("</span>");
    if (end >= text.size() || end + 1 == text.size()) break;
    at = end + 1;
  }
}

}  // namespace

HttpResponse source_page(const IndexView& view, std::string_view name) {
  std::string text;
  switch (read_served(view, name, text)) {
    case SourceRead::kRead: break;
    case SourceRead::kNotServed: return error_page(404, "Not a file of the index");
    case SourceRead::kTooLarge: return error_page(413, "Too large to show");
    case SourceRead::kUnreadable: return error_page(404, "Cannot read the file now");
  }
  FileKinds kinds;
  classify_text(text, kinds, view.reading());
  std::string body;
  body.append("<h1 class=\"file\">");
  append_html(body, name);
  body.append("</h1>\n<pre class=\"source\">");
  append_lines(body, text, kinds);
  body.append("</pre>\n");
  HttpResponse r;
  r.body = page_frame(name, body);
  return r;
}

}  // namespace qz
