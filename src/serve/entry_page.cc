// An identifier's entry as a page and as the API's JSON.
#include <map>
#include <vector>

#include "companion/answers.h"
#include "serve/entry.h"
#include "serve/pages.h"
#include "serve/url_path.h"

namespace qz {

namespace {

// References shown on one page of an entry.
constexpr std::size_t kPlacesPerPage = 1000;

void append_place_json(std::string& out, const EntryPlace& p) {
  out.append("{\"file\":\"");
  append_json_string(out, p.file);
  out.append("\",\"line\":" + std::to_string(p.line) + ",\"column\":" + std::to_string(p.column) + ",\"kind\":\"");
  out.append(kind_info(p.kind).name);
  out.append("\",\"text\":\"");
  append_json_string(out, p.text);
  out.append("\"}");
}

void append_list_json(std::string& out, std::string_view key, const std::vector<EntryPlace>& list) {
  out.append(",\"").append(key).append("\":[");
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i) out.push_back(',');
    append_place_json(out, list[i]);
  }
  out.push_back(']');
}

std::string entry_json(const Entry& e) {
  std::string out = "{\"name\":\"";
  append_json_string(out, e.name);
  out.push_back('"');
  append_list_json(out, "definitions", e.definitions);
  append_list_json(out, "declarations", e.declarations);
  append_list_json(out, "references", e.references);
  out.append(",\"total\":" + std::to_string(e.total) + ",\"truncated\":" + (e.truncated ? "true" : "false") + "}\n");
  return out;
}

// The place's file and line, linked to that line when the file is served.
void append_place_html(std::string& out, const EntryPlace& p, bool with_file) {
  out.append("<li><span class=\"at\">");
  std::string shown = with_file ? p.file + ":" + std::to_string(p.line) : std::to_string(p.line);
  if (p.served) {
    std::string href = "/source/";
    append_url_path(href, p.file);
    href.append("#L" + std::to_string(p.line));
    out.append("<a href=\"");
    append_escaped(out, href);
    out.append("\">");
    append_escaped(out, shown);
    out.append("</a>");
  } else {
    append_escaped(out, shown);
  }
  out.append("</span> <span class=\"kind\">");
  out.append(kind_info(p.kind).name);
  out.append("</span> <code>");
  append_escaped(out, p.text);
  out.append("</code></li>\n");
}

void append_section(std::string& out, std::string_view title, const std::vector<EntryPlace>& list) {
  if (list.empty()) return;
  out.append("<section class=\"").append(title).append("\"><h2>").append(title);
  out.append(" (" + std::to_string(list.size()) + ")</h2><ul>\n");
  for (const EntryPlace& p : list) append_place_html(out, p, true);
  out.append("</ul></section>\n");
}

// The references of one page, grouped by file (in the order files first
// appear), each file's line shown once, with counts per file.
void append_references(std::string& out, const Entry& e, std::size_t page) {
  const std::vector<EntryPlace>& refs = e.references;
  std::size_t from = page * kPlacesPerPage;
  std::size_t to = std::min(refs.size(), from + kPlacesPerPage);
  out.append("<section class=\"references\"><h2>references (" + std::to_string(refs.size()) + ")</h2>\n");
  std::vector<std::string_view> order;
  std::map<std::string_view, std::vector<const EntryPlace*>> by_file;
  for (std::size_t i = from; i < to; ++i) {
    auto [it, fresh] = by_file.try_emplace(refs[i].file);
    if (fresh) order.push_back(refs[i].file);
    if (it->second.empty() || it->second.back()->line != refs[i].line) it->second.push_back(&refs[i]);
  }
  for (std::string_view file : order) {
    const std::vector<const EntryPlace*>& places = by_file[file];
    out.append("<h3>");
    append_escaped(out, file);
    out.append(" <span class=\"count\">(" + std::to_string(places.size()) + ")</span></h3><ul>\n");
    for (const EntryPlace* p : places) append_place_html(out, *p, false);
    out.append("</ul>\n");
  }
  out.append("</section>\n");
  if (refs.size() > kPlacesPerPage) {
    std::string base = "/ident/";
    append_url_path(base, e.name);
    out.append("<nav class=\"pages\">");
    for (std::size_t p = 0; p * kPlacesPerPage < refs.size(); ++p) {
      std::string n = std::to_string(p + 1);
      if (p == page) {
        out.append("<b>" + n + "</b> ");
      } else {
        out.append("<a href=\"");
        append_escaped(out, base + "?page=" + n);
        out.append("\">" + n + "</a> ");
      }
    }
    out.append("</nav>\n");
  }
}

}  // namespace

HttpResponse entry_answer(const IndexView& view, std::string_view name, bool html, std::size_t page) {
  Entry e;
  std::string why;
  if (!make_entry(view, name, e, &why)) return error_page(500, why);
  HttpResponse r;
  if (!html) {
    r.content_type = "application/json";
    r.body = entry_json(e);
    if (e.total == 0) r.status = 404;
    return r;
  }
  std::string body = "<h1 class=\"ident\">";
  append_escaped(body, name);
  body.append("</h1>\n");
  if (e.total == 0) {
    body.append("<p>Not in the index.</p>\n");
    r.status = 404;
  }
  if (e.truncated) {
    body.append("<p>" + std::to_string(e.total) + " places; the first " + std::to_string(kMostPlaces) +
                " are shown.</p>\n");
  }
  append_section(body, "definitions", e.definitions);
  append_section(body, "declarations", e.declarations);
  if (!e.references.empty()) append_references(body, e, page);
  r.body = page_frame(name, body);
  return r;
}

}  // namespace qz
