// An identifier's entry as a page (the one rendering of entries) and as
// the API's JSON.
#include "render/entry.h"
#include "render/html_text.h"
#include "serve/index_entry.h"
#include "serve/pages.h"
#include "serve/url_path.h"

namespace qz {

namespace {

// Places lead to their line of the source page (a file the server does not
// show gets the page that says so); pages to the entry's ?page=N.
class ServeLinks final : public EntryLinks {
 public:
  void place_href(std::string& out, const EntryPlace& place) const override {
    out.append("/source/");
    append_url_path(out, place.file);
    out.append("#L" + std::to_string(place.line));
  }
  void page_href(std::string& out, std::string_view name, std::size_t page) const override {
    out.append("/ident/");
    append_url_path(out, name);
    out.append("?page=" + std::to_string(page + 1));
  }
};

}  // namespace

HttpResponse entry_answer(const IndexView& view, std::string_view name, bool html, std::size_t page) {
  FoundEntry e;
  std::string why;
  if (!find_entry(view, name, e, &why)) return error_page(500, why);
  HttpResponse r;
  if (e.total == 0) r.status = 404;
  if (!html) {
    r.content_type = "application/json";
    append_entry_json(r.body, e);
    return r;
  }
  std::string body;
  if (e.total == 0) {
    body.append("<h2><code>");
    append_html(body, name);
    body.append("</code></h2>\n<p>Not in the index.</p>\n");
  } else {
    if (e.truncated) {
      body.append("<p>" + std::to_string(e.total) + " places; the first " + std::to_string(kMostPlaces) +
                  " are shown.</p>\n");
    }
    EntryLayout layout;
    layout.page = page;
    render_entry(body, name, e.places, ServeLinks(), layout);
  }
  r.body = page_frame(name, body);
  return r;
}

}  // namespace qz
