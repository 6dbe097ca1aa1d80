// The listing line: tab expansion, numbered and continuation lines, breaks
// at the end of the segment, NUL bytes, the end of a file, and counters
// beyond four digits. Each input is fed one character at a time, as one
// run, and in runs of a few characters, and all three must agree.

#include "listing/listing.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "support/memory_run.h"

namespace {

enum class Feed { kEach, kOneRun, kSmallRuns };

// A listing writing to standard output (no list file), as in a run without -o.
struct ListingRig {
  explicit ListingRig(int width = 78, int tab = 4) {
    settings.page_width = width;
    settings.tab_width = tab;
    pages.settings = &settings;
    pages.console = &console;
    pages.top_file_name = &top;
    pages.listing_line = &numbers.listing_line;
    numbers.pages = &pages;
    layout.alloc_line_buffer(settings, console);
    layout.out = &records;
    pages.page_lines = 2;  // as right after a page header
  }
  ListingRig(const ListingRig&) = delete;
  ListingRig& operator=(const ListingRig&) = delete;

  // Numbers and writes what the layout has laid out so far.
  void write() {
    numbers.replay(records.data(), records.size());
    records.clear();
  }
  void feed(const std::string& s, Feed how);
  void end_file() {
    layout.listing_end_file();
    write();
  }
  std::string output() {
    write();
    console.flush();
    return text;
  }

  qz::Settings settings;
  std::string text;
  qz::StringSink sink{&text};
  qz::OutStream console{&sink};
  std::string top = "t.c";
  qz::Pages pages;
  qz::RecordBuffer records;
  qz::LineLayout layout;
  qz::ListingNumbers numbers;
};

void feed(qz::LineLayout& l, const std::string& s, Feed how) {
  if (how == Feed::kEach) {
    for (char c : s) l.listing_putc(static_cast<unsigned char>(c));
  } else if (how == Feed::kOneRun) {
    l.listing_write(s.data(), s.size());
  } else {
    std::size_t step = 1;
    for (std::size_t i = 0; i < s.size(); i += step, step = step % 5 + 1)
      l.listing_write(s.data() + i, std::min(step, s.size() - i));
  }
}

void ListingRig::feed(const std::string& s, Feed how) {
  ::feed(layout, s, how);
  write();
}

// What the listing writes for input at the given width and tab width, the
// same whichever way it is fed.
std::string listed(const std::string& input, int width = 78, int tab = 4) {
  std::string first;
  for (Feed how : {Feed::kEach, Feed::kOneRun, Feed::kSmallRuns}) {
    ListingRig rig(width, tab);
    rig.feed(input, how);
    std::string out = rig.output();
    if (how == Feed::kEach) {
      first = out;
    } else {
      EXPECT_EQ(out, first) << "fed in runs, input " << testing::PrintToString(input);
    }
  }
  return first;
}

std::string chars(std::size_t n, char from = 'a') {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s.push_back(static_cast<char>(from + static_cast<char>(i % 26)));
  return s;
}

const std::string kCont(11, ' ');

TEST(Listing, TabExpansionTable) {
  struct Case {
    std::string input;
    std::string written;
  };
  const std::string s63 = chars(63);
  const std::string s65 = chars(65);
  const std::string s66 = chars(66);
  const std::string s67 = chars(67);
  for (const Case& c : std::vector<Case>{
           {"\tint x;\n", "   1    1:     int x;\n"},
           {"\t\treturn 0;\n", "   1    1:         return 0;\n"},
           {"a\tb\n", "   1    1: a   b\n"},
           {"abc\td\n", "   1    1: abc d\n"},
           {"abcd\te\n", "   1    1: abcd    e\n"},
           {"\f\x01\tz\n", "   1    1: \f\x01  z\n"},  // control characters take a column
           {"\x80\xff\tz\n", "   1    1: \x80\xff  z\n"},
           {s63 + "\tx\n", "   1    1: " + s63 + " x\n"},
           // The tab fills the segment to its end: the line breaks there.
           {s65 + "\txyz\n", "   1    1: " + s65 + "  \n" + kCont + "xyz\n"},
           {s66 + "\tz\n", "   1    1: " + s66 + " \n" + kCont + "z\n"},
           // Tab stops of a continuation count from its own first column.
           {s67 + "bc\td\n", "   1    1: " + s67 + "\n" + kCont + "bc  d\n"},
           // The rest of a tab is not carried over to the continuation.
           {s65 + "\t\tq\n", "   1    1: " + s65 + "  \n" + kCont + "    q\n"},
       }) {
    EXPECT_EQ(listed(c.input), c.written) << testing::PrintToString(c.input);
  }
}

TEST(Listing, OtherTabWidths) {
  EXPECT_EQ(listed("\tx\n", 78, 8), "   1    1:         x\n");
  EXPECT_EQ(listed("abc\tx\n", 78, 8), "   1    1: abc     x\n");
  EXPECT_EQ(listed("a\tb\tc\n", 78, 2), "   1    1: a b c\n");
  EXPECT_EQ(listed("\tx\n", 78, 10), "   1    1:           x\n");
  // At width 31 a segment holds 20 characters; a tab of 8 from column 16
  // fills it.
  EXPECT_EQ(listed(chars(16) + "\tz\n", 31, 8), "   1    1: " + chars(16) + "    \n" + kCont + "z\n");
}

TEST(Listing, WrittenLinesCarryBothNumbers) {
  ListingRig rig;
  rig.numbers.listing_line = 12;
  rig.layout.file_line = 3;
  rig.feed("\tif (x)\n\n", Feed::kEach);
  EXPECT_EQ(rig.output(), "  12    3:     if (x)\n  13    4: \n");
  EXPECT_EQ(rig.numbers.listing_line, 14);
  EXPECT_EQ(rig.layout.file_line, 5);

  ListingRig empty;
  empty.numbers.listing_line = empty.layout.file_line = 5;
  empty.feed("\n", Feed::kEach);
  EXPECT_EQ(empty.output(), "   5    5: \n");
}

TEST(Listing, LineOf150CharactersBreaksTwiceAndCountsThreeLines) {
  const std::string line = chars(150);
  for (Feed how : {Feed::kEach, Feed::kOneRun, Feed::kSmallRuns}) {
    ListingRig rig;
    rig.numbers.listing_line = 40;
    rig.layout.file_line = 12;
    rig.feed(line.substr(0, 67), how);
    // Full at the 67th character: the numbered line is out already.
    EXPECT_TRUE(rig.layout.line_wrapped);
    EXPECT_EQ(rig.numbers.listing_line, 41);
    rig.feed(line.substr(67) + "\n", how);
    EXPECT_EQ(rig.output(), "  40   12: " + line.substr(0, 67) + "\n" + kCont + line.substr(67, 67) +
                                "\n" + kCont + line.substr(134) + "\n");
    EXPECT_EQ(rig.numbers.listing_line, 41);
    EXPECT_EQ(rig.layout.file_line, 13);
    EXPECT_FALSE(rig.layout.line_wrapped);
    EXPECT_EQ(rig.pages.page_lines, 2 + 3);
  }
}

TEST(Listing, LinesAroundTheSegmentLength) {
  EXPECT_EQ(listed(chars(66) + "\n"), "   1    1: " + chars(66) + "\n");
  EXPECT_EQ(listed(chars(67) + "\n"), "   1    1: " + chars(67) + "\n" + kCont + "\n");
  EXPECT_EQ(listed(chars(68) + "\n"), "   1    1: " + chars(67) + "\n" + kCont + "p\n");
  EXPECT_EQ(listed(chars(134) + "\n"),
            "   1    1: " + chars(67) + "\n" + kCont + chars(134).substr(67) + "\n" + kCont + "\n");
  // The narrowest and widest pages: 20 and 243 characters a segment.
  EXPECT_EQ(listed(chars(25) + "\n", 31), "   1    1: " + chars(20) + "\n" + kCont + chars(25).substr(20) + "\n");
  EXPECT_EQ(listed(chars(243) + "\n", 254), "   1    1: " + chars(243) + "\n" + kCont + "\n");
  EXPECT_EQ(listed(chars(242) + "\n", 254), "   1    1: " + chars(242) + "\n");
}

TEST(Listing, NulEndsTheWrittenTextButKeepsItsColumns) {
  // a, b, NUL, c, d take columns 0 to 4; the tab goes on to column 8.
  EXPECT_EQ(listed(std::string("ab\0cd\tx\nxy\n", 11)), "   1    1: ab\n   2    2: xy\n");
  // The NUL still counts toward the full segment: the break comes at 67.
  EXPECT_EQ(listed(std::string("\0", 1) + chars(66) + "bb\n"), "   1    1: \n" + kCont + "bb\n");
  // Only the segment that holds the NUL is cut.
  EXPECT_EQ(listed(chars(67) + std::string("xy\0z\n", 5)), "   1    1: " + chars(67) + "\n" + kCont + "xy\n");
}

TEST(Listing, EndOfFileWritesAPendingLine) {
  {
    ListingRig rig;
    rig.feed("abc", Feed::kEach);
    rig.end_file();
    EXPECT_EQ(rig.output(), "   1    1: abc\n");
    EXPECT_EQ(rig.numbers.listing_line, 2);
  }
  {
    // A broken line ends with its continuation.
    ListingRig rig;
    rig.feed(chars(70), Feed::kOneRun);
    rig.end_file();
    EXPECT_FALSE(rig.layout.line_wrapped);
    rig.feed("q\n", Feed::kEach);
    EXPECT_EQ(rig.output(), "   1    1: " + chars(67) + "\n" + kCont + chars(70).substr(67) + "\n   2    2: q\n");
  }
  {
    // Exactly full at the end: nothing is pending, but the break is over, so
    // the next file's first line is numbered.
    ListingRig rig;
    rig.feed(chars(67), Feed::kEach);
    EXPECT_TRUE(rig.layout.line_wrapped);
    rig.end_file();
    EXPECT_FALSE(rig.layout.line_wrapped);
    rig.feed("q\n", Feed::kEach);
    EXPECT_EQ(rig.output(), "   1    1: " + chars(67) + "\n   2    2: q\n");
  }
  {
    // Nothing pending after a newline: nothing written.
    ListingRig rig;
    rig.feed("x\n", Feed::kEach);
    rig.end_file();
    EXPECT_EQ(rig.output(), "   1    1: x\n");
    EXPECT_EQ(rig.pages.page_lines, 3);
  }
}

TEST(Listing, CountersPastSixteenBitsPrintAtFullWidth) {
  ListingRig rig;
  rig.numbers.listing_line = 32767;
  rig.layout.file_line = 65535;
  rig.feed("x\ny\n", Feed::kEach);
  rig.numbers.listing_line = 99999;
  rig.layout.file_line = 100000;
  rig.feed(chars(68) + "\n", Feed::kOneRun);
  rig.numbers.listing_line = 2147483646;
  rig.feed("z\n", Feed::kEach);
  EXPECT_EQ(rig.output(), "32767 65535: x\n32768 65536: y\n99999 100000: " + chars(67) + "\n" + kCont +
                              "p\n2147483646 100001: z\n");
}

// Both counters are 64-bit: they pass 2^31, 2^32 and 18 digits without
// wrapping, each printed whole, digit by digit as the number grows.
TEST(Listing, CountersPastThirtyTwoBitsPrintWhole) {
  struct Case {
    qz::LineNumber listing_line, file_line;
    std::string want;
  };
  const std::vector<Case> cases = {
      {2147483646, 2147483647, "2147483646 2147483647: a\n2147483647 2147483648: b\n"},
      {4294967295, 9, "4294967295    9: a\n4294967296   10: b\n"},
      {999999999999999999, 1, "999999999999999999    1: a\n1000000000000000000    2: b\n"},
  };
  for (const Case& c : cases) {
    ListingRig rig;
    rig.numbers.listing_line = c.listing_line;
    rig.layout.file_line = c.file_line;
    rig.feed("a\nb\n", Feed::kOneRun);
    EXPECT_EQ(rig.output(), c.want);
  }
}

// The number text brought forward one by one, across the carries of every
// digit and the word boundary of its 8-character words, and set anew after a
// jump, shows what "%4lld" shows.
TEST(NumberText, CountsAsPrintfAcrossCarriesAndWords) {
  qz::NumberText t;
  for (long long start : {1LL, 990LL, 9990LL, 9999990LL, 99999990LL, 1234567899999990LL, 5LL}) {
    for (long long v = start; v < start + 40; ++v) {
      t.set(v);
      char got[qz::NumberText::kBytes];
      t.copy_to(got);
      char want[32];
      int n = std::snprintf(want, sizeof want, "%4lld", v);
      ASSERT_EQ(std::string(got, t.length), std::string(want, static_cast<std::size_t>(n))) << v;
    }
  }
}

// The page number too: the header after page 2^31 - 1 shows 2^31.
TEST(Listing, PageNumberPastThirtyTwoBits) {
  ListingRig rig;
  rig.pages.page_number = 2147483647;
  rig.pages.print_page_header();
  EXPECT_EQ(rig.output(), qz_test::page_header("t.c", 78, 2147483648));
  EXPECT_EQ(qz::page_title("", 78, 4294967296),
            "QZ: C XREF Utility " + std::string(49, ' ') + " Page 4294967296");
}

TEST(Listing, PageHeaderComesBeforeTheLineThatFillsThePage) {
  ListingRig rig;
  rig.pages.page_lines = 60;
  rig.pages.page_number = 4;
  rig.feed("x\n", Feed::kEach);
  EXPECT_EQ(rig.output(), qz_test::page_header("t.c", 78, 5) + "   1    1: x\n");
  EXPECT_EQ(rig.pages.page_lines, 2);
}

TEST(PageTitle, CentredNameAndTailOfALongOne) {
  EXPECT_EQ(qz::page_title("TEST.C", 78, 1),
            "QZ: C XREF Utility " + std::string(21, ' ') + "TEST.C" + std::string(22, ' ') + " Page    1");
  EXPECT_EQ(qz::page_title("", 78, 7),
            "QZ: C XREF Utility " + std::string(24, ' ') + std::string(25, ' ') + " Page    7");
  // Exactly page_width - 29 characters: both fields one space.
  EXPECT_EQ(qz::page_title(std::string(49, 'n'), 78, 10000),
            "QZ: C XREF Utility  " + std::string(49, 'n') + "  Page 10000");
  // Longer: the last page_width - 29 characters.
  EXPECT_EQ(qz::page_title("abc/defgh/ijklm", 40, 2), "QZ: C XREF Utility  defgh/ijklm  Page    2");
}

TEST(Listing, RandomLinesAtEveryWidthAsTheRulesGive) {
  // Tabs, NULs, newlines and long runs at random widths and tab widths,
  // across page ends; fed in the three ways, and ended as a file ends.
  std::mt19937 rng(311);
  for (int round = 0; round < 400; ++round) {
    const int width = 31 + static_cast<int>(rng() % 224);
    const int tab = 2 + static_cast<int>(rng() % 9);
    std::string text;
    std::size_t pieces = rng() % 400;
    for (std::size_t i = 0; i < pieces; ++i) {
      switch (rng() % 8) {
        case 0: text += '\t'; break;
        case 1: text += '\n'; break;
        case 2: text += '\0'; break;
        case 3: text.append(rng() % 300, static_cast<char>('a' + rng() % 26)); break;
        case 4: text += static_cast<char>(128 + rng() % 128); break;
        case 5: text += "\f\v\x01"; break;
        default: text += static_cast<char>(' ' + rng() % 95); break;
      }
    }
    const std::string want = qz_test::listing_model(text, width, tab, "t.c", 0);
    for (Feed how : {Feed::kEach, Feed::kOneRun, Feed::kSmallRuns}) {
      ListingRig rig(width, tab);
      rig.feed(text, how);
      rig.end_file();
      const std::string got = rig.output();
      ASSERT_TRUE(got == want) << "round " << round << " width " << width << " tab " << tab
                               << ", " << qz_test::first_difference(got, want);
    }
  }
}

// A stretch's place after it, told from the layout's counts alone, is the
// place its text leaves; and its text, made from that place apart from the
// streams, is what the numbering writes going on from there. Random lines
// with breaks, a page start somewhere or none, from random places (a page
// almost full, numbers about to grow a digit), with marks and messages.
TEST(RecordTally, TellsThePlaceTheTextLeavesAndTheTextIsTheNumberings) {
  std::mt19937 rng(977);
  for (int round = 0; round < 300; ++round) {
    const int width = 31 + static_cast<int>(rng() % 100);
    qz::Settings settings;
    settings.page_width = width;
    std::string console_text;
    qz::StringSink sink{&console_text};
    qz::OutStream console{&sink};
    qz::LineLayout layout;
    layout.alloc_line_buffer(settings, console);
    qz::RecordBuffer records;
    layout.out = &records;
    layout.lines_numbered = rng() % 3;
    layout.lines_written = layout.lines_numbered + rng() % 3;
    const qz::LineNumber numbered_from = layout.lines_numbered;
    const qz::LineNumber lines_from = layout.lines_written;
    qz::RecordTally tally;
    const std::size_t lines = rng() % 200;
    const std::size_t page_at = rng() % 2 == 0 ? lines + 1 : rng() % (lines + 1);
    for (std::size_t i = 0; i < lines; ++i) {
      if (i == page_at) {
        tally.page_start_at = layout.lines_written - lines_from;
        records.add(qz::RecordKind::kPageStart, nullptr, 0);
      }
      if (rng() % 20 == 0) records.add(qz::RecordKind::kConsole, "\nmessage\n", 9);
      std::string line = chars(rng() % (3 * static_cast<std::size_t>(width))) + "\n";
      layout.listing_write(line.data(), line.size());
    }
    tally.numbered = layout.lines_numbered - numbered_from;
    tally.lines = layout.lines_written - lines_from;

    qz::ListingPlace from;
    from.listing_line = rng() % 2 == 0 ? 1 + static_cast<qz::LineNumber>(rng() % 100) : 9990 + static_cast<qz::LineNumber>(rng() % 20);
    from.page_number = static_cast<qz::LineNumber>(rng() % 5);
    from.page_lines = 2 + static_cast<int32_t>(rng() % 59);
    qz::ListingStyle style;
    style.title = "t.c";
    style.page_width = width;
    style.marks = rng() % 2 == 0;
    style.one_stream = !style.marks || rng() % 2 == 0;
    qz::ListingPlace at = from;
    qz::NumberText number;
    qz::ListingText text;
    qz::format_records(records.data(), records.size(), style, at, number, text);
    qz::ListingPlace told = tally.after(from);
    ASSERT_EQ(told.listing_line, at.listing_line) << "round " << round;
    ASSERT_EQ(told.page_number, at.page_number) << "round " << round;
    ASSERT_EQ(told.page_lines, at.page_lines) << "round " << round;

    // The same records through the numbering, writing to streams as a run
    // on one thread does: the same bytes on each stream.
    std::string list_text;
    std::string shown;
    qz::StringSink list_sink{&list_text};
    qz::StringSink shown_sink{&shown};
    qz::OutStream list{&list_sink};
    qz::OutStream screen{&shown_sink};
    qz::Pages pages;
    settings.quiet = !style.marks;
    pages.settings = &settings;
    pages.console = &screen;
    pages.list_file = style.marks ? (style.one_stream ? &screen : &list) : nullptr;
    pages.top_file_name = &style.title;
    pages.page_number = from.page_number;
    pages.page_lines = from.page_lines;
    qz::ListingNumbers numbers;
    numbers.pages = &pages;
    numbers.listing_line = from.listing_line;
    pages.listing_line = &numbers.listing_line;
    numbers.replay(records.data(), records.size());
    list.flush();
    screen.flush();
    std::string made_list(text.list.data(), text.list.size());
    std::string made_console(text.console.data(), text.console.size());
    if (style.one_stream) {
      ASSERT_EQ(shown, made_list) << "round " << round;
    } else {
      ASSERT_EQ(list_text, made_list) << "round " << round;
      ASSERT_EQ(shown, made_console) << "round " << round;
    }
  }
}

}  // namespace
