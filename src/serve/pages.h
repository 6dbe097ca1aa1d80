// The server's pages and JSON answers, each made from one view of the index
// on a serving thread: the front and folder pages, the search, an
// identifier's entry, a source file, and the API's JSON. Easy to break:
// every byte from the index or a source file goes through append_html
// (render/html_text) or append_json_string (JSON), never straight into a page.
#pragma once

#include <string>
#include <string_view>

#include "serve/http_server.h"
#include "serve/served_index.h"

namespace qz {

/// A whole HTML page: the header with the search box, then body.
std::string page_frame(std::string_view title, std::string_view body);

/// An error page with its status.
HttpResponse error_page(unsigned status, std::string_view text);

/// The folder page of folder ("" for the front): its folders with their
/// counts, its files with their sizes; the front adds the index's figures.
HttpResponse folder_page(const IndexView& view, std::string_view folder);

/// The names starting with prefix, as a page (html) or JSON; the page of a
/// prefix that is a whole name of the index leads to that name's entry.
HttpResponse search_answer(const IndexView& view, std::string_view prefix, bool html);

/// The entry of name, as a page (html, references from page on) or JSON.
HttpResponse entry_answer(const IndexView& view, std::string_view name, bool html, std::size_t page);

/// The source file name with its line numbers and its identifiers linked.
HttpResponse source_page(const IndexView& view, std::string_view name);

}  // namespace qz
