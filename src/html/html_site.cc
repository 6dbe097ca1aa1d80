/*
 * Lays the printed listing out as a chain of HTML files and keeps each line's text and each file's
 * first number for the pages made later. A page is opened late: page_start only notes it, and its
 * section is written when a line, a new file or the end of the listing needs it. Each numbered
 * line first follows the map's segments, so the marks of included files land ahead of it. The
 * segments and names of a line must therefore be handed over before the line itself. The first
 * failed write is remembered and turns later writes away.
 */
#include "html/html_site.h"

#include <algorithm>
#include <map>
#include <utility>

#include "companion/title_joiner.h"
#include "html/html_assets.h"
#include "html/html_names.h"
#include "render/html_text.h"
#include "render/source_line.h"

namespace qz {

namespace {

constexpr std::string_view kTitlePrefix = "QZ: C XREF Utility";

std::string listing_file(std::size_t k) { return site_file('l', k); }

// "%4d" as the listing writes a number: at least 4 columns, wider as needed.
void append_padded(std::string& out, LineNumber n) { append_number(out, n, 4); }


}  // namespace

std::string_view title_name(std::string_view title) {
  if (title.starts_with(kTitlePrefix)) title.remove_prefix(kTitlePrefix.size());
  // The last " Page " is the one cut at, so "a Page b.c  Page 10000" still gives "a Page b.c".
  std::size_t page = title.rfind(" Page ");
  if (page != std::string_view::npos) title = title.substr(0, page);
  while (!title.empty() && title.front() == ' ') title.remove_prefix(1);
  while (!title.empty() && title.back() == ' ') title.remove_suffix(1);
  return title;
}

SiteWriter::SiteWriter(OutputFolder& folder, const LineMap& map, SiteLimits limits)
    : folder_(folder), map_(map), limits_(limits) {}

std::string SiteWriter::head(std::string_view title, std::string_view body_class) const {
  std::string h =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
  append_html(h, title);
  h.append("</title>\n<link rel=\"stylesheet\" href=\"qz.css\">\n");
  h.append("<script src=\"xref.js\" defer></script>\n");
  // Deferred scripts run in document order, so QZ_FILES is set before qz.js starts.
  if (body_class == "xref") h.append("<script src=\"files.js\" defer></script>\n");
  h.append("<script src=\"qz.js\" defer></script>\n");
  return h;
}

bool SiteWriter::write(const std::string& name, const std::string& bytes) {
  if (failed_) return false;
  if (!folder_.write_file(name, bytes, error_)) failed_ = true;
  return !failed_;
}

void SiteWriter::begin_html_file() {
  ++html_count_;
  html_first_.push_back(next_line_);
  html_first_page_.push_back(pending_page_);
  html_stretches_.clear();
  // A listing file that begins in the middle of a segment repeats that segment, or its first lines
  // would belong to no source file.
  if (seg_started_) {
    const LineSegment& s = segs_[seg_cursor_];
    html_stretches_.push_back({s.listing_line, s.file, s.file_line});
  }
  html_.clear();
  // The limit is tested only between pages, so a body runs past it; half as much again is set
  // aside, 288 KiB for the default 192.
  html_.reserve(limits_.page_bytes + (limits_.page_bytes >> 1));
}

// The body has been gathered in html_; head and navigation are put around it only now, because the
// links depend on whether another file follows. The open pre is closed before the section that
// holds it.
void SiteWriter::end_html_file(bool last) {
  close_pre();
  if (in_section_) {
    html_.append("</section>\n");
    in_section_ = false;
  }
  std::size_t k = html_count_;
  LineNumber first_page = html_first_page_[k - 1];
  std::string title = "Listing, page " + std::to_string(first_page);
  if (pages_ > first_page) title += " to " + std::to_string(pages_);
  std::string page = head(title, "listing");
  if (k > 1) page.append("<link rel=\"prev\" href=\"" + listing_file(k - 1) + "\">\n");
  if (!last) page.append("<link rel=\"next\" href=\"" + listing_file(k + 1) + "\">\n");
  page.append("</head>\n<body class=\"listing\">\n");
  std::string nav = "<nav class=\"bar\"><a href=\"index.html\" data-key=\"h\">Files</a> <a href=\"x1.html\" data-key=\"x\">Cross-reference</a>";
  if (k > 1) nav.append(" <a href=\"" + listing_file(k - 1) + "\">\xE2\x86\x90 Previous</a>");
  if (!last) nav.append(" <a href=\"" + listing_file(k + 1) + "\">Next \xE2\x86\x92</a>");
  nav.append(" <span class=\"keys\">keys: n p j k x h /</span></nav>\n");
  page.append(nav).append("<main>\n");
  page.append(html_);
  page.append("</main>\n").append(nav);
  // The stretches of files this page shows, for FILE:LINE fragments.
  std::vector<uint32_t> files;
  std::string data = "{\"first\":";
  append_number(data, html_first_[k - 1]);
  data.append(",\"end\":");
  append_number(data, next_line_);
  data.append(",\"s\":[");
  for (std::size_t i = 0; i < html_stretches_.size(); ++i) {
    const Stretch& s = html_stretches_[i];
    // Files are numbered by first appearance in this listing file, so the data names only those it
    // shows. Stretches of map files 7, 9, 7 get the indexes 0, 1, 0, and "n" holds two names.
    auto at = std::find(files.begin(), files.end(), s.file);
    if (at == files.end()) files.push_back(s.file);
    if (i > 0) data.push_back(',');
    data.push_back('[');
    append_number(data, s.listing_line);
    data.push_back(',');
    append_number(data, static_cast<long long>(std::find(files.begin(), files.end(), s.file) - files.begin()));
    data.push_back(',');
    append_number(data, s.file_line);
    data.push_back(']');
  }
  data.append("],\"n\":[");
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (i > 0) data.push_back(',');
    data.push_back('"');
    append_js_string(data, site_path(files_[files[i]]));
    data.push_back('"');
  }
  data.append("]}");
  page.append("<script type=\"application/json\" id=\"qz-segs\">").append(data).append("</script>\n");
  page.append("</body>\n</html>\n");
  write(listing_file(k), page);
  html_.clear();
}

void SiteWriter::close_pre() {
  if (in_pre_) {
    html_.append("</pre>\n");
    in_pre_ = false;
  }
}

void SiteWriter::open_pre() {
  if (!in_pre_) {
    html_.append("<pre>");
    in_pre_ = true;
  }
}

void SiteWriter::page_start(LineNumber page, std::string_view title) {
  if (listing_over_) return;
  if (page_pending_) {
    // The page before showed nothing: an empty top-level file had it.
    top_files_.push_back({std::string(title_name(pending_title_)), kNoFile, 0, pending_page_,
                          html_count_ == 0 ? 1 : html_count_});
    // Must come before the assignments below, which overwrite the number and title this section is
    // written with.
    open_page_if_pending();
  }
  page_pending_ = true;
  pending_page_ = page;
  pending_title_.assign(title);
  ++pages_;
  // Shown for the 1st, 65th, 129th page and so on, one in 64.
  if (progress_ != nullptr && (pages_ & 63) == 1) progress_->show("listing, page " + std::to_string(page));
}

void SiteWriter::open_page_if_pending() {
  if (!page_pending_) return;
  page_pending_ = false;
  // A listing file is ended only here, so a page is never split between two: a body of 191 KiB
  // still takes one more page whole under a limit of 192.
  if (html_count_ == 0 || html_.size() >= limits_.page_bytes) {
    if (html_count_ > 0) end_html_file(false);
    begin_html_file();
  }
  close_pre();
  if (in_section_) html_.append("</section>\n");
  html_.append("<section class=\"page\" id=\"P");
  append_number(html_, pending_page_);
  html_.append("\">\n<h2 class=\"title\">");
  append_html(html_, pending_title_);
  html_.append("</h2>\n");
  in_section_ = true;
}

void SiteWriter::mark(bool start, uint32_t file) {
  // The mark is a block of its own, outside the pre; the next line opens a new one.
  close_pre();
  html_.append(start ? "<div class=\"inc\" role=\"note\">\xE2\x96\xBC start of the included file <code>"
                     : "<div class=\"inc\" role=\"note\">\xE2\x96\xB2 end of the included file <code>");
  append_html(html_, site_path(files_[file]));
  html_.append("</code></div>\n");
}

// Follows the map's segments up to the line `listing`: marks the included
// files that start and end, and notes the top-level files.
void SiteWriter::follow_segments(LineNumber listing) {
  const std::vector<LineSegment>& segs = segs_;
  // Read before the loop, because opening the page clears page_pending_ while later segments may
  // still need the answer.
  bool top_page = page_pending_;
  for (;;) {
    // seg_cursor_ is the index of the last segment followed; seg_started_ tells "segment 0
    // followed" from "none yet".
    std::size_t next = seg_started_ ? seg_cursor_ + 1 : 0;
    if (next >= segs.size() || segs[next].listing_line > listing) break;
    seg_cursor_ = next;
    seg_started_ = true;
    const LineSegment& s = segs[next];
    if (s.file_line == 1) {
      std::string_view shown = title_name(pending_title_);
      const std::string& name = files_[s.file];
      // The title shows the name as the joiner escaped it.
      bool top = open_files_.empty() ||
                 (top_page && !shown.empty() && std::string_view(shown_title(name)).ends_with(shown));
      if (top) {
        // These end marks are written before the waiting page opens, so they stay on the page of
        // the file that had the includes. The bottom entry is the top-level file and gets no mark.
        while (open_files_.size() > 1) {
          mark(false, open_files_.back());
          open_files_.pop_back();
        }
        open_files_.assign(1, s.file);
        open_page_if_pending();
        // Noted after the page is open, so that html_count_ is the listing file that holds it.
        top_files_.push_back({name, s.file, s.listing_line, pending_page_, html_count_});
      } else {
        open_page_if_pending();
        mark(true, s.file);
        open_files_.push_back(s.file);
      }
    } else {
      // An included file hands back to its includer.
      auto at = std::find(open_files_.rbegin(), open_files_.rend(), s.file);
      // A file that is not on the stack has no start mark to pair with, so the stack restarts from
      // it without marks.
      if (at == open_files_.rend()) {
        open_files_.assign(1, s.file);
      } else {
        open_page_if_pending();
        // Several includes can end at once: with main.c, a.h and b.h open, a return to main.c ends
        // b.h, then a.h.
        while (open_files_.back() != s.file) {
          mark(false, open_files_.back());
          open_files_.pop_back();
        }
      }
    }
    const Stretch here{s.listing_line, s.file, s.file_line};
    // Of several segments starting at one listing line only the last is kept.
    if (html_stretches_.empty() || html_stretches_.back().listing_line != here.listing_line) {
      html_stretches_.push_back(here);
    } else {
      html_stretches_.back() = here;  // begun with the page that opened just now
    }
  }
}

namespace {

// The listing's identifiers get their addresses from the site's script.
class ScriptLinks final : public SpanLinks {
 public:
  bool span_href(std::string&, const LineSpan&) const override { return false; }
};

}  // namespace

void SiteWriter::write_text(LineNumber listing, uint32_t segment, std::string_view text) {
  // The identifiers of this segment become links to their entries; the
  // script gives each its address when it is reached.
  spans_.clear();
  while (names_at_ < names_.size()) {
    const ShownName& n = names_[names_at_];
    // A name left behind must be dropped, or it would stay at the front of the queue and hold up
    // the names after it.
    if (n.shown_line < listing || (n.shown_line == listing && n.segment < segment)) {
      ++names_at_;  // a name the listing never showed where it said
      continue;
    }
    if (n.shown_line != listing || n.segment != segment) break;
    std::string_view name(name_text_.data() + n.at, n.length);
    spans_.push_back({n.shown_column, n.length, name, 0, 0});
    ++names_at_;
  }
  render_line(html_, text, spans_.data(), spans_.size(), ScriptLinks());
  // Cleared only after render_line, since the spans were given views into name_text_.
  if (names_at_ == names_.size() && names_at_ > 0) {
    names_.clear();
    name_text_.clear();
    names_at_ = 0;
  }
}

void SiteWriter::numbered_line(LineNumber listing, LineNumber file_line, std::string_view text) {
  if (listing_over_) return;
  follow_segments(listing);
  // Does nothing if a segment has just opened the page; needed when a new page goes on with the
  // same file.
  open_page_if_pending();
  keep_text(listing, text, false);
  open_pre();
  append_padded(html_, listing);
  html_.push_back(' ');
  append_padded(html_, file_line);
  html_.append(": ");
  write_text(listing, 0, text);
  html_.push_back('\n');
  last_line_ = listing;
  next_line_ = listing + 1;
  segment_ = 0;
}

void SiteWriter::continuation(std::string_view text) {
  if (listing_over_) return;
  // A long line can run over onto a new page, which then begins with a continuation.
  open_page_if_pending();
  open_pre();
  // As wide as the two numbers and their punctuation: 4 + 1 + 4 + 2 columns.
  html_.append("           ");
  keep_text(last_line_, text, true);
  // Counted up first, so the first continuation looks for names of segment 1; 0 is the numbered
  // line itself.
  write_text(last_line_, ++segment_, text);
  html_.push_back('\n');
}

void SiteWriter::sync_map(std::size_t at, const LineSegment* segs, std::size_t n,
                          const std::string* names, std::size_t new_names) {
  // Drops the segments from `at` on, as the one there may have changed. `at` must not exceed the
  // number held, or the gap would fill with empty segments.
  segs_.resize(at);
  segs_.insert(segs_.end(), segs, segs + n);
  files_.insert(files_.end(), names, names + new_names);
}

void SiteWriter::add_names(const Occurrence* names, std::size_t n) {
  if (names_at_ > 0) {
    // Forget the names shown, keeping those still to come.
    uint32_t base = names_at_ < names_.size() ? names_[names_at_].at : static_cast<uint32_t>(name_text_.size());
    names_.erase(names_.begin(), names_.begin() + static_cast<long>(names_at_));
    // Offsets move with the text: with foo and bar shown and baz waiting, base is 6 and baz goes
    // from 6 to 0.
    name_text_.erase(0, base);
    for (ShownName& k : names_) k.at -= base;
    names_at_ = 0;
  }
  for (std::size_t i = 0; i < n; ++i) {
    const Occurrence& o = names[i];
    names_.push_back({static_cast<uint32_t>(name_text_.size()), static_cast<uint32_t>(o.name.size()), o.shown_line,
                      o.segment, o.shown_column});
    name_text_.append(o.name);
  }
}

// A second call does nothing, and pages and lines that come after the first are ignored.
void SiteWriter::listing_end() {
  if (listing_over_) return;
  if (page_pending_) {
    top_files_.push_back({std::string(title_name(pending_title_)), kNoFile, 0, pending_page_,
                          html_count_ == 0 ? 1 : html_count_});
    open_page_if_pending();
  }
  while (open_files_.size() > 1) {
    mark(false, open_files_.back());
    open_files_.pop_back();
  }
  // A listing without pages still gets l1.html, the file append_line_href falls back to.
  if (html_count_ == 0) begin_html_file();
  end_html_file(true);
  listing_over_ = true;
}

bool SiteWriter::write_assets() {
  std::string files = "var QZ_FILES=[";
  // Taken from the map itself, not from the copy sync_map fills, so the map must no longer be
  // changing. The order makes a name's place its file index.
  for (std::size_t i = 0; i < map_.names().size(); ++i) {
    if (i > 0) files.push_back(',');
    files.push_back('"');
    append_js_string(files, site_path(map_.names()[i]));
    files.push_back('"');
  }
  files.append("];\n");
  write("files.js", files);
  write("qz.css", std::string(kSiteCss));
  write("qz.js", std::string(kSiteScript));
  return !failed_;
}

void SiteWriter::keep_text(LineNumber listing, std::string_view text, bool continuation) {
  if (listing == 0) return;
  auto n = static_cast<std::size_t>(listing);
  if (!continuation) {
    // Numbers the listing skipped keep an empty text.
    while (text_at_.size() < n) text_at_.push_back(text_.size());
    if (text_at_.size() > n) return;  // shown already
    std::size_t blank = 0;
    while (blank < text.size() && (text[blank] == ' ' || text[blank] == '\t')) ++blank;
    text.remove_prefix(blank);
  } else if (text_at_.size() != n) {
    // Only the newest line can grow, because its text is the end of text_.
    return;
  }
  std::size_t kept = text_.size() - text_at_.back();
  // The limit covers a line with its continuations: after 200 bytes, a continuation of 100 adds
  // its first 40.
  if (kept < kKeptText) text_.append(text.substr(0, kKeptText - kept));
}

std::string_view SiteWriter::line_text(LineNumber n) const {
  if (n == 0 || static_cast<std::size_t>(n) > text_at_.size()) return {};
  auto i = static_cast<std::size_t>(n) - 1;
  std::size_t end = i + 1 < text_at_.size() ? text_at_[i + 1] : text_.size();
  // The view points into text_, so it holds only until more text is kept.
  return std::string_view(text_).substr(text_at_[i], end - text_at_[i]);
}

void SiteWriter::append_line_href(std::string& out, LineNumber n) const {
  auto it = std::upper_bound(html_first_.begin(), html_first_.end(), n);
  std::size_t k = it == html_first_.begin() ? 1 : static_cast<std::size_t>(it - html_first_.begin());
  out.append(listing_file(k));
  out.append("#L");
  append_number(out, n);
}

}  // namespace qz
