#include "pdf/pdf.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <string_view>

#include "base/file_replace.h"
#include "base/line_number.h"
#include "base/options.h"
#include "base/out_stream.h"
#include "listing/pages.h"
#include "run/line_map.h"
#include "run/run.h"
#include "companion/page_reader.h"
#include "pdf/pdf_book.h"
#include "pdf/pdf_links.h"
#include "pdf/pdf_stream.h"
#include "companion/args.h"
#include "companion/tool_io.h"

namespace qz {

namespace {

constexpr std::string_view kProgram = "qz-pdf";

constexpr std::string_view kIntro =
    "Usage: qz-pdf [SWITCH]... -o OUTPUT.pdf [--] FILE...\n"
    "Runs qz over the FILEs, and a Names file given with -f, with the same\n"
    "switches, and writes its listing and report as a PDF: the same pages, lines\n"
    "and breaks as qz's, typeset in DejaVu Sans Mono, with a contents section in\n"
    "front, bookmarks for every top-level file and every letter of the report,\n"
    "page labels equal to the listing's page numbers, and every line number of\n"
    "the report a link to its listing line. OUTPUT.pdf is written under a new\n"
    "name and renamed once complete.\n"
    "\n";

constexpr std::string_view kOutro =
    "\n"
    "Exit status: 0 when the PDF was written, 1 when nothing was listed, 2 on an\n"
    "error (a source file that could not be opened too, as for qz).\n";

// The rows every page of qz holds at most: the title, the empty line below
// it and 59 more.
constexpr int kPageRows = 61;
// The report's links are held until cairo is done (24 bytes each, see
// pdf_links.h); past this many the run is refused rather than let memory
// grow without bound.
constexpr std::size_t kMaxLinks = 20'000'000;
// The columns of a contents row that hold the page and the listing line.
constexpr std::size_t kPageField = 8;
constexpr std::size_t kLineField = 10;

struct Command {
  std::vector<std::string> qz_args{"qz"};
  std::vector<std::string> files;
  std::string output;
  std::string paper;
  std::string title;
  bool footer = false;
  bool force = false;  // replace an output that is not a PDF
  bool links = true;
  ReadArgs read;  // the operands and qz's switches; the help or version line asked for
  // --reading: how the run reads comments; qz's own, so that the pages are qz's.
  Reading reading = Reading::kQz;
};

// The options of qz-pdf, each filling cmd.
CommandLine pdf_line(Command& cmd) {
  auto set = [](auto& field, auto value) {
    return [&field, value](const std::string&) {
      field = value;
      return std::string();
    };
  };
  return {kProgram, kIntro,
          {{'o', "", true, "-o OUTPUT.pdf", "the PDF to write (also -oOUTPUT.pdf)",
            [&cmd](const std::string& value) {
              cmd.output = value;
              return refuse_empty(value, "empty output file name");
            },
            true},
           {'\0', "force", false, "    --force", "replace OUTPUT.pdf even when it is not a PDF", set(cmd.force, true)},
           {'\0', "", false, "-i -is -il -p -t -w -r -f -l -s", "as for qz: they decide what is listed and how", {}},
           {'\0', "", false, "-q", "accepted and ignored", {}},
           reading_option(cmd.reading),
           {'\0', "paper", true, "    --paper=NAME",
            "a4 or letter (default: $PAPERSIZE, /etc/papersize, a4);\nthe page is turned when that gives larger type (-w132)",
            [&cmd](const std::string& value) {
              cmd.paper = value;
              if (find_paper(value) != nullptr) return std::string();
              return "unknown paper '" + shown_path(value) + "' (a4 or letter)";
            }},
           {'\0', "footer", false, "    --footer", "a footer below each page: the date and the files it shows",
            set(cmd.footer, true)},
           {'\0', "title", true, "    --title=TEXT", "the document's title (default: from the first file)",
            [&cmd](const std::string& value) {
              cmd.title = value;
              return std::string();
            }},
           {'\0', "no-links", false, "    --no-links", "no links from the report (for runs too large for them)",
            set(cmd.links, false)}},
          {"ilrstwfp", "q", "", ""},
          kOutro};
}

// Fills cmd from args; -1 when all is well, else the exit status.
int parse_command(const std::vector<std::string>& args, Command& cmd, ByteSink& err) {
  CommandLine line = pdf_line(cmd);
  ReadArgs& read = cmd.read;
  if (int status = read_args(args, line, read, err); status >= 0 || !read.answer.empty()) return status;
  const std::vector<std::string>& switches = read.qz_switches;
  cmd.files = read.operands;
  if (cmd.output.empty()) return usage_failure(err, kProgram, "no output file (give -o OUTPUT.pdf)");
  cmd.qz_args.insert(cmd.qz_args.end(), switches.begin(), switches.end());
  for (const std::string& name : cmd.files) cmd.qz_args.push_back(qz_operand(name));
  Settings s;
  NullSink quiet;
  OutStream console(&quiet);
  parse_options(cmd.qz_args, s, console);
  if (cmd.files.empty() && !s.use_names_file) {
    return usage_failure(err, kProgram, "no source file (name one, or a Names file with -f)");
  }
  if (s.use_names_file) cmd.files.push_back(s.names_file_name);
  return -1;
}

// What the first pass keeps of one page of qz's.
struct PageShape {
  LineNumber qz_page = 0;
  LineNumber first_listing = 0;  // 0: no numbered line
  int first_row = 0;             // 1-based row of that line
  int rows = 0;
  PagePhase phase = PagePhase::kListing;
  bool phase_known = false;
  bool starts_file = false;      // first line numbered, file line 1
  bool top = false;              // a top-level file begins here
};

// A numbered line that continuation lines of its page stand before.
struct RowShift {
  LineNumber listing;
  int extra;  // continuation rows between the page's first numbered line and it
};

struct Letter {
  char c;
  std::size_t page;  // index into the shapes
  int row;
};

// The first pass: the shape of every page, where the letters of the report
// and the statistics begin, the widest line and the links to come.
class ShapeNotes final : public PageHandler {
 public:
  bool line(const PageLine& l) override {
    if (l.kind == PageLineKind::kTitle) {
      PageShape shape;
      shape.qz_page = l.page;
      shape.phase = l.phase;
      shapes.push_back(shape);
      conts_on_page_ = 0;
      // Kept while the page may still turn out to be an empty file's, or
      // one that a file begins.
      titles.emplace(shapes.size() - 1, std::string(l.raw));
    }
    if (shapes.empty()) return true;  // nothing stands before the first title
    PageShape& p = shapes.back();
    p.rows = static_cast<int>(l.row);
    columns = std::max(columns, l.raw.size());
    rows = std::max(rows, p.rows);
    if (l.kind == PageLineKind::kTitle || l.kind == PageLineKind::kTitleGap) return true;
    std::size_t index = shapes.size() - 1;
    if (!p.phase_known) {
      p.phase = l.phase;
      p.phase_known = true;
      if (l.kind != PageLineKind::kNumbered || l.file_line != 1 || l.row != 3) titles.erase(index);
    }
    switch (l.kind) {
      case PageLineKind::kNumbered:
        if (p.first_listing == 0) {
          p.first_listing = l.listing_line;
          p.first_row = static_cast<int>(l.row);
          p.starts_file = l.file_line == 1 && p.first_row == 3;
        } else if (conts_on_page_ > 0) {
          shifts.push_back({l.listing_line, conts_on_page_});
        }
        break;
      case PageLineKind::kContinuation:
        if (p.first_listing != 0) ++conts_on_page_;
        break;
      case PageLineKind::kReportEntry: {
        if (report_page < 0) report_page = static_cast<long long>(index);
        std::string_view name = report_name(l.raw);
        if (!name.empty() && (letters.empty() || letters.back().c != name[0])) {
          letters.push_back({name[0], index, static_cast<int>(l.row)});
        }
        links += count_numbers(l.raw);
        break;
      }
      case PageLineKind::kReportContinuation:
        links += count_numbers(l.raw);
        break;
      case PageLineKind::kGap:
        if (report_page < 0 && l.phase == PagePhase::kReport) report_page = static_cast<long long>(index);
        break;
      case PageLineKind::kStatistics:
        if (statistics_page < 0) statistics_page = static_cast<long long>(index);
        break;
      case PageLineKind::kUniqueSymbols:
        unique_symbols.assign(l.raw);
        break;
      default:
        break;
    }
    return true;
  }

  static std::size_t count_numbers(std::string_view raw) {
    std::size_t n = 0;
    bool in_number = false;
    for (std::size_t i = 35; i < raw.size(); ++i) {
      bool digit = raw[i] >= '0' && raw[i] <= '9';
      if (digit && !in_number) ++n;
      in_number = digit;
    }
    return n;
  }

  std::vector<PageShape> shapes;
  std::vector<RowShift> shifts;
  std::map<std::size_t, std::string> titles;  // pages that may begin a file, empty ones too: their titles
  std::vector<Letter> letters;
  long long report_page = -1;
  long long statistics_page = -1;
  std::string unique_symbols;
  std::size_t columns = 0;
  int rows = 0;
  std::size_t links = 0;

 private:
  int conts_on_page_ = 0;
};

// One row of the contents and where it leads.
struct ContentsEntry {
  std::string name;
  int depth = 0;
  std::size_t page = 0;   // index into the shapes
  int row = 1;            // 1-based row there
  LineNumber listing = 0; // the file's first listing line; 0: none
  bool top = false;
  bool letter = false;
  bool report = false;    // the report's own entry
  bool file = false;      // a source file, top-level or included
};

struct Book {
  std::vector<ContentsEntry> entries;
  std::size_t contents_pages = 0;
  std::vector<std::size_t> numbered_pages;  // shapes with a numbered line, in order
};

// Marks the pages where a top-level file begins. qz begins a page for every
// top-level file however little stands on the page before, so a page that
// follows one not yet full begins a file; after a full page, only a page
// whose title is the one of the file its first line begins.
void mark_top_files(ShapeNotes& notes, const LineMap& map, int32_t page_width) {
  const std::vector<LineSegment>& segs = map.segments();
  for (std::size_t i = 0; i < notes.shapes.size(); ++i) {
    PageShape& p = notes.shapes[i];
    if (p.phase != PagePhase::kListing) break;
    if (p.first_listing == 0 && p.rows <= 2) {
      p.top = true;  // an empty file: its title alone
      continue;
    }
    if (!p.starts_file) continue;
    if (i == 0) {
      p.top = true;
      continue;
    }
    const PageShape& before = notes.shapes[i - 1];
    int full = before.top ? kPageRows - 1 : kPageRows;
    if (before.rows < full) {
      p.top = true;
      continue;
    }
    auto it = std::lower_bound(segs.begin(), segs.end(), p.first_listing,
                               [](const LineSegment& s, LineNumber n) { return s.listing_line < n; });
    if (it == segs.end() || it->listing_line != p.first_listing || it->file_line != 1) continue;
    auto title = notes.titles.find(i);
    if (title != notes.titles.end() &&
        title->second == shown_title(page_title(map.names()[it->file], page_width, p.qz_page))) {
      p.top = true;
    }
  }
}

// The name a title shows: the text between the fixed words, less the padding.
std::string title_name(const std::string& title) {
  std::string_view t = title;
  constexpr std::string_view kFront = "QZ: C XREF Utility ";
  if (t.starts_with(kFront)) t.remove_prefix(kFront.size());
  std::size_t page = t.rfind(" Page ");
  if (page != std::string_view::npos) t = t.substr(0, page);
  std::size_t first = t.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  std::size_t last = t.find_last_not_of(' ');
  return std::string(t.substr(first, last - first + 1));
}

// The page (index into the shapes) and 1-based row of listing line n.
bool locate_line(const ShapeNotes& notes, const Book& book, LineNumber n, std::size_t& page, int& row) {
  const std::vector<std::size_t>& pages = book.numbered_pages;
  auto it = std::upper_bound(pages.begin(), pages.end(), n, [&](LineNumber v, std::size_t idx) {
    return v < notes.shapes[idx].first_listing;
  });
  if (it == pages.begin()) return false;
  page = *(it - 1);
  const PageShape& p = notes.shapes[page];
  int extra = 0;
  auto s = std::upper_bound(notes.shifts.begin(), notes.shifts.end(), n,
                            [](LineNumber v, const RowShift& r) { return v < r.listing; });
  if (s != notes.shifts.begin() && (s - 1)->listing > p.first_listing) extra = (s - 1)->extra;
  row = p.first_row + static_cast<int>(n - p.first_listing) + extra;
  return row <= p.rows;
}

// The contents: every top-level file with the files it includes (their
// first listing line, in the order listed), the report and its letters,
// the statistics.
void build_contents(ShapeNotes& notes, const LineMap& map, Book& book) {
  for (std::size_t i = 0; i < notes.shapes.size(); ++i) {
    if (notes.shapes[i].first_listing != 0) book.numbered_pages.push_back(i);
  }
  const std::vector<LineSegment>& segs = map.segments();
  std::vector<uint32_t> open;  // the files being read: the top-level one first
  std::size_t seg = 0;
  for (std::size_t i = 0; i < notes.shapes.size(); ++i) {
    const PageShape& p = notes.shapes[i];
    if (p.phase != PagePhase::kListing) break;
    // The segments that begin on this page.
    LineNumber next_first = 0;
    for (std::size_t k = i + 1; k < notes.shapes.size(); ++k) {
      if (notes.shapes[k].phase != PagePhase::kListing) break;
      if (notes.shapes[k].first_listing != 0) {
        next_first = notes.shapes[k].first_listing;
        break;
      }
    }
    for (; seg < segs.size() && (next_first == 0 || segs[seg].listing_line < next_first); ++seg) {
      const LineSegment& s = segs[seg];
      if (p.first_listing == 0 || s.listing_line < p.first_listing) continue;
      if (s.listing_line >= map.end()) break;
      std::size_t page = 0;
      int row = 0;
      if (!locate_line(notes, book, s.listing_line, page, row)) continue;
      if (s.file_line == 1) {
        bool top = notes.shapes[page].top && s.listing_line == notes.shapes[page].first_listing;
        if (top) open.clear();
        ContentsEntry e;
        e.name = shown_path(map.names()[s.file]);
        e.depth = top ? 0 : static_cast<int>(std::max<std::size_t>(open.size(), 1));
        e.page = page;
        e.row = top ? 1 : row;
        e.listing = s.listing_line;
        e.top = top;
        e.file = true;
        book.entries.push_back(e);
        open.push_back(s.file);
      } else {
        // Back in an including file: the files it included are done.
        while (open.size() > 1 && open.back() != s.file) open.pop_back();
      }
    }
  }
  if (notes.report_page >= 0) {
    ContentsEntry report;
    report.name = "Cross-reference";
    report.page = static_cast<std::size_t>(notes.report_page);
    report.top = true;
    report.report = true;
    book.entries.push_back(report);
    for (const Letter& l : notes.letters) {
      ContentsEntry e;
      e.name = std::string(1, l.c);
      e.depth = 1;
      e.page = l.page;
      e.row = l.row;
      e.letter = true;
      book.entries.push_back(e);
    }
  }
  if (notes.statistics_page >= 0) {
    ContentsEntry stats;
    stats.name = "Hashing statistics";
    stats.page = static_cast<std::size_t>(notes.statistics_page);
    stats.top = true;
    book.entries.push_back(stats);
  }
}

// Empty top-level files have no segment: their entries come from their titles.
void add_empty_files(const ShapeNotes& notes, std::vector<ContentsEntry>& entries) {
  for (std::size_t i = 0; i < notes.shapes.size(); ++i) {
    if (!notes.shapes[i].top || notes.shapes[i].first_listing != 0) continue;
    auto title = notes.titles.find(i);
    ContentsEntry e;
    e.name = title == notes.titles.end() ? std::string() : title_name(title->second);
    e.page = i;
    e.top = true;
    e.file = true;
    auto at = std::find_if(entries.begin(), entries.end(), [&](const ContentsEntry& x) { return x.page > i; });
    entries.insert(at, e);
  }
}

std::string date_text(const PdfEnvironment& env, bool for_metadata) {
  std::time_t t = env.source_date >= 0 ? static_cast<std::time_t>(env.source_date) : std::time(nullptr);
  // A date given for a reproducible build is read as UTC, as tools read it.
  // Only this thread runs now, so the C library's shared result will do.
  std::tm* got = env.source_date >= 0 ? std::gmtime(&t) : std::localtime(&t);
  if (got == nullptr) return {};
  char buf[32];
  std::strftime(buf, sizeof buf, for_metadata ? "%Y-%m-%dT%H:%M:%S" : "%Y-%m-%d", got);
  return buf;
}

// A name cut to width columns, keeping its tail, which tells files apart.
std::string fit_name(const std::string& name, std::size_t width) {
  if (name.size() <= width) return name;
  if (width <= 3) return name.substr(name.size() - width);
  return "..." + name.substr(name.size() - (width - 3));
}

std::string right_aligned(const std::string& s, std::size_t width) {
  return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}

// One row of the contents: the name with a leader of dots, its page and line.
std::string contents_row(const ContentsEntry& e, const std::string& page_label, std::size_t columns) {
  std::string line(static_cast<std::size_t>(2 * e.depth), ' ');
  std::size_t numbers = kPageField + kLineField;
  std::size_t room = columns > numbers + line.size() + 4 ? columns - numbers - line.size() - 2 : 8;
  line += fit_name(e.name, room);
  std::string tail = right_aligned(page_label, kPageField) +
                     right_aligned(e.listing != 0 ? std::to_string(e.listing) : std::string(), kLineField);
  std::size_t end = columns > tail.size() ? columns - tail.size() : line.size() + 1;
  if (line.size() + 1 < end) {
    line.push_back(' ');
    while (line.size() + 1 < end) line.push_back(line.size() % 2 == 0 ? '.' : ' ');
    line.push_back(' ');
  }
  return line + tail;
}

// Hands the scratch file from its start to sink; false when reading failed.
bool replay(std::FILE* spool, ByteSink& sink) {
  std::rewind(spool);
  std::vector<char> block(std::size_t{1} << 20);
  std::size_t got;
  while ((got = std::fread(block.data(), 1, block.size(), spool)) > 0) {
    if (!sink.write_block(block.data(), got)) return true;
  }
  return std::ferror(spool) == 0;
}

std::string dest_name(std::size_t k) {
  std::string name(1, 'c');
  name += std::to_string(k);
  return name;
}

// The second pass: qz's pages drawn row for row, the destinations of the
// contents placed, the report's numbers made links, a footer when asked.
class PageDrawer final : public PageHandler {
 public:
  PageDrawer(PdfBook& book, const ShapeNotes& notes, const Book& plan, const LineMap& map, const Command& cmd,
             const std::string& date, bool progress, ByteSink& err)
      : pdf_(book), notes_(notes), plan_(plan), map_(map), cmd_(cmd), date_(date), progress_(progress), err_(err) {}

  bool line(const PageLine& l) override {
    if (l.kind == PageLineKind::kTitle) {
      end_page();
      if (index_ < 0) {
        index_ = 0;
      } else {
        ++index_;
      }
      pdf_.begin_page(std::to_string(l.page));
      files_.clear();
      auto page = static_cast<std::size_t>(index_);
      while (next_dest_ < plan_.entries.size() && plan_.entries[next_dest_].page <= page) {
        if (plan_.entries[next_dest_].page == page) {
          pdf_.destination(dest_name(next_dest_), plan_.entries[next_dest_].row - 1);
        }
        ++next_dest_;
      }
      show_progress();
    }
    if (index_ < 0) return true;
    int r = static_cast<int>(l.row) - 1;
    pdf_.draw_row(r, l.raw);
    if (cmd_.links && (l.kind == PageLineKind::kReportEntry || l.kind == PageLineKind::kReportContinuation)) {
      for (const ReportNumber& n : report_numbers(l.raw)) {
        // Only a forced break on the listing's very last line records a
        // number past it: the identifier stands on that last line.
        LineNumber target = std::min(n.value, map_.end() - 1);
        std::size_t page = 0;
        int row = 0;
        if (!locate_line(notes_, plan_, target, page, row)) continue;
        pdf_.link_to_page(r, n.column, n.length, pdf_number(page), row - 1);
      }
    }
    if (cmd_.footer && l.kind == PageLineKind::kNumbered) {
      LineOrigin origin;
      if (map_.locate(l.listing_line, origin) &&
          std::find(files_.begin(), files_.end(), origin.file) == files_.end()) {
        files_.push_back(origin.file);
      }
    }
    return !pdf_.failed();
  }

  void end_page() {
    if (index_ < 0) return;
    if (cmd_.footer) pdf_.draw_footer(date_, footer_text());
    pdf_.end_page();
  }

  void end_progress() {
    if (shown_) {
      std::string clear = "\r" + std::string(60, ' ') + "\r";
      err_.write_block(clear.data(), clear.size());
    }
  }

  int64_t pdf_number(std::size_t page) const {
    return static_cast<int64_t>(plan_.contents_pages + page + 1);
  }

 private:
  std::string footer_text() {
    const PageShape& p = notes_.shapes[static_cast<std::size_t>(index_)];
    if (p.phase == PagePhase::kReport) return "Cross-reference";
    if (p.phase == PagePhase::kStatistics) return "Hashing statistics";
    if (files_.empty()) return {};
    // The title names the top-level file; the footer names the files
    // included into it whose lines stand on the page too.
    if (p.top || top_file_ == UINT32_MAX) top_file_ = files_.front();
    std::string text = shown_path(map_.names()[top_file_]);
    std::string included;
    for (uint32_t f : files_) {
      if (f == top_file_) continue;
      included += included.empty() ? "" : ", ";
      included += shown_path(map_.names()[f]);
    }
    if (!included.empty()) text += " > " + included;
    return text;
  }

  void show_progress() {
    if (!progress_) return;
    auto now = std::chrono::steady_clock::now();
    if (start_ == std::chrono::steady_clock::time_point{}) start_ = now;
    if (now - start_ < std::chrono::seconds(1) || now - shown_at_ < std::chrono::milliseconds(200)) return;
    shown_at_ = now;
    shown_ = true;
    std::string text = "\rqz-pdf: page " + std::to_string(index_ + 1) + " of " +
                       std::to_string(notes_.shapes.size());
    err_.write_block(text.data(), text.size());
  }

  PdfBook& pdf_;
  const ShapeNotes& notes_;
  const Book& plan_;
  const LineMap& map_;
  const Command& cmd_;
  std::string date_;
  bool progress_;
  ByteSink& err_;
  long long index_ = -1;
  std::size_t next_dest_ = 0;
  std::vector<uint32_t> files_;
  uint32_t top_file_ = UINT32_MAX;
  std::chrono::steady_clock::time_point start_{};
  std::chrono::steady_clock::time_point shown_at_{};
  bool shown_ = false;
};

// The contents pages, labelled i, ii, ...; every row a link to its place.
void draw_contents(PdfBook& pdf, const Book& plan, const ShapeNotes& notes, const PageGrid& grid,
                   std::size_t columns, const Command& cmd, const std::string& date) {
  std::size_t per_page = static_cast<std::size_t>(grid.rows - 2);
  std::size_t rows_needed = plan.entries.size() + (notes.unique_symbols.empty() ? 0 : 2);
  std::size_t k = 0;
  for (std::size_t page = 0; page < plan.contents_pages; ++page) {
    pdf.begin_page(roman_label(static_cast<long long>(page + 1)));
    std::string head = "Contents";
    std::string fields = right_aligned("page", kPageField) + right_aligned("line", kLineField);
    if (columns > head.size() + fields.size()) head += std::string(columns - head.size() - fields.size(), ' ');
    pdf.draw_row(0, head + fields);
    for (std::size_t r = 0; r < per_page && k < rows_needed; ++r, ++k) {
      int row = static_cast<int>(r) + 2;
      if (k >= plan.entries.size()) {
        if (k == plan.entries.size() + 1) pdf.draw_row(row, notes.unique_symbols);
        continue;
      }
      const ContentsEntry& e = plan.entries[k];
      pdf.draw_row(row, contents_row(e, std::to_string(notes.shapes[e.page].qz_page), columns));
      pdf.link_to_name(row, dest_name(k));
    }
    if (cmd.footer) pdf.draw_footer(date, "Contents");
    pdf.end_page();
  }
}

// True when head opens a PDF: its "%PDF-" line, the one thing every PDF
// begins with.
bool is_pdf_head(std::string_view head) { return head.starts_with("%PDF-"); }

std::string default_title(const Book& plan, const Command& cmd) {
  if (!cmd.title.empty()) return cmd.title;
  std::size_t tops = 0;
  const ContentsEntry* first = nullptr;
  for (const ContentsEntry& e : plan.entries) {
    if (e.top && e.file) {
      if (first == nullptr) first = &e;
      ++tops;
    }
  }
  if (first == nullptr) return "qz listing";
  std::string t = "qz listing of " + first->name;
  if (tops > 1) t += " and " + std::to_string(tops - 1) + (tops == 2 ? " more file" : " more files");
  return t;
}

}  // namespace

std::string roman_label(long long n) {
  static const std::pair<long long, const char*> kDigits[] = {
      {1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"}, {50, "l"},
      {40, "xl"},  {10, "x"},   {9, "ix"},  {5, "v"},    {4, "iv"},  {1, "i"}};
  std::string s;
  for (const auto& [value, text] : kDigits) {
    while (n >= value) {
      s += text;
      n -= value;
    }
  }
  return s;
}

namespace {

// The files a run read, and the input named: false after telling, when one
// of them is the output.
bool output_is_no_input(const Command& cmd, const std::vector<std::string>& names, FileSystem& fs, ByteSink& err) {
  std::optional<FileIdentity> target = fs.identity(cmd.output);
  if (!target) return true;
  for (const std::string& name : names) {
    std::optional<FileIdentity> id = fs.identity(name);
    if (id && *target == *id) {
      tell(err, kProgram, "the output file " + shown_path(cmd.output) + " is also an input");
      return false;
    }
  }
  return true;
}

// The scratch file that keeps qz's stream for the second pass.
struct Spool {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file{nullptr, &std::fclose};
  std::string name;  // what it was called, for messages
};

// What the first pass gives: the run's status, its pages' shapes and where
// every listing line came from.
struct FirstPass {
  int qz_status = 0;
  ShapeNotes notes;
  LineMap map;
  int32_t page_width = 78;
};

// Runs qz once: its stream kept in the scratch file while the shape of
// every page is noted, since the contents come first. -1, or the status
// after telling what failed.
int run_first_pass(Command& cmd, FileSystem& fs, ByteSink& err, Spool& spool, FirstPass& first) {
  spool.file.reset(open_scratch_file(&spool.name));
  if (spool.file == nullptr) {
    tell(err, kProgram, "cannot make a scratch file: " + error_text(errno));
    return 2;
  }
  // The run names its list file when a write to it fails: the scratch file.
  cmd.qz_args.insert(cmd.qz_args.begin() + 1, "-o" + spool.name);
  PageReader shape_reader(first.notes);
  TeeSink tee(spool.file.get(), shape_reader);
  TitleJoiner joiner(tee);
  auto run = std::make_unique<Run>(fs, err);
  run->settings.reading = cmd.reading;
  run->line_map = &first.map;
  run->output_sink = &joiner;
  first.qz_status = run_qz(*run, cmd.qz_args, err);
  first.page_width = run->settings.page_width;
  if (tee.spool_errno() != 0) {
    tell(err, kProgram,
         "cannot write the scratch file " + shown_path(spool.name) + ": " + error_text(tee.spool_errno()));
    return 2;
  }
  if (first.qz_status != 0 && first.qz_status != 2) {
    tell(err, kProgram, "the run of qz failed, so no PDF was written");
    return 2;
  }
  if (first.notes.shapes.empty()) {
    tell(err, kProgram, "nothing was listed, so no PDF was written");
    return first.qz_status == 2 ? 2 : 1;
  }
  if (!output_is_no_input(cmd, first.map.names(), fs, err)) return 2;
  if (cmd.links && first.notes.links > kMaxLinks) {
    tell(err, kProgram, "the report has " + std::to_string(first.notes.links) +
                            " line numbers, more links than one document holds within memory (at most " +
                            std::to_string(kMaxLinks) + "): give --no-links, or fewer files");
    return 2;
  }
  return -1;
}

// The book laid out: its contents and the grid of its pages.
struct Layout {
  Book plan;
  PageGrid grid;
  std::size_t columns = 0;
};

// Plans the contents and fits the pages to the paper.
Layout lay_out_book(FirstPass& first, const Command& cmd, const Paper& paper, double advance) {
  Layout l;
  mark_top_files(first.notes, first.map, first.page_width);
  build_contents(first.notes, first.map, l.plan);
  add_empty_files(first.notes, l.plan.entries);
  l.columns = std::max<std::size_t>(first.notes.columns, static_cast<std::size_t>(first.page_width));
  int rows = std::max(first.notes.rows, kPageRows);
  l.grid = fit_grid(paper, l.columns, rows, cmd.footer, advance);
  std::size_t contents_rows = l.plan.entries.size() + (first.notes.unique_symbols.empty() ? 0 : 2);
  std::size_t per_page = static_cast<std::size_t>(rows - 2);
  l.plan.contents_pages = std::max<std::size_t>(1, (contents_rows + per_page - 1) / per_page);
  return l;
}

// Bookmarks: the contents, every top-level file, the report with its letters.
void add_bookmarks(PdfBook& pdf, const Book& plan, const PageDrawer& drawer) {
  pdf.bookmark(0, "Contents", 1, 0, false);
  int report_mark = 0;
  for (const ContentsEntry& e : plan.entries) {
    if (e.letter) {
      if (report_mark != 0) pdf.bookmark(report_mark, e.name, drawer.pdf_number(e.page), e.row - 1, false);
      continue;
    }
    if (!e.top) continue;
    int id = pdf.bookmark(0, e.name, drawer.pdf_number(e.page), e.row - 1, false);
    if (e.report) report_mark = id;
  }
}

// The second pass: the contents, then qz's pages from the scratch file,
// then the bookmarks, into pdf_file. -1, or 2 after telling what failed.
int typeset(const Command& cmd, const PdfEnvironment& env, const FirstPass& first, const Layout& layout,
            const std::string& font, Spool& spool, OutputFile& pdf_file, ByteSink& err) {
  BookInfo info;
  info.title = printable_utf8(default_title(layout.plan, cmd));
  info.creator = std::string(kProgram) + " (qz) " + std::string(qz_version());
  if (env.source_date >= 0) info.create_date = date_text(env, true);
  std::string date = date_text(env, false);

  // With links, cairo's PDF goes to a scratch file first: the links are
  // added after it.
  bool links = cmd.links && first.notes.links > 0;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> base(links ? open_scratch_file() : nullptr, &std::fclose);
  if (links && base == nullptr) {
    tell(err, kProgram, "cannot make a scratch file: " + error_text(errno));
    return 2;
  }
  PdfBook pdf(links ? base.get() : pdf_file.file(), layout.grid, font, info);
  draw_contents(pdf, layout.plan, first.notes, layout.grid, layout.columns, cmd, date);
  PageDrawer drawer(pdf, first.notes, layout.plan, first.map, cmd, date, env.progress, err);
  {
    PageReader reader(drawer);
    if (!replay(spool.file.get(), reader)) {
      drawer.end_progress();
      tell(err, kProgram, "cannot read the scratch file " + shown_path(spool.name) + " again: " + error_text(errno));
      return 2;
    }
    reader.finish();
  }
  drawer.end_page();
  drawer.end_progress();
  add_bookmarks(pdf, layout.plan, drawer);
  std::string reason;
  if (!pdf.finish(reason) ||
      (links && !write_with_links(base.get(), pdf_file.file(), pdf.page_links(), layout.grid.margin, reason))) {
    tell(err, kProgram, "cannot write " + shown_path(cmd.output) + ": " + reason);
    return 2;
  }
  return -1;
}

}  // namespace

int qz_pdf(const std::vector<std::string>& args, FileSystem& fs, ByteSink& out, ByteSink& err,
           const PdfEnvironment& env) {
  Command cmd;
  int status = parse_command(args, cmd, err);
  if (status >= 0) return status;
  if (!cmd.read.answer.empty()) return write_whole(out, cmd.read.answer, ClosedPipe::kStatus);
  const Paper* paper = find_paper(cmd.paper.empty() ? env.paper : cmd.paper);
  if (paper == nullptr) paper = find_paper("a4");
  if (!output_is_no_input(cmd, cmd.files, fs, err)) return 2;
  std::string reason;
  std::string font = PdfBook::find_font(reason);
  double advance = font.empty() ? 0 : PdfBook::font_advance(font, reason);
  if (advance <= 0) {
    tell(err, kProgram, reason);
    return 2;
  }
  OutputFile pdf_file;
  if (!pdf_file.open(host_path(cmd.output), is_pdf_head, "a PDF", cmd.force, reason)) {
    tell(err, kProgram, "cannot write " + shown_path(cmd.output) + ": " + reason);
    return 2;
  }
  Spool spool;
  auto first = std::make_unique<FirstPass>();
  status = run_first_pass(cmd, fs, err, spool, *first);
  if (status >= 0) return status;
  Layout layout = lay_out_book(*first, cmd, *paper, advance);
  status = typeset(cmd, env, *first, layout, font, spool, pdf_file, err);
  if (status >= 0) return status;
  if (!pdf_file.commit()) {
    tell(err, kProgram, "cannot write " + shown_path(cmd.output) + ": " + error_text(errno));
    return 2;
  }
  return first->qz_status == 2 ? 2 : 0;
}

}  // namespace qz
