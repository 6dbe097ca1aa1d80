/*
 * Builds the folder pages, the search answers and the error pages from one view of the index. Each
 * page is put together as a body string first and then wrapped by page_frame, which escapes the
 * title but inserts the body as it stands, so escaping is done while the body is built. There is
 * no stored folder tree: contents_of works out a folder from the sorted list of file names on each
 * call.
 */
#include "serve/pages.h"

#include <algorithm>
#include <map>
#include <vector>

#include "companion/answers.h"
#include "render/html_text.h"
#include "serve/url_path.h"

namespace qz {

namespace {

// Most names a search answers with.
constexpr std::size_t kMostNames = 200;

// Escapes href too, since it stands inside a quoted attribute; percent-encoding the path is left
// to the caller.
void append_link(std::string& out, std::string_view href, std::string_view text) {
  out.append("<a href=\"");
  append_html(out, href);
  out.append("\">");
  append_html(out, text);
  out.append("</a>");
}

std::string folder_href(std::string_view folder) {
  std::string href = "/tree/";
  append_url_path(href, folder);
  return href;
}

// The path of links from the front to folder.
void append_crumbs(std::string& out, std::string_view folder) {
  out.append("<nav class=\"crumbs\"><a href=\"/\">top</a>");
  // Each link spans from the start of folder to the end of its own part: for "a/b" the first shows
  // "a" and leads to /tree/a, the second shows "b" and leads to /tree/a/b.
  std::size_t start = 0;
  while (start < folder.size()) {
    std::size_t end = folder.find('/', start);
    if (end == std::string_view::npos) end = folder.size();
    out.append(" / ");
    append_link(out, folder_href(folder.substr(0, end)), folder.substr(start, end - start));
    start = end + 1;
  }
  out.append("</nav>\n");
}

// One folder's folders and files below prefix (ending in '/' or empty).
struct FolderContents {
  // Totals over the files at every depth below the subfolder, not just those directly in it.
  struct Sub {
    std::size_t files = 0;
    uint64_t bytes = 0;
  };
  // The names are views into the view's file list and files points at its elements, so a
  // FolderContents must not outlive the IndexView it came from. The map also puts the folders in
  // name order.
  std::map<std::string_view, Sub> folders;
  std::vector<const ServedFile*> files;
};

FolderContents contents_of(const IndexView& view, std::string_view prefix) {
  FolderContents c;
  const std::vector<ServedFile>& files = view.files();
  // The binary search needs files() sorted by name. Names sharing a prefix then stand next to each
  // other, so the loop starts at the first and ends at the first name without it, leaving the rest
  // of the index untouched.
  auto it = std::lower_bound(files.begin(), files.end(), prefix,
                             [](const ServedFile& f, std::string_view p) { return f.name < p; });
  for (; it != files.end() && std::string_view(it->name).starts_with(prefix); ++it) {
    std::string_view rest = std::string_view(it->name).substr(prefix.size());
    // With prefix "src/", the files "src/a/b/y.c" of 5 bytes and "src/a/x.c" of 10 have a slash
    // left and count towards folder "a" (2 files, 15 bytes), while "src/m.c" has none and is
    // listed as a file.
    std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) {
      c.files.push_back(&*it);
    } else {
      FolderContents::Sub& s = c.folders[rest.substr(0, slash)];
      ++s.files;
      s.bytes += it->size;
    }
  }
  return c;
}

}  // namespace

// body goes in unescaped, so the caller must have escaped what it took from the index or the
// request.
std::string page_frame(std::string_view title, std::string_view body) {
  std::string out =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>";
  append_html(out, title);
  out.append(
      " - qz-serve</title><link rel=\"stylesheet\" href=\"/static/serve.css\">"
      "<script src=\"/static/serve.js\" defer></script></head><body>\n"
      "<header><a class=\"home\" href=\"/\">qz</a><form action=\"/search\" method=\"get\" role=\"search\">"
      "<input id=\"q\" name=\"q\" autocomplete=\"off\" spellcheck=\"false\" placeholder=\"Search identifiers\" "
      "aria-label=\"Search identifiers\"><ul id=\"suggest\" role=\"listbox\"></ul></form></header>\n<main>\n");
  out.append(body);
  out.append("</main></body></html>\n");
  return out;
}

HttpResponse error_page(unsigned status, std::string_view text) {
  std::string body = "<h1>";
  append_html(body, text);
  body.append("</h1>\n");
  HttpResponse r;
  r.status = status;
  r.body = page_frame(text, body);
  return r;
}

HttpResponse folder_page(const IndexView& view, std::string_view folder) {
  std::string prefix(folder);
  // The slash keeps "src" from also matching "src2/a.c". The front keeps an empty prefix, which
  // matches every file.
  if (!prefix.empty()) prefix.push_back('/');
  FolderContents c = contents_of(view, prefix);
  // A folder exists only through the files below it, so finding nothing means it is unknown. The
  // front is exempt and shows an empty table for an empty index.
  if (!folder.empty() && c.folders.empty() && c.files.empty()) return error_page(404, "No such folder");
  std::string body;
  append_crumbs(body, folder);
  if (folder.empty()) {
    body.append("<p class=\"figures\">" + std::to_string(view.files().size()) + " files, " +
                std::to_string(view.lines()) + " lines listed, index generation " +
                std::to_string(view.generation()) + "</p>\n");
  }
  body.append("<table class=\"tree\"><thead><tr><th>name</th><th>files</th><th>bytes</th></tr></thead><tbody>\n");
  for (const auto& [name, sub] : c.folders) {
    body.append("<tr class=\"dir\"><td>");
    append_link(body, folder_href(prefix + std::string(name)), std::string(name) + "/");
    body.append("</td><td>" + std::to_string(sub.files) + "</td><td>" + std::to_string(sub.bytes) + "</td></tr>\n");
  }
  for (const ServedFile* f : c.files) {
    std::string href = "/source/";
    append_url_path(href, f->name);
    body.append("<tr class=\"file\"><td>");
    // Only the part after the folder is shown, while the link carries the full name.
    append_link(body, href, std::string_view(f->name).substr(prefix.size()));
    body.append("</td><td></td><td>" + std::to_string(f->size) + "</td></tr>\n");
  }
  body.append("</tbody></table>\n");
  HttpResponse r;
  r.body = page_frame(folder.empty() ? "qz-serve" : folder, body);
  return r;
}

HttpResponse search_answer(const IndexView& view, std::string_view prefix, bool html) {
  std::vector<std::string> names;
  std::string why;
  bool truncated = false;
  // An empty prefix is not looked up; it gives an empty list of names, not an error.
  if (!prefix.empty() && !view.names_with_prefix(prefix, kMostNames, names, &truncated, &why)) {
    return error_page(500, why);
  }
  HttpResponse r;
  // Looking at the first name is enough when the names come sorted, since a name sorts before the
  // longer ones that start with it: "read" before "read_all". The JSON answer does not redirect
  // and lists the whole name with the others.
  if (html && !names.empty() && names.front() == prefix) {
    // The search box sent a whole name (Enter before any suggestion came):
    // its entry is the best match.
    r.status = 302;
    std::string to = "/ident/";
    append_url_path(to, prefix);
    r.headers.emplace_back("Location", to);
    r.body = page_frame(prefix, "<p><a href=\"" + to + "\">" + to + "</a></p>\n");
    return r;
  }
  if (!html) {
    r.content_type = "application/json";
    r.body = "{\"query\":\"";
    append_json_string(r.body, prefix);
    r.body.append("\",\"names\":[");
    for (std::size_t i = 0; i < names.size(); ++i) {
      r.body.append(i ? ",\"" : "\"");
      append_json_string(r.body, names[i]);
      r.body.push_back('"');
    }
    r.body.append(truncated ? "],\"truncated\":true}\n" : "],\"truncated\":false}\n");
    return r;
  }
  std::string body = "<h1>Names starting with <code>";
  append_html(body, prefix);
  body.append("</code></h1>\n");
  if (names.empty()) body.append("<p>None.</p>\n");
  body.append("<ul class=\"names\">\n");
  for (const std::string& n : names) {
    std::string href = "/ident/";
    append_url_path(href, n);
    body.append("<li>");
    append_link(body, href, n);
    body.append("</li>\n");
  }
  body.append("</ul>\n");
  if (truncated) body.append("<p>The first " + std::to_string(kMostNames) + " only.</p>\n");
  r.body = page_frame(prefix, body);
  return r;
}

}  // namespace qz
