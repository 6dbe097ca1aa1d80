/*
 * Turns the places of one identifier into a paged HTML entry. The places are first sorted into
 * definitions, declarations and references, then counted, and the references are split into runs
 * by file and into rows by distinct line. Later steps index into that sorted vector, so the sort
 * has to come first and the vector must stay unchanged afterwards. Rendering a page maps its
 * window of rows onto the three groups and writes the ones that fall inside it. Link addresses,
 * and the choice between text in the page and keys for a script, come from the EntryLinks passed
 * in.
 */
#include "render/entry.h"

#include <algorithm>
#include <span>
#include <unordered_map>

#include "kinds/kinds.h"
#include "render/html_text.h"

namespace qz {

namespace {

// Where a definition stands among an entry's definitions, lower first.
int definition_order(char letter) {
  Kind k;
  // An unknown letter leaves k unset, so it takes the rank of Kind::kOther instead of reading k.
  return kind_of_letter(letter, k) ? definition_rank(k, false) : definition_rank(Kind::kOther, false);
}

const char* plural(std::size_t n, const char* one, const char* many) { return n == 1 ? one : many; }

void append_count(std::string& out, std::size_t n, const char* one, const char* many) {
  append_number(out, static_cast<long long>(n));
  out.append(plural(n, one, many));
}

// Index of the first reference, or places.size() when there is none. It marks the start of the
// references only once order_places has run, because that puts them last.
std::size_t first_reference(const std::vector<EntryPlace>& places) {
  std::size_t i = 0;
  while (i < places.size() && places[i].role != PlaceRole::kReference) ++i;
  return i;
}

void append_heading(std::string& out, std::string_view name, const std::vector<EntryPlace>& places,
                    const EntryCounts& c, const EntryLayout& layout) {
  out.append("<h2");
  if (layout.anchor) {
    out.append(" id=\"");
    append_html(out, name);
    out.push_back('"');
  }
  out.append("><code>");
  append_html(out, name);
  out.append("</code> <small>");
  // The front place is a definition here, since definitions sort first. When there are several,
  // the heading names the kind of the best-ranked one.
  if (c.definitions > 0) {
    out.append(kind_word(places.front().kind));
    out.append(" \xC2\xB7 ");
  } else if (c.declarations > 0) {
    out.append("declared only \xC2\xB7 ");
  }
  append_count(out, c.references, " reference", " references");
  if (c.files > 0) {
    out.append(" in ");
    append_count(out, c.files, " file", " files");
  }
  out.append("</small></h2>\n");
}

// A place of a definition or a declaration: its kind, file:line and text.
void append_defining(std::string& out, const EntryPlace& p, const EntryLinks& links, const EntryLayout& layout) {
  out.append("<li><span class=\"k\">");
  append_html_text(out, kind_word(p.kind));
  out.append("</span> <a href=\"");
  links.place_href(out, p);
  out.append("\">");
  append_html_text(out, p.file);
  out.push_back(':');
  append_number(out, p.line);
  out.append("</a> <code>");
  append_line_text(out, p.text, layout.text_bytes);
  out.append("</code></li>\n");
}

// The ordered places [from, to) that the page's rows [first, end) hold, as
// a list under title.
void append_defining_group(std::string& out, const std::vector<EntryPlace>& places, std::size_t from,
                           std::size_t to, std::size_t first, std::size_t end, const char* title,
                           const EntryLinks& links, const EntryLayout& layout) {
  // Clips the group to the page. With definitions in [0, 12) and page rows [10, 20), places 10 and
  // 11 are listed; on the next page the range is empty and even the title is left out. Row numbers
  // serve as place indices here because definitions and declarations take one row each.
  from = std::max(from, first);
  to = std::min(to, end);
  if (from >= to) return;
  out.append("<h3>").append(title).append("</h3>\n<ul class=\"defs\">\n");
  for (std::size_t i = from; i < to; ++i) append_defining(out, places[i], links, layout);
  out.append("</ul>\n");
}

void append_pages(std::string& out, std::string_view name, const EntryCounts& c, const EntryLayout& layout,
                  const EntryLinks& links) {
  if (c.pages < 2) return;
  out.append("<nav class=\"pages\">References, page ");
  append_number(out, static_cast<long long>(layout.page + 1));
  out.append(" of ");
  append_number(out, static_cast<long long>(c.pages));
  out.push_back(':');
  for (std::size_t p = 0; p < c.pages; ++p) {
    if (p == layout.page) {
      out.append(" <b>");
      append_number(out, static_cast<long long>(p + 1));
      out.append("</b>");
      continue;
    }
    out.append(" <a href=\"");
    links.page_href(out, name, p);
    // The neighbours of the current page get rel="prev" and rel="next"; other links close the
    // attribute and carry no rel. Page numbers count from 0 in the links and from 1 in the text.
    out.append(p + 1 == layout.page ? "\" rel=\"prev\">" : p == layout.page + 1 ? "\" rel=\"next\">" : "\">");
    append_number(out, static_cast<long long>(p + 1));
    out.append("</a>");
  }
  out.append("</nav>\n");
}

// Rows whose text the page's script fills in: the line numbers, one a
// line (what a reader sees without the script), and in data-k each row's
// key less its line number, run-length coded ("D" or "D*COUNT", spaces
// between), since a file's rows mostly share one difference.
void append_keyed_rows(std::string& out, const std::vector<EntryPlace>& places, std::span<const std::size_t> rows,
                       const EntryLinks& links) {
  out.append("<pre class=\"lines\" data-k=\"");
  std::size_t i = 0;
  while (i < rows.size()) {
    uint64_t key = 0;
    links.line_key(places[rows[i]], key);
    const long long d = static_cast<long long>(key) - static_cast<long long>(places[rows[i]].line);
    std::size_t n = 1;
    // Extends the run while the next row has a key with the same difference. The bound is tested
    // before rows[i + n] is read, and n starts at 1, so i advances on each pass of the outer loop.
    for (uint64_t next = 0; i + n < rows.size() && links.line_key(places[rows[i + n]], next) &&
                            static_cast<long long>(next) - static_cast<long long>(places[rows[i + n]].line) == d;) {
      ++n;
    }
    if (i > 0) out.push_back(' ');
    append_number(out, d);
    if (n > 1) {
      out.push_back('*');
      append_number(out, static_cast<long long>(n));
    }
    i += n;
  }
  out.append("\">");
  for (std::size_t r : rows) {
    append_number(out, places[r].line);
    out.push_back('\n');
  }
  out.append("</pre>\n");
}

// Rows with their text in the page: each line's number, leading to it,
// and its text.
void append_text_rows(std::string& out, const std::vector<EntryPlace>& places, std::span<const std::size_t> rows,
                      const EntryLinks& links, const EntryLayout& layout) {
  out.append("<pre class=\"lines\">");
  for (std::size_t r : rows) {
    const EntryPlace& p = places[r];
    out.append("<a href=\"");
    links.place_href(out, p);
    out.append("\">");
    // Padded to six columns, so the texts line up inside the pre for line numbers of up to six
    // digits.
    append_number(out, p.line, 6);
    out.append("</a> ");
    append_line_text(out, p.text, layout.text_bytes);
    out.push_back('\n');
  }
  out.append("</pre>\n");
}

// One file's rows of the page (its places' indices, each line once), the
// file continued from the page before when `continued`.
void append_file_lines(std::string& out, const std::vector<EntryPlace>& places, const EntryFileRun& run,
                       std::span<const std::size_t> rows, bool continued, const EntryLinks& links,
                       const EntryLayout& layout) {
  uint64_t key = 0;
  // The first row decides for the whole file: if it has a key, the rows are written as keys and
  // the file's name becomes a link; otherwise the text goes into the page.
  const bool keyed = !rows.empty() && links.line_key(places[rows.front()], key);
  if (keyed) {
    out.append("<h4><a class=\"f\" href=\"");
    links.place_href(out, places[rows.front()]);
    out.append("\">");
  } else {
    out.append("<h4><span class=\"f\">");
  }
  append_html_text(out, places[run.from].file);
  out.append(keyed ? "</a> <small>" : "</span> <small>");
  // Counts the places of the whole run, not the rows on this page: two uses on one line count
  // twice, and a file split over two pages shows the same total on both.
  append_count(out, run.to - run.from, " reference", " references");
  if (continued) out.append(", continued");
  out.append("</small></h4>\n");
  if (keyed) {
    append_keyed_rows(out, places, rows, links);
  } else {
    append_text_rows(out, places, rows, links, layout);
  }
}

// The reference rows [first_line, end_line) of the entry.
void append_references(std::string& out, const std::vector<EntryPlace>& places, const std::vector<EntryFileRun>& runs,
                       const std::vector<std::size_t>& rows, std::size_t first_line, std::size_t end_line,
                       const EntryLinks& links, const EntryLayout& layout) {
  end_line = std::min(end_line, rows.size());
  if (runs.empty() || first_line >= end_line) return;
  out.append("<h3>References</h3>\n");
  // Runs lie in row order without gaps, so their end rows increase and a binary search finds the
  // first run reaching past first_line. With runs of rows [0, 5) and [5, 12) and first_line 6, it
  // lands on the second, which is marked as continued because 5 < 6.
  auto run = std::partition_point(runs.begin(), runs.end(),
                                  [&](const EntryFileRun& r) { return r.first_row + r.lines <= first_line; });
  for (; run != runs.end() && run->first_row < end_line; ++run) {
    const std::size_t from = std::max(first_line, run->first_row);
    const std::size_t to = std::min(end_line, run->first_row + run->lines);
    append_file_lines(out, places, *run, std::span<const std::size_t>(rows).subspan(from, to - from),
                      run->first_row < first_line, links, layout);
  }
}

}  // namespace

PlaceRole role_of_letter(char kind) {
  Kind k;
  // Tested first, because k holds nothing usable when the letter is unknown.
  if (!kind_of_letter(kind, k)) return PlaceRole::kReference;
  if (is_definition(k)) return PlaceRole::kDefinition;
  if (is_declaration(k)) return PlaceRole::kDeclaration;
  return PlaceRole::kReference;
}

std::string_view kind_word(char kind) {
  Kind k;
  if (!kind_of_letter(kind, k)) return {};
  // These kinds get wording of their own; the others use the name in the kinds table.
  switch (k) {
    case Kind::kOther: return "use";
    case Kind::kMacroParam: return "macro parameter";
    case Kind::kMacroBody: return "use in a macro";
    case Kind::kExtern: return "extern variable";
    case Kind::kMemberAccess: return "member use";
    default: return kind_info(k).name;
  }
}

// Sorts in two steps: a rank is worked out for each place in arrival order, then a permutation is
// sorted by role, rank and, for references, line.
void order_places(std::vector<EntryPlace>& places) {
  // Each reference file's rank: the order in which the files are first
  // met. Places come mostly file by file, so the last file is tried first.
  std::unordered_map<std::string_view, std::size_t> file_rank;
  std::vector<std::size_t> rank(places.size(), 0);
  std::string_view last_file;
  std::size_t last_rank = 0;
  bool any = false;
  for (std::size_t i = 0; i < places.size(); ++i) {
    const EntryPlace& p = places[i];
    if (p.role != PlaceRole::kReference) {
      // Declarations share rank 0, so the stable sort leaves them as they arrived.
      rank[i] = p.role == PlaceRole::kDefinition ? static_cast<std::size_t>(definition_order(p.kind)) : 0;
      continue;
    }
    // Compares the view's address and length, not its characters, which is cheap. The same name
    // stored elsewhere merely falls through to the map, which compares contents and returns the
    // same rank. The flag covers the first reference, whose empty file name could otherwise match
    // the initial last_file and skip the map.
    if (!any || p.file.data() != last_file.data() || p.file.size() != last_file.size()) {
      // The size is read before the insertion, so new files get 0, 1, 2 and so on; for a file
      // already there, emplace changes nothing and yields its old rank.
      last_rank = file_rank.emplace(p.file, file_rank.size()).first->second;
      last_file = p.file;
      any = true;
    }
    rank[i] = last_rank;
  }
  // Indices are sorted instead of the places because rank is indexed by original position and
  // would no longer match once places moved.
  std::vector<std::size_t> order(places.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  auto role = [&](std::size_t i) { return static_cast<int>(places[i].role); };
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    // Relies on the enumerators of PlaceRole standing in display order: definition, declaration,
    // reference.
    if (role(a) != role(b)) return role(a) < role(b);
    if (rank[a] != rank[b]) return rank[a] < rank[b];
    // False for definitions and declarations, which makes equal ranks a tie and keeps their
    // incoming order. Two references on the same line tie as well.
    return places[a].role == PlaceRole::kReference && places[a].line < places[b].line;
  });
  std::vector<EntryPlace> sorted;
  sorted.reserve(places.size());
  for (std::size_t i : order) sorted.push_back(places[i]);
  places.swap(sorted);
}

EntryCounts count_entry(const std::vector<EntryPlace>& places, const EntryLayout& layout) {
  EntryCounts c;
  std::size_t lines = 0;
  for (std::size_t i = 0; i < places.size(); ++i) {
    const EntryPlace& p = places[i];
    if (p.role == PlaceRole::kDefinition) ++c.definitions;
    if (p.role == PlaceRole::kDeclaration) ++c.declarations;
    if (p.role != PlaceRole::kReference) continue;
    ++c.references;
    // Ordered places hold each file's references together, by line.
    bool new_file = i == 0 || places[i - 1].role != PlaceRole::kReference || places[i - 1].file != p.file;
    if (new_file) ++c.files;
    // new_file is true at i == 0, so places[i - 1] is not read there. It also gives a file's first
    // line a row when the previous file ended on the same line number.
    if (new_file || places[i - 1].line != p.line) ++lines;
  }
  // A setting of 0 becomes 1 to keep the division below valid; render applies the same floor, so
  // both agree on where pages break.
  std::size_t per = std::max<std::size_t>(layout.lines_per_page, 1);
  std::size_t rows = c.definitions + c.declarations + lines;
  // Rounds up: 2001 rows at 1000 a page make 3 pages. An entry without rows still has one page,
  // which render's c.pages - 1 depends on.
  c.pages = std::max<std::size_t>(1, (rows + per - 1) / per);
  return c;
}

// Reorders the caller's vector and keeps a reference to it. runs_ and rows_ hold indices into it,
// so changing the vector while this object is in use would make them point at the wrong places.
EntryPages::EntryPages(std::vector<EntryPlace>& places, const EntryLayout& layout) : places_(places) {
  order_places(places);
  counts_ = count_entry(places, layout);
  for (std::size_t i = first_reference(places); i < places.size(); ++i) {
    if (runs_.empty() || places[i].file != places[runs_.back().from].file) {
      // Opens an empty run whose first row is the next one to be added.
      runs_.push_back({i, i, rows_.size(), 0});
    }
    EntryFileRun& r = runs_.back();
    // An empty run takes its first place as a row without looking at places[i - 1], which may
    // belong to another file or not exist. Further places on the same line extend the run but add
    // no row.
    if (r.to == r.from || places[i].line != places[i - 1].line) {
      rows_.push_back(i);
      ++r.lines;
    }
    r.to = i + 1;
  }
}

void EntryPages::render(std::string& out, std::string_view name, const EntryLinks& links,
                        const EntryLayout& layout) const {
  const EntryCounts& c = counts_;
  EntryLayout shown = layout;
  shown.lines_per_page = std::max<std::size_t>(layout.lines_per_page, 1);
  // A page past the end shows the last one. The clamped copy is what the helpers below receive, so
  // the rows and the page links agree.
  shown.page = std::min(layout.page, c.pages - 1);
  out.append("<section class=\"entry\">\n");
  append_heading(out, name, places_, c, shown);
  // A page holds lines_per_page rows: the definitions, the declarations,
  // then the reference lines, in that order.
  const std::size_t first = shown.page * shown.lines_per_page;
  const std::size_t end = first + shown.lines_per_page;
  const std::size_t defining = c.definitions + c.declarations;
  append_defining_group(out, places_, 0, c.definitions, first, end, "Definitions", links, shown);
  append_defining_group(out, places_, c.definitions, defining, first, end, "Declarations", links, shown);
  append_pages(out, name, c, shown, links);
  // Reference rows count from 0 after the defining rows. With 3 defining rows and 10 rows a page,
  // page 0 shows reference rows [0, 7) and page 1 [7, 17). The tests before subtracting keep the
  // unsigned values from wrapping when the page lies within the defining rows.
  append_references(out, places_, runs_, rows_, first > defining ? first - defining : 0,
                    end > defining ? end - defining : 0, links, shown);
  append_pages(out, name, c, shown, links);
  out.append("</section>\n");
}

EntryCounts render_entry(std::string& out, std::string_view name, std::vector<EntryPlace>& places,
                         const EntryLinks& links, const EntryLayout& layout) {
  // Leaves the caller's places sorted. For several pages of one entry, keeping an EntryPages
  // avoids repeating the sort and the count.
  EntryPages entry(places, layout);
  entry.render(out, name, links, layout);
  return entry.counts();
}

// Returns a view into the caller's bytes, so it lives no longer than they do. The limit applies
// after trimming, so indentation does not use it up.
std::string_view shown_line(std::string_view text, std::size_t max_bytes, bool& cut) {
  auto blank = [](char ch) { return ch == ' ' || ch == '\t' || ch == '\f' || ch == '\v' || ch == '\r'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  cut = text.size() > max_bytes;
  if (cut) {
    // text[end] is in range because the text is longer than max_bytes. With a limit of 4, "abc"
    // followed by the two-byte character C3 A9 is 5 bytes; text[4] is a continuation byte, so the
    // cut moves back to 3 and leaves "abc".
    std::size_t end = max_bytes;
    // Back to the first byte of the character the cut falls in.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text = text.substr(0, end);
  }
  return text;
}

void append_line_text(std::string& out, std::string_view text, std::size_t max_bytes) {
  bool cut = false;
  // Cutting comes before escaping, so the limit counts source bytes and cannot split an entity
  // such as &amp;. The ellipsis is added on top of the limit.
  append_html_text(out, shown_line(text, max_bytes, cut));
  if (cut) out.append("\xE2\x80\xA6");
}

}  // namespace qz
