#include "html/html_pages.h"

#include <algorithm>
#include <map>
#include <memory>

#include "html/html_names.h"
#include "kinds/kinds.h"
#include "render/html_text.h"

namespace qz {

namespace {

std::string listing_file(std::size_t k) { return site_file('l', k); }
std::string xref_file(std::size_t k) { return site_file('x', k); }

const char* plural(std::size_t n, const char* one, const char* many) { return n == 1 ? one : many; }

std::string part_file(std::size_t entry, std::size_t part) {
  std::string name = "r";
  append_number(name, static_cast<long long>(entry + 1));
  name.push_back('-');
  append_number(name, static_cast<long long>(part + 1));
  name.append(".html");
  return name;
}

constexpr std::size_t kBlockEntries = 4096;  // entries one job of the pool formats
constexpr std::size_t kWave = 32;            // blocks made side by side before they are written

// An entry's places lead to their listing lines; its pages are part files.
class SiteEntryLinks final : public EntryLinks {
 public:
  SiteEntryLinks(const SiteWriter& site, std::size_t entry) : site_(site), entry_(entry) {}
  void place_href(std::string& out, const EntryPlace& p) const override {
    site_.append_line_href(out, static_cast<LineNumber>(p.where));
  }
  void page_href(std::string& out, std::string_view, std::size_t page) const override {
    out.append(part_file(entry_, page));
  }
  // The script finds a reference's text by its listing number, in the
  // line table of the listing file that shows it.
  bool line_key(const EntryPlace& p, uint64_t& key) const override {
    key = p.where;
    return true;
  }

 private:
  const SiteWriter& site_;
  std::size_t entry_;
};

// The listing numbers of one identifier's references, in listing order.
void entry_lines(const ShardedTable& symbols, const EntryRef& e, std::vector<LineNumber>& lines) {
  lines.clear();
  const SymbolTable& t = symbols.shard(e.shard);
  for (BlockRef b = symbols.identifier(e).first_ref; b != 0;) {
    const ReferenceBlock& rb = t.references[b];
    for (int k = 0; k < rb.count; ++k) lines.push_back(rb.line(k));
    b = rb.next;
  }
}

// The search's line of one entry: its name, and when it has a definition,
// a tab, the definition's kind letter, a tab and its listing number (the
// script leads the listing's names there). Names are letters, digits and
// underscores: they stand as they are in a script's string.
std::string search_line(std::string_view name, const std::vector<EntryPlace>& places, const EntryCounts& c) {
  std::string line(name);
  if (c.definitions > 0) {
    line.append("\\t");
    line.push_back(places.front().kind);
    line.append("\\t");
    append_number(line, static_cast<long long>(places.front().where));
  }
  return line;
}

// The script's words for the kind letters of the search's data.
void append_kind_words(std::string& out) {
  out.append("var QZ_KINDS={");
  for (std::size_t i = 0; i < kKindCount; ++i) {
    if (i > 0) out.push_back(',');
    out.push_back('"');
    append_js_string(out, std::string_view(&kKindTable[i].letter, 1));
    out.append("\":\"");
    append_js_string(out, kind_word(kKindTable[i].letter));
    out.push_back('"');
  }
  out.append("};\n");
}

}  // namespace

std::string SitePages::nav_bar(std::string_view extra) {
  std::string nav =
      "<nav class=\"bar\"><a href=\"index.html\" data-key=\"h\">Files</a> <a href=\"x1.html\" "
      "data-key=\"x\">Cross-reference</a>";
  nav.append(extra);
  nav.append(" <span class=\"keys\">keys: n p x h /</span></nav>\n");
  return nav;
}

void SitePages::entry_places(std::string_view name, const std::vector<LineNumber>& lines,
                             std::vector<EntryPlace>& places) const {
  const std::vector<LineSegment>& segs = site_.map().segments();
  const LineNumber end = site_.map().end();
  places.clear();
  std::size_t seg = 0;
  for (LineNumber n : lines) {
    // Only a forced break on the run's very last line records a number
    // past the listing's end: the identifier stands on that last line.
    if (n >= end) n = end - 1;
    if (segs.empty()) break;
    if (!(segs[seg].listing_line <= n && (seg + 1 == segs.size() || n < segs[seg + 1].listing_line))) {
      auto it = std::upper_bound(segs.begin(), segs.end(), n,
                                 [](LineNumber v, const LineSegment& x) { return v < x.listing_line; });
      seg = it == segs.begin() ? 0 : static_cast<std::size_t>(it - segs.begin()) - 1;
    }
    const LineSegment& sg = segs[seg];
    EntryPlace p;
    p.file = shown_files_[sg.file];
    p.line = sg.file_line + (n - sg.listing_line);
    p.text = site_.line_text(n);
    p.where = static_cast<uint64_t>(n);
    if (const SourceFacts::Defining* d = sources_.defining(sg.file, p.line, name)) {
      p.kind = d->kind;
      p.column = d->column;
      p.role = role_of_letter(d->kind);
    }
    places.push_back(p);
  }
}

// Reads the table, the map and the listing's texts only, so blocks are
// made side by side.
void SitePages::format_block(const ShardedTable& symbols, std::size_t first, std::size_t last,
                             XrefBlock& block) const {
  const std::vector<EntryRef>& order = symbols.report_order();
  std::vector<LineNumber> lines;
  std::vector<EntryPlace> places;
  EntryLayout layout;
  layout.lines_per_page = site_.limits().entry_lines;
  for (std::size_t index = first; index < last; ++index) {
    const IdentifierBlock& id = symbols.identifier(order[index]);
    std::string_view name(id.name, id.length);
    entry_lines(symbols, order[index], lines);
    entry_places(name, lines, places);
    SiteEntryLinks links(site_, index);
    layout.page = 0;
    const EntryPages entry(places, layout);
    entry.render(block.html, name, links, layout);
    const EntryCounts& c = entry.counts();
    block.ends.push_back(block.html.size());
    for (const EntryPlace& p : places) {
      if (p.role == PlaceRole::kReference) block.quoted.push_back(static_cast<LineNumber>(p.where));
    }
    block.search.push_back(search_line(name, places, c));
    if (c.pages < 2) continue;
    // A very large entry: its first page stands in the cross-reference and,
    // with every other, on a page of its own.
    BigEntry big{index, std::string(name), std::vector<std::string>(c.pages)};
    for (std::size_t p = 0; p < c.pages; ++p) {
      layout.page = p;
      entry.render(big.bodies[p], name, links, layout);
    }
    block.big.push_back(std::move(big));
  }
}

// The cross-reference as it is written, page by page, and the search's data.
struct SitePages::XrefState {
  bool split = false;                    // the search's names are in a file per first two characters
  std::string page;                      // the entries of the page being filled
  std::vector<std::string> first_names;  // the first name of each page
  std::string last_name;                 // the last name put on a page
  std::string names;                     // the search's lines of the current key
  std::string key;                       // that key
  std::string keys;                      // the keys written, blank-separated
};

void SitePages::close_xref_page(XrefState& x, bool last) {
  std::size_t k = x.first_names.size();
  std::string out = site_.head("Cross-reference: " + x.first_names.back() + " to " + x.last_name, "xref");
  if (k > 1) out.append("<link rel=\"prev\" href=\"" + xref_file(k - 1) + "\">\n");
  if (!last) out.append("<link rel=\"next\" href=\"" + xref_file(k + 1) + "\">\n");
  out.append("</head>\n<body class=\"xref\">\n");
  std::string extra;
  if (k > 1) extra.append(" <a href=\"" + xref_file(k - 1) + "\">\xE2\x86\x90 Previous</a>");
  if (!last) extra.append(" <a href=\"" + xref_file(k + 1) + "\">Next \xE2\x86\x92</a>");
  std::string nav = nav_bar(extra);
  out.append(nav).append("<main>\n<h1>Cross-reference: <code>");
  append_html(out, x.first_names.back());
  out.append("</code> to <code>");
  append_html(out, x.last_name);
  out.append("</code></h1>\n");
  out.append(x.page).append("</main>\n").append(nav).append("</body>\n</html>\n");
  site_.write(xref_file(k), out);
  x.page.clear();
}

void SitePages::write_big(const BigEntry& big) {
  for (std::size_t p = 0; p < big.bodies.size(); ++p) {
    std::string title = big.name + ", references page " + std::to_string(p + 1);
    std::string out = site_.head(title, "xref");
    if (p > 0) out.append("<link rel=\"prev\" href=\"" + part_file(big.entry, p - 1) + "\">\n");
    if (p + 1 < big.bodies.size()) out.append("<link rel=\"next\" href=\"" + part_file(big.entry, p + 1) + "\">\n");
    out.append("</head>\n<body class=\"xref\">\n");
    std::string nav = nav_bar("");
    out.append(nav).append("<main>\n").append(big.bodies[p]).append("</main>\n").append(nav);
    out.append("</body>\n</html>\n");
    site_.write(part_file(big.entry, p), out);
  }
}

void SitePages::take_block(const ShardedTable& symbols, std::size_t first, const XrefBlock& block, XrefState& x) {
  const std::vector<EntryRef>& order = symbols.report_order();
  for (LineNumber line : block.quoted) {
    const auto n = static_cast<std::size_t>(line);
    if (n >= quoted_.size()) quoted_.resize(std::max(n + 1, quoted_.size() * 2), 0);
    quoted_[n] = 1;
  }
  std::size_t from = 0, big = 0;
  for (std::size_t k = 0; k < block.ends.size(); ++k) {
    std::size_t index = first + k;
    const IdentifierBlock& id = symbols.identifier(order[index]);
    std::string_view name(id.name, id.length);
    if (x.page.empty()) x.first_names.emplace_back(name);
    std::string_view name_key = name.substr(0, 2);
    if (x.split && name_key != x.key) {
      flush_names(x);
      x.key.assign(name_key);
    }
    if (!x.names.empty()) x.names.append("\\n");
    x.names.append(block.search[k]);
    x.page.append(block.html, from, block.ends[k] - from);
    from = block.ends[k];
    if (big < block.big.size() && block.big[big].entry == index) write_big(block.big[big++]);
    x.last_name.assign(name);
    if (x.page.size() >= site_.limits().page_bytes) close_xref_page(x, false);
  }
}

// Writes the search's names of the current key, for a site whose names
// are split by their first two characters.
void SitePages::flush_names(XrefState& x) {
  if (!x.split || x.names.empty()) return;
  std::string file = "s";
  for (char c : x.key) {
    const char* hex = "0123456789abcdef";
    file.push_back(hex[static_cast<unsigned char>(c) >> 4]);
    file.push_back(hex[static_cast<unsigned char>(c) & 15]);
  }
  if (!x.keys.empty()) x.keys.push_back(' ');
  x.keys.append(x.key);
  site_.write(file + ".js", "QZ_SEARCH[\"" + x.key + "\"]=\"" + x.names + "\";\n");
  x.names.clear();
}

void SitePages::write_xref(const ShardedTable& symbols, WorkerPool& pool) {
  shown_files_.clear();
  for (const std::string& n : site_.map().names()) shown_files_.push_back(site_path(n));
  const std::vector<EntryRef>& order = symbols.report_order();
  XrefState x;
  x.split = order.size() > site_.limits().search_names;
  // Blocks are made a wave at a time on the pool, and written in order.
  const std::size_t blocks = (order.size() + kBlockEntries - 1) / kBlockEntries;
  std::vector<XrefBlock> made(kWave);
  for (std::size_t w0 = 0; w0 < blocks; w0 += kWave) {
    std::size_t count = std::min(kWave, blocks - w0);
    if (progress_ != nullptr) {
      progress_->show("writing the cross-reference, entry " + std::to_string(w0 * kBlockEntries + 1) + " of " +
                      std::to_string(order.size()));
    }
    for (std::size_t i = 0; i < count; ++i) made[i] = XrefBlock();
    pool.share_out(count, [&](std::size_t i) {
      std::size_t first = (w0 + i) * kBlockEntries;
      format_block(symbols, first, std::min(first + kBlockEntries, order.size()), made[i]);
    });
    for (std::size_t i = 0; i < count; ++i) take_block(symbols, (w0 + i) * kBlockEntries, made[i], x);
  }
  if (!x.page.empty()) close_xref_page(x, true);
  write_line_tables(pool);
  if (x.first_names.empty()) {
    // No identifier: one page that says so, so that every link has its file.
    x.first_names.emplace_back();
    std::string out = site_.head("Cross-reference", "xref");
    out.append("</head>\n<body class=\"xref\">\n").append(nav_bar(""));
    out.append("<main>\n<h1>Cross-reference</h1>\n<p>No identifier was recorded.</p>\n</main>\n</body>\n</html>\n");
    site_.write(xref_file(1), out);
  }
  if (x.split) {
    flush_names(x);
    site_.write("search.js", "var QZ_SEARCH={};\nvar QZ_SEARCH_KEYS=\"" + x.keys + "\";\n");
  } else {
    site_.write("search.js", "var QZ_SEARCH={\"\":\"" + x.names + "\"};\nvar QZ_SEARCH_KEYS=null;\n");
  }
  std::string firsts = "var QZ_XREF=[";
  for (std::size_t i = 0; i < x.first_names.size(); ++i) {
    if (i > 0) firsts.push_back(',');
    firsts.push_back('"');
    append_js_string(firsts, x.first_names[i]);
    firsts.push_back('"');
  }
  firsts.append("];\nvar QZ_LISTING=[");
  const std::vector<LineNumber>& listing = site_.listing_files();
  for (std::size_t i = 0; i < listing.size(); ++i) {
    if (i > 0) firsts.push_back(',');
    append_number(firsts, listing[i]);
  }
  firsts.append("];\n");
  append_kind_words(firsts);
  site_.write("xref.js", firsts);
}

// A listing file's line table, tK.js: the shown text of each of its lines
// that an entry quotes, 0 for the others, handed to the script's QZ_T.
std::string SitePages::line_table(std::size_t k) const {
  const std::vector<LineNumber>& firsts = site_.listing_files();
  const LineNumber first = firsts[k - 1];
  const LineNumber end = k < firsts.size() ? firsts[k] : site_.map().end();
  std::string out = "QZ_T(";
  append_number(out, static_cast<long long>(k));
  out.append(",[");
  const std::size_t max_bytes = EntryLayout().text_bytes;
  bool any = false;
  for (LineNumber n = first; n < end; ++n) {
    if (n > first) out.push_back(',');
    const auto at = static_cast<std::size_t>(n);
    if (at >= quoted_.size() || quoted_[at] == 0) {
      out.push_back('0');
      continue;
    }
    any = true;
    bool cut = false;
    out.push_back('"');
    append_js_string(out, shown_line(site_.line_text(n), max_bytes, cut));
    if (cut) out.append("\\u2026");
    out.push_back('"');
  }
  out.append("]);\n");
  if (!any) out.clear();
  return out;
}

void SitePages::write_line_tables(WorkerPool& pool) {
  const std::size_t files = site_.listing_files().size();
  std::vector<std::string> made(kWave);
  for (std::size_t w0 = 0; w0 < files; w0 += kWave) {
    std::size_t count = std::min(kWave, files - w0);
    pool.share_out(count, [&](std::size_t i) { made[i] = line_table(w0 + i + 1); });
    for (std::size_t i = 0; i < count; ++i) {
      if (!made[i].empty()) site_.write(site_file('t', w0 + i + 1, ".js"), made[i]);
      made[i].clear();
    }
  }
}

void SitePages::write_no_xref() {
  // The links to the cross-reference still lead to a page, which says why
  // it is empty.
  std::string out = site_.head("Cross-reference", "xref");
  out.append("</head>\n<body class=\"xref\">\n<main>\n<h1>Cross-reference</h1>\n"
             "<p>The listing was made with -l, so there is no cross-reference.</p>\n"
             "<p><a href=\"index.html\">The files</a></p>\n</main>\n</body>\n</html>\n");
  site_.write("x1.html", out);
  std::string data = "var QZ_XREF=[];\n";
  append_kind_words(data);
  site_.write("xref.js", data);
  site_.write("search.js", "var QZ_SEARCH={\"\":\"\"};\nvar QZ_SEARCH_KEYS=null;\n");
}

// A folder of the front page's tree.
struct SiteFolder {
  std::string name;
  std::vector<std::unique_ptr<SiteFolder>> folders;
  std::map<std::string, SiteFolder*> by_name;
  std::vector<std::size_t> files;  // indices of top-level files
  std::size_t count = 0;           // files in it and below
};

namespace {

SiteFolder* subfolder(SiteFolder* f, const std::string& part, const std::string& shown) {
  auto [it, fresh] = f->by_name.emplace(part, nullptr);
  if (fresh) {
    f->folders.push_back(std::make_unique<SiteFolder>());
    f->folders.back()->name = shown;
    it->second = f->folders.back().get();
  }
  return it->second;
}

// The tree of the listed files' folders; base[i] is file i's last part.
void build_tree(const std::vector<ListedFile>& files, SiteFolder& root, std::vector<std::string>& base) {
  base.resize(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::string p = site_path(files[i].name);
    SiteFolder* f = &root;
    std::vector<SiteFolder*> chain{f};
    std::size_t at = 0;
    if (p.starts_with('/')) {
      f = subfolder(f, "/", "/");
      chain.push_back(f);
      at = 1;
    }
    for (std::size_t slash; (slash = p.find('/', at)) != std::string::npos;) {
      std::string part = p.substr(at, slash - at);
      at = slash + 1;
      if (part.empty()) continue;
      f = subfolder(f, part, part + "/");
      chain.push_back(f);
    }
    base[i] = p.substr(at);
    f->files.push_back(i);
    for (SiteFolder* up : chain) ++up->count;
  }
}

// "12.3 KiB" and the like: a size a reader takes in at a glance.
void append_size(std::string& out, uint64_t bytes) {
  if (bytes < 1024) {
    append_number(out, static_cast<long long>(bytes));
    out.append(" B");
    return;
  }
  const char* units[] = {"KiB", "MiB", "GiB", "TiB"};
  double v = static_cast<double>(bytes) / 1024.0;
  std::size_t u = 0;
  while (v >= 1024.0 && u + 1 < 4) {
    v /= 1024.0;
    ++u;
  }
  auto tenths = static_cast<long long>(v * 10.0 + 0.5);
  append_number(out, tenths / 10);
  if (tenths < 1000) {
    out.push_back('.');
    append_number(out, tenths % 10);
  }
  out.push_back(' ');
  out.append(units[u]);
}

}  // namespace

// One file of the front page: its name leading to its first line, then its
// size, lines and definitions.
void SitePages::append_file_item(std::string& to, const ListedFile& t, std::string_view base) const {
  to.append("<li><a href=\"");
  to.append(listing_file(t.html));
  to.append(t.first_line > 0 ? "#L" : "#P");
  append_number(to, t.first_line > 0 ? t.first_line : t.page);
  to.append("\" data-file=\"");
  append_html(to, site_path(t.name));
  to.append("\">");
  append_html(to, base.empty() ? site_path(t.name) : base);
  to.append("</a> <span class=\"where\">");
  const SourceFacts& f = sources_.facts(t.file);
  if (t.file == kNoFile) {
    to.append("empty");
  } else if (!f.read) {
    to.append("not read again");
  } else {
    append_size(to, f.bytes);
    to.append(", ");
    append_number(to, f.lines);
    to.append(plural(static_cast<std::size_t>(f.lines), " line, ", " lines, "));
    append_number(to, static_cast<long long>(f.definitions));
    to.append(plural(f.definitions, " definition", " definitions"));
  }
  to.append(", page ");
  append_number(to, t.page);
  to.append("</span></li>\n");
}

// A folder of many files gets a page of its own (dK.html), so that no page
// of the tree is slow to open: a page shows at most folder_files files, the
// folders that do not fit (met in order) go to pages of their own, and
// inside a folder that fits everything does.
void SitePages::render_folder(std::string& to, const SiteFolder& f, const std::string& path, std::size_t depth,
                              FrontState& front) {
  const std::size_t limit = site_.limits().folder_files;
  to.append("<ul>\n");
  std::size_t room = depth == 0 && f.files.size() < limit ? limit - f.files.size() : 0;
  for (const auto& sub : f.folders) {
    // A folder that holds one folder and no file is shown with it.
    const SiteFolder* g = sub.get();
    std::string label = g->name;
    while (g->files.empty() && g->folders.size() == 1) {
      g = g->folders[0].get();
      label += g->name;
    }
    bool fits = depth > 0 || g->count <= room;
    if (fits && depth == 0) room -= g->count;
    if (fits) {
      to.append(depth < 1 ? "<li><details open><summary>" : "<li><details><summary>");
      append_html(to, label);
      to.append("</summary>\n");
      render_folder(to, *g, path + label, depth + 1, front);
      to.append("</details></li>\n");
      continue;
    }
    std::string file = site_file('d', ++front.folder_pages);
    to.append("<li><a href=\"" + file + "\">");
    append_html(to, label);
    to.append("</a> <span class=\"where\">");
    append_number(to, static_cast<long long>(g->count));
    to.append(" files</span></li>\n");
    std::string page = site_.head("Files in " + path + label, "front");
    page.append("</head>\n<body class=\"front\">\n").append(nav_bar(""));
    page.append("<main>\n<h1>Files in <code>");
    append_html(page, path + label);
    page.append("</code></h1>\n<div class=\"tree\">\n");
    render_folder(page, *g, path + label, 0, front);
    page.append("</div>\n</main>\n").append(nav_bar("")).append("</body>\n</html>\n");
    site_.write(file, page);
  }
  for (std::size_t i : f.files) append_file_item(to, site_.listed_files()[i], front.base[i]);
  to.append("</ul>\n");
}

void SitePages::append_counts(std::string& out, const ShardedTable& symbols) const {
  const std::size_t listed = site_.listed_files().size();
  const std::size_t named = site_.map().names().size();
  out.append("<p class=\"counts\"><b>");
  append_number(out, static_cast<long long>(listed));
  out.append(plural(listed, "</b> file listed", "</b> files listed"));
  std::size_t included = named > listed ? named - listed : 0;
  if (included > 0) {
    out.append(" and <b>");
    append_number(out, static_cast<long long>(included));
    out.append("</b> included");
  }
  out.append(", <b>");
  append_number(out, site_.map().end() - 1);
  out.append(plural(static_cast<std::size_t>(site_.map().end() - 1), "</b> line", "</b> lines"));
  out.append(" on <b>");
  append_number(out, site_.pages());
  out.append(plural(static_cast<std::size_t>(site_.pages()), "</b> page", "</b> pages"));
  out.append(", <b>");
  append_number(out, symbols.unique_symbols());
  out.append(plural(static_cast<std::size_t>(symbols.unique_symbols()), "</b> identifier.</p>\n",
                    "</b> identifiers.</p>\n"));
}

void SitePages::write_front(const ShardedTable& symbols) {
  SiteFolder root;
  FrontState front;
  build_tree(site_.listed_files(), root, front.base);
  std::string out = site_.head("qz: the listing and its cross-reference", "front");
  out.append("</head>\n<body class=\"front\">\n");
  out.append(nav_bar(""));
  out.append("<main>\n<h1>Listing and cross-reference</h1>\n");
  append_counts(out, symbols);
  out.append("<form class=\"search\" role=\"search\" onsubmit=\"return false\"><label for=\"q\">Identifiers "
             "beginning with</label> <input id=\"q\" type=\"search\" autocomplete=\"off\" spellcheck=\"false\" "
             "placeholder=\"a prefix, for example main\"> <span id=\"status\" aria-live=\"polite\"></span>"
             "<ul id=\"results\"></ul></form>\n");
  out.append("<h2>Files</h2>\n<div class=\"tree\">\n");
  render_folder(out, root, std::string(), 0, front);
  out.append("</div>\n</main>\n").append(nav_bar("")).append("</body>\n</html>\n");
  site_.write("index.html", out);
}

}  // namespace qz
