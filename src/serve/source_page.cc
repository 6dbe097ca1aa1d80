// A source file as a page: each line numbered and anchored (#L12), each
// identifier linked to its entry with its kind on hover.
#include <string>

#include "kinds/kinds.h"
#include "serve/pages.h"
#include "serve/sources.h"
#include "serve/url_path.h"

namespace qz {

namespace {

// The lines of text with their numbers, the tokens linked.
void append_lines(std::string& out, std::string_view text, const FileKinds& kinds) {
  std::size_t next = 0;  // the next token
  std::size_t at = 0;
  LineNumber line = 1;
  while (at < text.size() || line == 1) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string n = std::to_string(line);
    out.append("<span class=\"line\" id=\"L" + n + "\"><a class=\"ln\" href=\"#L" + n + "\">" + n + "</a>");
    while (next < kinds.tokens.size() && kinds.tokens[next].offset < end) {
      const KindToken& t = kinds.tokens[next++];
      if (t.offset < at) continue;
      append_escaped(out, text.substr(at, t.offset - at));
      std::string_view name = text.substr(t.offset, t.length);
      at = t.offset + t.length;
      if (t.reserved) {
        append_escaped(out, name);
        continue;
      }
      std::string href = "/ident/";
      append_url_path(href, name);
      out.append(is_definition(t.kind) ? "<a class=\"def\" href=\"" : "<a href=\"");
      append_escaped(out, href);
      out.append("\" title=\"");
      out.append(kind_info(t.kind).name);
      out.append("\">");
      append_escaped(out, name);
      out.append("</a>");
    }
    append_escaped(out, text.substr(at, end - at));
    out.append("</span>\n");
    at = end + 1;
    ++line;
    if (end == text.size()) break;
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
  classify_text(text, kinds);
  std::string body;
  body.append("<h1 class=\"file\">");
  append_escaped(body, name);
  body.append("</h1>\n<pre class=\"source\">");
  append_lines(body, text, kinds);
  body.append("</pre>\n");
  HttpResponse r;
  r.body = page_frame(name, body);
  return r;
}

}  // namespace qz
