// The page reader: a run's output read back line by line, each line's kind
// worked out by hand, and the lines put together again byte for byte.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "run/run.h"
#include "support/memory_io.h"
#include "companion/page_reader.h"

namespace {

using qz::PageLineKind;
using qz::PagePhase;

struct Seen {
  PageLineKind kind;
  PagePhase phase;
  std::string raw;
  std::string text;
  qz::LineNumber page, row, listing, file;
  uint32_t segment;
};

class Collect final : public qz::PageHandler {
 public:
  bool line(const qz::PageLine& l) override {
    seen.push_back({l.kind, l.phase, std::string(l.raw), std::string(l.text), l.page, l.row,
                    l.listing_line, l.file_line, l.segment});
    return seen.size() != stop_after;
  }
  std::vector<Seen> seen;
  std::size_t stop_after = 0;
};

// The run's output to a string and, from a second run, through the reader.
struct Both {
  std::string output;
  Collect lines;
};

void run_both(qz::MemoryFileSystem& fs, const std::vector<std::string>& args, Both& both) {
  std::string console, err;
  {
    qz::StringSink console_sink(&console), err_sink(&err), out(&both.output);
    qz::Run run(fs, console_sink);
    run.output_sink = &out;
    ASSERT_EQ(qz::run_qz(run, args, err_sink), 0) << err;
  }
  qz::StringSink console_sink(&console), err_sink(&err);
  qz::PageReader reader(both.lines);
  qz::Run run(fs, console_sink);
  run.output_sink = &reader;
  ASSERT_EQ(qz::run_qz(run, args, err_sink), 0) << err;
}

std::string joined(const std::vector<Seen>& seen) {
  std::string s;
  for (const Seen& l : seen) s += (l.kind == PageLineKind::kTitle ? "\f" : "") + l.raw + "\n";
  return s;
}

// Lines that look like titles, numbered lines and report lines inside the
// source text, a forced break, and every part of the output.
TEST(PageReader, TellsEveryKindOfLine) {
  qz::MemoryFileSystem fs;
  std::string q70(70, 'q');
  fs.add("a.c", "x y\n" + q70 + "\n\fx\n   9    9: y\n");
  Both both;
  run_both(fs, {"qz", "-s", "a.c"}, both);
  const std::vector<Seen>& s = both.lines.seen;
  ASSERT_GE(s.size(), 18u);
  EXPECT_EQ(joined(s), both.output);

  struct Want {
    PageLineKind kind;
    PagePhase phase;
    qz::LineNumber page, row, listing, file;
    uint32_t segment;
    const char* text;  // nullptr: not checked
  };
  const std::string q67(67, 'q');
  const std::string entry_q = std::string(32, 'q') + " :    3 ";
  const Want want[] = {
      {PageLineKind::kTitle, PagePhase::kListing, 1, 1, 0, 0, 0, nullptr},
      {PageLineKind::kTitleGap, PagePhase::kListing, 1, 2, 0, 0, 0, ""},
      {PageLineKind::kNumbered, PagePhase::kListing, 1, 3, 1, 1, 0, "x y"},
      {PageLineKind::kNumbered, PagePhase::kListing, 1, 4, 2, 2, 0, q67.c_str()},
      {PageLineKind::kContinuation, PagePhase::kListing, 1, 5, 2, 2, 1, "qqq"},
      {PageLineKind::kNumbered, PagePhase::kListing, 1, 6, 3, 3, 0, "\fx"},
      {PageLineKind::kNumbered, PagePhase::kListing, 1, 7, 4, 4, 0, "   9    9: y"},
      {PageLineKind::kTitle, PagePhase::kListing, 2, 1, 0, 0, 0, nullptr},
      {PageLineKind::kTitleGap, PagePhase::kListing, 2, 2, 0, 0, 0, ""},
      {PageLineKind::kGap, PagePhase::kReport, 2, 3, 0, 0, 0, ""},
      // The name past the break is recorded under the next line's number.
      {PageLineKind::kReportEntry, PagePhase::kReport, 2, 4, 0, 0, 0, entry_q.c_str()},
      {PageLineKind::kGap, PagePhase::kReport, 2, 5, 0, 0, 0, ""},
      {PageLineKind::kReportEntry, PagePhase::kReport, 2, 6, 0, 0, 0,
       "x                                :    1    3 "},
      {PageLineKind::kGap, PagePhase::kReport, 2, 7, 0, 0, 0, ""},
      {PageLineKind::kReportEntry, PagePhase::kReport, 2, 8, 0, 0, 0,
       "y                                :    1    4 "},
      {PageLineKind::kGap, PagePhase::kReport, 2, 9, 0, 0, 0, ""},
      {PageLineKind::kTitle, PagePhase::kReport, 3, 1, 0, 0, 0, nullptr},
      {PageLineKind::kTitleGap, PagePhase::kReport, 3, 2, 0, 0, 0, ""},
  };
  for (std::size_t i = 0; i < std::size(want); ++i) {
    const Want& w = want[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(s[i].kind, w.kind);
    EXPECT_EQ(s[i].phase, w.phase);
    EXPECT_EQ(s[i].page, w.page);
    EXPECT_EQ(s[i].row, w.row);
    EXPECT_EQ(s[i].listing, w.listing);
    EXPECT_EQ(s[i].file, w.file);
    EXPECT_EQ(s[i].segment, w.segment);
    if (w.text != nullptr) {
      EXPECT_EQ(s[i].text, w.text);
    }
  }
  EXPECT_EQ(s[0].raw.substr(0, 19), "QZ: C XREF Utility ");
  EXPECT_NE(s[0].raw.find(" a.c "), std::string::npos);
  // One statistics line a bucket that holds a name: three names, and at
  // most three buckets.
  std::size_t i = std::size(want);
  while (i < s.size() && s[i].kind == PageLineKind::kStatistics) {
    EXPECT_EQ(s[i].phase, PagePhase::kStatistics);
    ++i;
  }
  EXPECT_GE(i - std::size(want), 1u);
  EXPECT_LE(i - std::size(want), 3u);
  ASSERT_EQ(s.size(), i + 2);
  EXPECT_EQ(s[i].kind, PageLineKind::kGap);
  EXPECT_EQ(s[i + 1].kind, PageLineKind::kUniqueSymbols);
  EXPECT_EQ(s[i + 1].raw, "Unique    Symbols: 3");
}

// Continuations of an entry and of a listing line across page breaks, five
// digit numbers, and a run with no report.
TEST(PageReader, FollowsEntriesAndLinesAcrossPages) {
  qz::MemoryFileSystem fs;
  std::string src;
  for (int i = 0; i < 10100; ++i) src += "v\n";
  src += std::string(200, 'w') + "\n";
  fs.add("many lines.c", src);
  Both both;
  run_both(fs, {"qz", "many lines.c"}, both);
  const std::vector<Seen>& s = both.lines.seen;
  EXPECT_EQ(joined(s), both.output);
  qz::LineNumber next = 1;
  std::size_t entries = 0, entry_lines = 0, continuations = 0;
  for (const Seen& l : s) {
    if (l.kind == PageLineKind::kNumbered) {
      EXPECT_EQ(l.listing, next);
      EXPECT_EQ(l.file, next);
      EXPECT_EQ(l.phase, PagePhase::kListing);
      ++next;
    }
    if (l.kind == PageLineKind::kContinuation) {
      ++continuations;
      EXPECT_EQ(l.listing, 10101);
      EXPECT_EQ(l.segment, continuations);
    }
    if (l.kind == PageLineKind::kReportEntry) ++entries;
    if (l.kind == PageLineKind::kReportContinuation) ++entry_lines;
    EXPECT_LE(l.row, 61u);
  }
  EXPECT_EQ(next, 10102u);
  EXPECT_EQ(continuations, 2u);  // 200 characters: 67 + 67 + 66
  EXPECT_EQ(entries, 2u);        // v and w
  // v's 10,100 numbers, 8 to a line: its entry line and 1,262 continuations.
  EXPECT_EQ(entry_lines, 1262u);
  // Report numbers read back in the columns they were printed in.
  std::vector<qz::LineNumber> v_numbers;
  bool in_v = false;
  for (const Seen& l : s) {
    if (l.kind == PageLineKind::kReportEntry) in_v = qz::report_name(l.raw) == "v";
    if (!in_v || (l.kind != PageLineKind::kReportEntry && l.kind != PageLineKind::kReportContinuation)) continue;
    for (const qz::ReportNumber& n : qz::report_numbers(l.raw)) {
      EXPECT_EQ(l.raw.substr(n.column, n.length), std::to_string(n.value));
      v_numbers.push_back(n.value);
    }
  }
  ASSERT_EQ(v_numbers.size(), 10100u);
  for (std::size_t i = 0; i < v_numbers.size(); ++i) EXPECT_EQ(v_numbers[i], i + 1);

  // The same bytes handed over in pieces that split lines anywhere.
  Collect pieces;
  qz::PageReader reader(pieces);
  for (std::size_t at = 0; at < both.output.size(); at += 7) {
    ASSERT_TRUE(reader.write_block(both.output.data() + at, std::min<std::size_t>(7, both.output.size() - at)));
  }
  ASSERT_TRUE(reader.finish());
  ASSERT_EQ(pieces.seen.size(), s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    EXPECT_EQ(pieces.seen[i].raw, s[i].raw);
    EXPECT_EQ(pieces.seen[i].kind, s[i].kind);
  }

  Both listing_only;
  run_both(fs, {"qz", "-l", "many lines.c"}, listing_only);
  EXPECT_EQ(joined(listing_only.lines.seen), listing_only.output);
  for (const Seen& l : listing_only.lines.seen) EXPECT_EQ(l.phase, PagePhase::kListing);
}

TEST(PageReader, NamesAndNumbersOfReportLines) {
  EXPECT_EQ(qz::report_name("abc                              :    1 "), "abc");
  EXPECT_EQ(qz::report_name(std::string(32, 'n') + " :    1 "), std::string(32, 'n'));
  EXPECT_EQ(qz::report_name("                                       14 "), "");
  EXPECT_EQ(qz::report_name("    1 0006     2 max"), "");
  std::vector<qz::ReportNumber> n = qz::report_numbers("x                                :    5 12345 ");
  ASSERT_EQ(n.size(), 2u);
  EXPECT_EQ(n[0].column, 38u);
  EXPECT_EQ(n[0].value, 5u);
  EXPECT_EQ(n[1].column, 40u);
  EXPECT_EQ(n[1].length, 5u);
  EXPECT_EQ(n[1].value, 12345u);
}

// A handler that says no stops the stream, and the run ends as at a failed write.
TEST(PageReader, AHandlerStopsTheRun) {
  qz::MemoryFileSystem fs;
  fs.add("a.c", "a\nb\nc\n");
  Collect lines;
  lines.stop_after = 3;
  qz::PageReader reader(lines);
  std::string console, err;
  qz::StringSink console_sink(&console), err_sink(&err);
  qz::Run run(fs, console_sink);
  run.output_sink = &reader;
  EXPECT_EQ(qz::run_qz(run, {"qz", "a.c"}, err_sink), 1);
  EXPECT_EQ(lines.seen.size(), 3u);
}

}  // namespace
