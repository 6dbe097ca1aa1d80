// The character scanner: what scan_char returns outside comments and
// literals, that the listing receives every character read, the end of the
// data and read failures; and, over whole in-memory runs, that every
// character of a file reaches the listing exactly once and in order.

#include "scan/scanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "support/char_scan.h"
#include "support/memory_run.h"

namespace {

using qz_test::ScanSource;

using qz_test::text_mode;

// Every character scan_char(raw = 0) returns before the end of the data.
std::string returned(ScanSource& src) {
  std::string got;
  for (;;) {
    int c = qz_test::scan_char(src.reader(), false);
    if (src.reader().end_flag) {
      EXPECT_EQ(c, 0);
      return got;
    }
    got.push_back(static_cast<char>(c));
  }
}

struct ScanCase {
  std::string input;
  std::string returned;
};

// Each input gives its returned characters, and the listing receives it whole.
void check_scan(const std::vector<ScanCase>& cases) {
  for (const ScanCase& c : cases) {
    ScanSource src(c.input);
    EXPECT_EQ(returned(src), c.returned) << testing::PrintToString(c.input);
    EXPECT_EQ(src.listed(), c.input) << testing::PrintToString(c.input);
  }
}

TEST(ScanChar, WorkedInputs) {
  check_scan({
           {"printf(\"/* %d */\", n);\n", "printf(, n);\n"},
           {"a /* b /* c */ d */ e\n", "a  e\n"},
           {"s = \"say \\\"hi\\\"\";\n", "s = ;\n"},
           {"c = '\\'';\n", "c = ;\n"},
           {"x = a / b;\n", "x = a  b;\n"},
           {"a */ b\n", "a * b\n"},
           {"/* C:\\*/ x\n", ""},
  });
}

TEST(ScanChar, CommentLiteralAndBackslashRules) {
  check_scan({
           {"/**/x\n", "x\n"},
           {"/*/ x\n", ""},                 // opens and never closes
           {"/* **/x\n", "x\n"},            // two stars and a slash close
           {"//*c*/x\n", "x\n"},            // the second slash opens
           {"a//b\n", "ab\n"},              // two slashes mean nothing
           {"/\\a*b*/c\n", "c\n"},          // a backslash pair leaves '/' pending
           {"/* \\*/ */x\n", "x\n"},        // a backslash works inside comments
           {"/* \" ' */x\n", "x\n"},        // quotes do not work inside comments
           {"/* a /* b */ c */ d */ e\n", " d * e\n"},
           {"a\\\nb\n", "ab\n"},            // a backslash takes the newline with it
           {"\"a\\\nb\"c\n", "c\n"},
           {"\"ab\ncd\"e\n", "e\n"},        // a newline does not end a literal
           {"#error can't\nint x;\n'y\n", "#error cany\n"},
           {"'\"'x\n", "x\n"},
           {"\"'\"x\n", "x\n"},
           {"a'\\\\'b\n", "ab\n"},
           {"*/x\n", "*x\n"},
           {"x*y/z\n", "x*yz\n"},
           {std::string("a\0b\n", 4), std::string("a\0b\n", 4)},  // NUL is returned
           {"\x80\xff\t#$\n", "\x80\xff\t#$\n"},
           {"/* open", ""},
           {"\"open", ""},
           {"'open", ""},
           {"x\\", "x"},
  });
}

TEST(ScanChar, NulIsReturnedWithTheEndFlagClear) {
  ScanSource src(std::string("\0x", 2));
  EXPECT_EQ(qz_test::scan_char(src.reader(), false), 0);
  EXPECT_EQ(src.reader().end_flag, 0);
  EXPECT_EQ(qz_test::scan_char(src.reader(), false), 'x');
  EXPECT_EQ(qz_test::scan_char(src.reader(), false), 0);
  EXPECT_EQ(src.reader().end_flag, 1);
  // Reading on after the end is harmless.
  EXPECT_EQ(qz_test::scan_char(src.reader(), false), 0);
  EXPECT_EQ(qz_test::scan_char(src.reader(), true), 0);
  EXPECT_EQ(src.reader().end_flag, 1);
}

TEST(ScanChar, TextModeReachesTheScanner) {
  // No CR and nothing from the Ctrl-Z on reaches the scan or the listing.
  ScanSource src("a\r\nb\r/\r*c*/d\x1a" "e\n");
  EXPECT_EQ(returned(src), "a\nbd");
  EXPECT_EQ(src.listed(), "a\nb/*c*/d");
}

TEST(ScanChar, RawReadAppliesNoRule) {
  ScanSource src("/*\"'\\x");
  std::string got;
  for (int i = 0; i < 6; ++i) got.push_back(static_cast<char>(qz_test::scan_char(src.reader(), true)));
  EXPECT_EQ(got, "/*\"'\\x");
  EXPECT_EQ(src.reader().end_flag, 0);
  EXPECT_EQ(qz_test::scan_char(src.reader(), true), 0);
  EXPECT_EQ(src.reader().end_flag, 1);
}

TEST(ScanChar, ReadFailureEndsTheDataAndIsFlagged) {
  ScanSource src("ab/* c", 4);
  EXPECT_EQ(qz_test::scan_char(src.reader(), false), 'a');
  EXPECT_EQ(qz_test::scan_char(src.reader(), false), 'b');
  EXPECT_EQ(qz_test::scan_char(src.reader(), false), 0);
  EXPECT_EQ(src.reader().end_flag, 1);
  EXPECT_TRUE(src.reader().read_failed);
  EXPECT_EQ(src.listed(), "ab/*");  // what was read before the failure is listed
}

// --- Whole runs: every character reaches the listing once, in order. ---

using qz_test::first_difference;
using qz_test::pad4;

// The console of `qz -l f.c` at width 78 and tab 4: the file's page header,
// then its listing.
std::string expected_listing_run(const std::string& raw) {
  return qz_test::page_header("f.c", 78, 1) + qz_test::listing_model(text_mode(raw), 78, 4, "f.c", 1);
}

// The source text read back from a listing: page headers dropped, the
// numbers stripped, continuations joined to their line.
std::string strip_listing(const std::string& console) {
  std::string text;
  std::size_t pos = 0;
  int page = 1;
  long line = 1;
  while (pos < console.size()) {
    std::string header = qz_test::page_header("f.c", 78, page);
    if (console.compare(pos, header.size(), header) == 0) {
      pos += header.size();
      ++page;
      continue;
    }
    std::size_t nl = console.find('\n', pos);
    EXPECT_NE(nl, std::string::npos);
    if (nl == std::string::npos) break;
    std::string l = console.substr(pos, nl - pos);
    pos = nl + 1;
    std::string prefix = pad4(line) + " " + pad4(line) + ": ";
    if (l.compare(0, prefix.size(), prefix) == 0) {
      if (line > 1) text += '\n';
      text += l.substr(prefix.size());
      ++line;
    } else {
      EXPECT_EQ(l.substr(0, 11), std::string(11, ' ')) << "neither numbered nor continued: " << l;
      text += l.substr(11);
    }
  }
  return text;
}

// Source full of what the scanner treats specially, in random order.
// Include lines are read by their own reader; each ends with its newline,
// so that no end of the data falls inside one (that would end the run, or
// add a line end of its own).
std::string adversarial(std::mt19937& rng, int pieces, bool tabs_and_nuls, bool ctrl_z = true) {
  static const std::vector<std::string> kPieces = {
      "/*", "*/", "/* a /* b */ c */", "/", "*", "\"", "'", "\\", "\\\n", "\"s \\\" t\"", "'\\''",
      "\r", "\r\n", "\n", "\n", " ", "x", "count", "_id9", "0x1F", "123abc", "$", "L'x'",
      "abc/*c*/def", "\"multi\nline\"", "*/*", "/**/", "#include <a b.h> /* c\n",
      "#include\t\"q\t.h\" x'y\n", "#define X 1\n"};
  std::vector<std::string> parts;
  std::uniform_int_distribution<int> pick(0, static_cast<int>(kPieces.size()) + 5);
  for (int i = 0; i < pieces; ++i) {
    int k = pick(rng);
    if (k < static_cast<int>(kPieces.size())) {
      parts.push_back(kPieces[static_cast<std::size_t>(k)]);
      if (!tabs_and_nuls) std::replace(parts.back().begin(), parts.back().end(), '\t', ' ');
    } else if (k == static_cast<int>(kPieces.size())) {
      parts.emplace_back(1, static_cast<char>(128 + rng() % 128));  // a high byte
    } else if (k == static_cast<int>(kPieces.size()) + 1) {
      parts.emplace_back(60 + rng() % 100, static_cast<char>('a' + rng() % 26));  // a long run
    } else if (tabs_and_nuls && k == static_cast<int>(kPieces.size()) + 2) {
      parts.emplace_back(1, '\t');
    } else if (tabs_and_nuls && k == static_cast<int>(kPieces.size()) + 3) {
      parts.emplace_back(1, '\0');
    } else {
      // Any printable character but '#', which could begin an include
      // line with a malformed name.
      char c = static_cast<char>(' ' + rng() % 95);
      parts.emplace_back(1, c == '#' ? '%' : c);
    }
  }
  if (ctrl_z && rng() % 2 == 0) {
    std::size_t at = rng() % (parts.size() + 1);
    parts.insert(parts.begin() + static_cast<std::ptrdiff_t>(at),
                 "\x1a" "after the end /* \" ' \n never listed #include <\n");
  }
  std::string s;
  for (const std::string& p : parts) s += p;
  return s;
}

std::string run_listing(const std::string& source) {
  qz::MemoryFileSystem fs;
  fs.add("f.c", source);
  qz_test::RunResult r = qz_test::run_in_memory({"-l", "f.c"}, fs);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  return r.console;
}

TEST(ListingOfARun, EveryCharacterOnceInOrder) {
  std::mt19937 rng(20261222);
  for (int round = 0; round < 300; ++round) {
    const bool plain = round % 3 == 0;
    std::string source = adversarial(rng, 1 + static_cast<int>(rng() % 1200), !plain);
    std::string console = run_listing(source);
    const std::string want = expected_listing_run(source);
    ASSERT_TRUE(console == want) << "round " << round << ", " << first_difference(console, want);
    if (plain) {
      // Without tabs and NULs the listing gives back the text itself.
      std::string text = text_mode(source);
      if (!text.empty() && text.back() == '\n') text.pop_back();
      const std::string back = strip_listing(console);
      ASSERT_TRUE(back == text) << "round " << round << ", " << first_difference(back, text);
    }
  }
}

TEST(ListingOfARun, EveryCharacterOnceAcrossManyBlocks) {
  // Longer than several read blocks, so comments, literals, tokens and CR LF
  // pairs straddle block boundaries.
  std::mt19937 rng(7);
  std::string source;
  while (source.size() < 600000) source += adversarial(rng, 200, false, false);
  std::string text = text_mode(source);
  if (!text.empty() && text.back() == '\n') text.pop_back();
  const std::string back = strip_listing(run_listing(source));
  EXPECT_TRUE(back == text) << first_difference(back, text);
}

}  // namespace
