// The pages a site gets once its listing is written: the cross-reference,
// each entry made by render/entry from the run's table, the run's map, the
// listing's line texts and the files' kinds (a very large entry gets pages
// of its own); the search's data, which also leads each name to its
// definition; and the front page with every file's size, lines and
// definitions. Made on the run's thread after the run, the entries in
// blocks side by side on the run's pool. Easy to break: the blocks are made
// out of order but written in report order, and the search's data and
// xref.js must name the very files the entries are written to.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/parallel.h"
#include "companion/progress_line.h"
#include "html/html_site.h"
#include "html/html_sources.h"
#include "render/entry.h"
#include "xref/shards.h"

namespace qz {

/// A folder of the front page's tree.
struct SiteFolder;

/// Writes the pages made after the listing into the site's folder.
class SitePages {
 public:
  /// Pages of site, the files' facts read from sources; what is being done
  /// shown on progress (when not null).
  SitePages(SiteWriter& site, const RunSources& sources, ProgressLine* progress = nullptr)
      : site_(site), sources_(sources), progress_(progress) {}

  /// Writes the cross-reference (xK.html, rE-P.html), the search's data
  /// (search.js, sKEY.js) and xref.js from the run's table.
  void write_xref(const ShardedTable& symbols, WorkerPool& pool);
  /// The same for a listing made with -l: one page that says why it is
  /// empty, and empty data.
  void write_no_xref();
  /// Writes the front page (index.html) and the pages of large folders.
  void write_front(const ShardedTable& symbols);

 private:
  /// A very large entry's pages of references, made with its block.
  struct BigEntry {
    std::size_t entry;                // its place in the report
    std::string name;                 // the identifier
    std::vector<std::string> bodies;  // each page of it
  };
  /// A block of entries as the cross-reference shows them.
  struct XrefBlock {
    std::string html;               // the entries, one after another
    std::vector<std::size_t> ends;  // where each entry's text ends in html
    std::vector<std::string> search;  // each entry's line of the search's data
    std::vector<BigEntry> big;      // its very large entries
    std::vector<LineNumber> quoted;  // the listing lines its references show
  };
  /// The cross-reference being written: its current page and the data.
  struct XrefState;

  /// Formats entries [first, last) of the report into block.
  void format_block(const ShardedTable& symbols, std::size_t first, std::size_t last, XrefBlock& block) const;
  /// The places of one entry, from its listing numbers.
  void entry_places(std::string_view name, const std::vector<LineNumber>& lines,
                    std::vector<EntryPlace>& places) const;
  /// Appends the block's entries to the pages in report order.
  void take_block(const ShardedTable& symbols, std::size_t first, const XrefBlock& block, XrefState& x);
  /// The line table of listing file k (from 1); empty when no entry quotes
  /// any of its lines.
  std::string line_table(std::size_t k) const;
  /// Writes the line tables of the listing files, made side by side on pool.
  void write_line_tables(WorkerPool& pool);
  /// Writes the page of the cross-reference being filled.
  void close_xref_page(XrefState& x, bool last);
  /// Writes the pages of a very large entry.
  void write_big(const BigEntry& big);
  /// Writes the search's names of the current key (a split site).
  void flush_names(XrefState& x);
  /// What the front page's folders share while they are written.
  struct FrontState {
    std::vector<std::string> base;  // each listed file's last part
    std::size_t folder_pages = 0;   // pages of large folders so far
  };
  /// Appends a folder of the tree and everything below it.
  void render_folder(std::string& to, const SiteFolder& f, const std::string& path, std::size_t depth,
                     FrontState& front);
  /// Appends one file of the tree.
  void append_file_item(std::string& to, const ListedFile& t, std::string_view base) const;
  /// Appends the front page's counts.
  void append_counts(std::string& out, const ShardedTable& symbols) const;
  /// The navigation bar of a page, with extra links.
  static std::string nav_bar(std::string_view extra);

  SiteWriter& site_;
  const RunSources& sources_;
  ProgressLine* progress_;
  std::vector<std::string> shown_files_;  // each file of the map as the site shows it
  std::vector<uint8_t> quoted_;           // 1 for each listing number an entry's reference shows
};

}  // namespace qz
