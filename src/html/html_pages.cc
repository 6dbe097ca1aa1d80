// The pages a site gets once the listing is written: the cross-reference,
// with pages of their own for very large entries, the front page, and the
// data the script reads.
#include <algorithm>
#include <map>
#include <memory>

#include "html/html_site.h"
#include "html/html_names.h"
#include "render/html_text.h"

namespace qz {

namespace {

std::string listing_file(std::size_t k) { return site_file('l', k); }
std::string xref_file(std::size_t k) { return site_file('x', k); }


const char* plural(std::size_t n, const char* one, const char* many) { return n == 1 ? one : many; }

std::string nav_bar(std::string_view extra) {
  std::string nav =
      "<nav class=\"bar\"><a href=\"index.html\" data-key=\"h\">Files</a> <a href=\"x1.html\" "
      "data-key=\"x\">Cross-reference</a>";
  nav.append(extra);
  nav.append(" <span class=\"keys\">keys: n p x h /</span></nav>\n");
  return nav;
}

// One reference as an entry shows it.
struct Ref {
  LineNumber listing;
  LineNumber file_line;
};

constexpr uint32_t kNoGroup = 0xFFFFFFFF;

// The references of one entry, by file in the order first met.
struct Group {
  uint32_t file;
  std::vector<Ref> refs;
};

// The references of a file as the page holds them: "LISTING:LINE" where a
// stretch of the file begins, then only the file line of each reference
// while the listing number stays the file line plus the same offset. The
// script shows each as LISTING:LINE and makes it a link to its line (links
// written out would take some 30 bytes more for every reference).
class RefWriter {
 public:
  explicit RefWriter(std::string& out) : out_(out) {}
  void add(const Ref& r) {
    LineNumber offset = r.listing - r.file_line;
    if (started_) out_.push_back(' ');
    if (!started_ || offset != offset_) {
      append_number(out_, r.listing);
      out_.push_back(':');
      offset_ = offset;
    }
    append_number(out_, r.file_line);
    started_ = true;
  }
  void restart() { started_ = false; }

 private:
  std::string& out_;
  bool started_ = false;
  LineNumber offset_ = 0;
};

// The head of a file's references: <p data-f=FILE>, the file by its number
// in files.js (the script writes its name and count in front).
void append_group_head(std::string& out, uint32_t file, std::size_t anchor, bool continued) {
  out.append("<p");
  if (anchor > 0) {
    out.append(" id=g");
    append_number(out, static_cast<long long>(anchor));
  }
  if (continued) out.append(" data-c");
  out.append(" data-f=");
  append_number(out, file);
  out.push_back('>');
}

}  // namespace

namespace {

constexpr std::size_t kBlockEntries = 4096;  // entries one job of the pool formats

// The pages of a very large entry, made with its block.
struct BigEntry {
  std::size_t entry;                // its place in the report
  std::string name;                 // the identifier
  std::size_t references;           // its references
  std::string summary;              // its files with their counts
  std::vector<std::string> bodies;  // its references, a page each
};

// A block of entries as the cross-reference shows them.
struct XrefBlock {
  std::string html;               // the entries, one after another
  std::vector<std::size_t> ends;  // where each entry's text ends in html
  std::vector<BigEntry> big;      // its very large entries
};

std::string part_file(std::size_t entry, std::size_t part) {
  std::string name = "r";
  append_number(name, static_cast<long long>(entry + 1));
  name.push_back('-');
  append_number(name, static_cast<long long>(part + 1));
  name.append(".html");
  return name;
}

// Formats entries [first, last) of the report into block; reads the table
// and the map only, so blocks are made side by side.
void format_block(const ShardedTable& symbols, const std::vector<LineSegment>& segs, LineNumber end,
                  const std::vector<std::string>& file_names, const SiteLimits& limits, std::size_t first,
                  std::size_t last, XrefBlock& block) {
  const std::vector<EntryRef>& order = symbols.report_order();
  std::vector<LineNumber> lines;
  std::vector<Group> groups;
  std::vector<Group> spare;
  // The group of each file in the entry being made; the files an entry
  // touched are set back afterwards, not the whole table.
  std::vector<uint32_t> group_of(file_names.size(), kNoGroup);
  std::size_t seg = 0;
  std::string& page = block.html;
  for (std::size_t index = first; index < last; ++index) {
    const EntryRef& e = order[index];
    const IdentifierBlock& id = symbols.identifier(e);
    std::string_view name(id.name, id.length);
    lines.clear();
    const SymbolTable& t = symbols.shard(e.shard);
    for (BlockRef b = id.first_ref; b != 0;) {
      const ReferenceBlock& rb = t.references[b];
      for (int k = 0; k < rb.count; ++k) lines.push_back(rb.line(k));
      b = rb.next;
    }
    for (Group& g : groups) {
      group_of[g.file] = kNoGroup;
      g.refs.clear();
      spare.push_back(std::move(g));  // its room kept for the next entries
    }
    groups.clear();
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
      uint32_t& g = group_of[sg.file];
      if (g == kNoGroup) {
        g = static_cast<uint32_t>(groups.size());
        if (spare.empty()) {
          groups.push_back({sg.file, {}});
        } else {
          groups.push_back(std::move(spare.back()));
          spare.pop_back();
          groups.back().file = sg.file;
        }
      }
      groups[g].refs.push_back({n, sg.file_line + (n - sg.listing_line)});
    }

    // An identifier is letters, digits and underscores: an id as it stands.
    page.append("<h2 id=");
    page.append(name);
    page.push_back('>');
    page.append(name);
    if (lines.size() <= limits.entry_refs) {
      // The script counts the references and files of an entry in place.
      page.append("</h2>\n");
      for (const Group& g : groups) {
        append_group_head(page, g.file, 0, false);
        RefWriter refs(page);
        for (const Ref& r : g.refs) refs.add(r);
        page.push_back('\n');
      }
    } else {
      page.append(" <small>");
      append_number(page, static_cast<long long>(lines.size()));
      page.append(" references in ");
      append_number(page, static_cast<long long>(groups.size()));
      page.append(plural(groups.size(), " file</small></h2>\n", " files</small></h2>\n"));
      // A very large entry: its references on pages of their own, the
      // first of them led by the files and their counts.
      BigEntry big{index, std::string(name), lines.size(), {}, {}};
      std::size_t count = 0;
      std::vector<std::pair<std::size_t, std::size_t>> where(groups.size());  // page, group anchor
      std::string body;
      RefWriter refs(body);
      for (std::size_t gi = 0; gi < groups.size(); ++gi) {
        const Group& g = groups[gi];
        for (std::size_t r = 0; r < g.refs.size(); ++r) {
          if (count == limits.part_refs) {
            body.push_back('\n');
            big.bodies.push_back(std::move(body));
            body.clear();
            count = 0;
          }
          if (r == 0 || count == 0) {
            if (r == 0 && !body.empty()) body.push_back('\n');
            if (r == 0) where[gi] = {big.bodies.size(), gi + 1};
            append_group_head(body, g.file, r == 0 ? gi + 1 : 0, r > 0);
            refs.restart();
          }
          refs.add(g.refs[r]);
          ++count;
        }
      }
      body.push_back('\n');
      big.bodies.push_back(std::move(body));
      page.append("<p>On ");
      append_number(page, static_cast<long long>(big.bodies.size()));
      page.append(plural(big.bodies.size(), " page:", " pages:"));
      for (std::size_t p = 0; p < big.bodies.size(); ++p) {
        page.append(" <a href=\"" + part_file(index, p) + "\">");
        append_number(page, static_cast<long long>(p + 1));
        page.append("</a>");
      }
      page.append("\n");
      for (std::size_t gi = 0; gi < groups.size(); ++gi) {
        big.summary.append("<a href=\"" + part_file(index, where[gi].first) + "#g");
        append_number(big.summary, static_cast<long long>(where[gi].second));
        big.summary.append("\">");
        append_html(big.summary, site_path(file_names[groups[gi].file]));
        big.summary.append("</a> (");
        append_number(big.summary, static_cast<long long>(groups[gi].refs.size()));
        big.summary.append(")<br>\n");
      }
      block.big.push_back(std::move(big));
    }
    block.ends.push_back(page.size());
  }
}

}  // namespace

void SiteWriter::write_xref(const ShardedTable& symbols, WorkerPool& pool) {
  const std::vector<EntryRef>& order = symbols.report_order();
  std::string page;
  std::vector<std::string> first_names;  // first name of each cross-reference file
  // The search's names: in search.js for a small site; for a large one
  // sKEY.js for each first two characters (hex), names in the report's
  // order, which keeps each such key's names together.
  const bool split = order.size() > limits_.search_names;
  std::string names;
  std::string key;
  std::string keys;
  auto flush_names = [&]() {
    if (!split || names.empty()) return;
    std::string file = "s";
    for (char c : key) {
      const char* hex = "0123456789abcdef";
      file.push_back(hex[static_cast<unsigned char>(c) >> 4]);
      file.push_back(hex[static_cast<unsigned char>(c) & 15]);
    }
    if (!keys.empty()) keys.push_back(' ');
    keys.append(key);
    write(file + ".js", "QZ_SEARCH[\"" + key + "\"]=\"" + names + "\";\n");
    names.clear();
  };
  std::string last_name;

  auto close_page = [&](bool last) {
    std::size_t k = first_names.size();
    std::string out = head("Cross-reference: " + first_names.back() + " to " + last_name, "xref");
    if (k > 1) out.append("<link rel=\"prev\" href=\"" + xref_file(k - 1) + "\">\n");
    if (!last) out.append("<link rel=\"next\" href=\"" + xref_file(k + 1) + "\">\n");
    out.append("</head>\n<body class=\"xref\">\n");
    std::string extra;
    if (k > 1) extra.append(" <a href=\"" + xref_file(k - 1) + "\">\xE2\x86\x90 Previous</a>");
    if (!last) extra.append(" <a href=\"" + xref_file(k + 1) + "\">Next \xE2\x86\x92</a>");
    std::string nav = nav_bar(extra);
    out.append(nav).append("<main>\n<h1>Cross-reference: <code>");
    append_html(out, first_names.back());
    out.append("</code> to <code>");
    append_html(out, last_name);
    out.append("</code></h1>\n<p class=\"legend\">Each reference is shown as its listing number, then <i>:</i>its line in the file named before it.</p>\n");
    out.append(page).append("</main>\n").append(nav).append("</body>\n</html>\n");
    write(xref_file(k), out);
    page.clear();
  };

  auto write_big = [&](const BigEntry& big, std::size_t xref_page) {
    std::string back = xref_file(xref_page) + "#" + big.name;
    for (std::size_t p = 0; p < big.bodies.size(); ++p) {
      std::string out = head(big.name + ", references page " + std::to_string(p + 1), "xref");
      if (p > 0) out.append("<link rel=\"prev\" href=\"" + part_file(big.entry, p - 1) + "\">\n");
      if (p + 1 < big.bodies.size()) out.append("<link rel=\"next\" href=\"" + part_file(big.entry, p + 1) + "\">\n");
      out.append("</head>\n<body class=\"xref\">\n");
      std::string extra = " <a href=\"" + back + "\">The entry</a>";
      if (p > 0) extra.append(" <a href=\"" + part_file(big.entry, p - 1) + "\">\xE2\x86\x90 Previous</a>");
      if (p + 1 < big.bodies.size()) extra.append(" <a href=\"" + part_file(big.entry, p + 1) + "\">Next \xE2\x86\x92</a>");
      std::string nav = nav_bar(extra);
      out.append(nav).append("<main>\n<h1 data-entry=\"").append(big.name).append("\"><code>");
      out.append(big.name).append("</code>: ");
      append_number(out, static_cast<long long>(big.references));
      out.append(" references, page ");
      append_number(out, static_cast<long long>(p + 1));
      out.append(" of ");
      append_number(out, static_cast<long long>(big.bodies.size()));
      out.append("</h1>\n");
      if (p == 0) {
        out.append("<details open><summary>Its files, with their counts</summary>\n<p class=\"files\">");
        out.append(big.summary).append("</p></details>\n");
      }
      out.append("<p class=\"legend\">Each reference is shown as its listing number, then <i>:</i>its line in the file named before it.</p>\n");
      out.append(big.bodies[p]).append("</main>\n").append(nav).append("</body>\n</html>\n");
      write(part_file(big.entry, p), out);
    }
  };

  // Blocks are made a wave at a time on the pool, and written in order.
  const std::size_t blocks = (order.size() + kBlockEntries - 1) / kBlockEntries;
  const std::size_t wave = 32;
  std::vector<XrefBlock> made(wave);
  for (std::size_t w0 = 0; w0 < blocks; w0 += wave) {
    std::size_t count = std::min(wave, blocks - w0);
    for (std::size_t i = 0; i < count; ++i) made[i] = XrefBlock();
    pool.share_out(count, [&](std::size_t i) {
      std::size_t first = (w0 + i) * kBlockEntries;
      format_block(symbols, map_.segments(), map_.end(), map_.names(), limits_, first,
                   std::min(first + kBlockEntries, order.size()), made[i]);
    });
    for (std::size_t i = 0; i < count; ++i) {
      const XrefBlock& block = made[i];
      std::size_t first = (w0 + i) * kBlockEntries;
      std::size_t from = 0, big = 0;
      for (std::size_t k = 0; k < block.ends.size(); ++k) {
        std::size_t index = first + k;
        const IdentifierBlock& id = symbols.identifier(order[index]);
        std::string_view name(id.name, id.length);
        if (page.empty()) {
          first_names.emplace_back(name);
        }
        std::string_view name_key = name.substr(0, 2);
        if (split && name_key != key) {
          flush_names();
          key.assign(name_key);
        }
        if (!names.empty()) names.append("\\n");
        names.append(name);  // letters, digits and underscores: as they stand
        page.append(block.html, from, block.ends[k] - from);
        from = block.ends[k];
        if (big < block.big.size() && block.big[big].entry == index) write_big(block.big[big++], first_names.size());
        last_name.assign(name);
        if (page.size() >= limits_.page_bytes) close_page(false);
      }
    }
  }
  if (!page.empty()) close_page(true);
  if (first_names.empty()) {
    // No identifier: one page that says so, so that every link has its file.
    first_names.emplace_back();
    std::string out = head("Cross-reference", "xref");
    out.append("</head>\n<body class=\"xref\">\n").append(nav_bar(""));
    out.append("<main>\n<h1>Cross-reference</h1>\n<p>No identifier was recorded.</p>\n</main>\n</body>\n</html>\n");
    write(xref_file(1), out);
  }
  flush_names();
  if (split) {
    write("search.js", "var QZ_SEARCH={};\nvar QZ_SEARCH_KEYS=\"" + keys + "\";\n");
  } else {
    write("search.js", "var QZ_SEARCH={\"\":\"" + names + "\"};\nvar QZ_SEARCH_KEYS=null;\n");
  }
  std::string firsts = "var QZ_XREF=[";
  for (std::size_t i = 0; i < first_names.size(); ++i) {
    if (i > 0) firsts.push_back(',');
    firsts.push_back('"');
    append_js_string(firsts, first_names[i]);
    firsts.push_back('"');
  }
  firsts.append("];\nvar QZ_LISTING=[");
  for (std::size_t i = 0; i < html_first_.size(); ++i) {
    if (i > 0) firsts.push_back(',');
    append_number(firsts, html_first_[i]);
  }
  firsts.append("];\n");
  write("xref.js", firsts);
}

namespace {

// A folder of the front page's tree.
struct Folder {
  std::string name;
  std::vector<std::unique_ptr<Folder>> folders;
  std::map<std::string, Folder*> by_name;
  std::vector<std::size_t> files;  // indices of top-level files
  std::size_t count = 0;           // files in it and below
};

}  // namespace

void SiteWriter::write_front(const ShardedTable& symbols) {
  Folder root;
  std::vector<std::string> base(top_files_.size());
  for (std::size_t i = 0; i < top_files_.size(); ++i) {
    std::string p = site_path(top_files_[i].name);
    Folder* f = &root;
    std::vector<Folder*> chain{f};
    std::size_t at = 0;
    if (p.starts_with('/')) {
      auto [it, fresh] = f->by_name.emplace("/", nullptr);
      if (fresh) {
        f->folders.push_back(std::make_unique<Folder>());
        f->folders.back()->name.assign(1, '/');
        it->second = f->folders.back().get();
      }
      f = it->second;
      chain.push_back(f);
      at = 1;
    }
    for (;;) {
      std::size_t slash = p.find('/', at);
      if (slash == std::string::npos) break;
      std::string part = p.substr(at, slash - at);
      at = slash + 1;
      if (part.empty()) continue;
      auto [it, fresh] = f->by_name.emplace(part, nullptr);
      if (fresh) {
        f->folders.push_back(std::make_unique<Folder>());
        f->folders.back()->name = part + "/";
        it->second = f->folders.back().get();
      }
      f = it->second;
      chain.push_back(f);
    }
    base[i] = p.substr(at);
    f->files.push_back(i);
    for (Folder* up : chain) ++up->count;
  }

  std::string out = head("qz: the listing and its cross-reference", "front");
  out.append("</head>\n<body class=\"front\">\n");
  out.append(nav_bar(""));
  out.append("<main>\n<h1>Listing and cross-reference</h1>\n<p class=\"counts\"><b>");
  append_number(out, static_cast<long long>(top_files_.size()));
  out.append(plural(top_files_.size(), "</b> file listed", "</b> files listed"));
  std::size_t included = map_.names().size() > top_files_.size() ? map_.names().size() - top_files_.size() : 0;
  if (included > 0) {
    out.append(" and <b>");
    append_number(out, static_cast<long long>(included));
    out.append(plural(included, "</b> included", "</b> included"));
  }
  out.append(", <b>");
  append_number(out, map_.end() - 1);
  out.append(plural(static_cast<std::size_t>(map_.end() - 1), "</b> line", "</b> lines"));
  out.append(" on <b>");
  append_number(out, pages_);
  out.append(plural(static_cast<std::size_t>(pages_), "</b> page", "</b> pages"));
  out.append(", <b>");
  append_number(out, symbols.unique_symbols());
  out.append(plural(static_cast<std::size_t>(symbols.unique_symbols()), "</b> identifier.</p>\n", "</b> identifiers.</p>\n"));
  out.append("<form class=\"search\" role=\"search\" onsubmit=\"return false\"><label for=\"q\">Identifiers beginning with</label> "
             "<input id=\"q\" type=\"search\" autocomplete=\"off\" spellcheck=\"false\" placeholder=\"a prefix, for example main\">"
             " <span id=\"status\" aria-live=\"polite\"></span><ul id=\"results\"></ul></form>\n");
  out.append("<h2>Files</h2>\n<div class=\"tree\">\n");

  // A folder of many files gets a page of its own (dK.html), so that no
  // page of the tree is slow to open; the front page links to it.
  std::size_t folder_pages = 0;
  // A page shows at most folder_files files: the folders that do not fit
  // (met in order) get pages of their own; inside a folder that fits,
  // everything does.
  auto render = [&](auto& self, std::string& to, const Folder& f, const std::string& path,
                    std::size_t depth) -> void {
    to.append("<ul>\n");
    std::size_t room = depth == 0 && f.files.size() < limits_.folder_files ? limits_.folder_files - f.files.size() : 0;
    for (const auto& sub : f.folders) {
      // A folder that holds one folder and no file is shown with it.
      const Folder* g = sub.get();
      std::string label = g->name;
      while (g->files.empty() && g->folders.size() == 1) {
        g = g->folders[0].get();
        label += g->name;
      }
      bool fits = depth > 0 || g->count <= room;
      if (fits && depth == 0) room -= g->count;
      if (!fits) {
        std::string file = site_file('d', ++folder_pages);
        to.append("<li><a href=\"" + file + "\">");
        append_html(to, label);
        to.append("</a> <span class=\"where\">");
        append_number(to, static_cast<long long>(g->count));
        to.append(" files</span></li>\n");
        std::string page = head("Files in " + path + label, "front");
        page.append("</head>\n<body class=\"front\">\n").append(nav_bar(""));
        page.append("<main>\n<h1>Files in <code>");
        append_html(page, path + label);
        page.append("</code></h1>\n<div class=\"tree\">\n");
        self(self, page, *g, path + label, 0);
        page.append("</div>\n</main>\n").append(nav_bar("")).append("</body>\n</html>\n");
        write(file, page);
        continue;
      }
      to.append(depth < 1 ? "<li><details open><summary>" : "<li><details><summary>");
      append_html(to, label);
      to.append("</summary>\n");
      self(self, to, *g, path + label, depth + 1);
      to.append("</details></li>\n");
    }
    for (std::size_t i : f.files) {
      const TopFile& t = top_files_[i];
      to.append("<li><a href=\"");
      to.append(listing_file(t.html));
      to.append(t.first_line > 0 ? "#L" : "#P");
      append_number(to, t.first_line > 0 ? t.first_line : t.page);
      to.append("\" data-file=\"");
      append_html(to, site_path(t.name));
      to.append("\">");
      append_html(to, base[i].empty() ? site_path(t.name) : base[i]);
      to.append("</a> <span class=\"where\">");
      if (t.first_line > 0) {
        to.append("line ");
        append_number(to, t.first_line);
        to.append(", ");
      } else {
        to.append("empty, ");
      }
      to.append("page ");
      append_number(to, t.page);
      to.append("</span>");
      if (!t.first_text.empty()) {
        to.append(" <span class=\"first\">");
        append_html(to, t.first_text);
        to.append("</span>");
      }
      to.append("</li>\n");
    }
    to.append("</ul>\n");
  };
  render(render, out, root, std::string(), 0);
  out.append("</div>\n</main>\n").append(nav_bar("")).append("</body>\n</html>\n");
  write("index.html", out);
}

}  // namespace qz
