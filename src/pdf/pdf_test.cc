// The book companion's rules that the PDF tools cannot see directly: how a
// row's bytes become cells, which way the paper is turned, the labels of
// the contents pages. (tests/pdf holds the PDF itself to its readers.)

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "pdf/pdf.h"
#include "pdf/pdf_book.h"
#include "pdf/pdf_stream.h"
#include "support/memory_io.h"

namespace {

// A font that has every character but U+4E2D.
bool lacks_one(void*, uint32_t code) { return code != 0x4E2D; }

std::string kinds(const std::vector<qz::Cell>& cells) {
  std::string s;
  for (const qz::Cell& c : cells) s.push_back("_gch"[static_cast<int>(c.kind)]);
  return s;
}

TEST(PdfCells, EveryByteKeepsItsColumn) {
  struct Case {
    std::string bytes;
    std::string kinds;  // _ blank, g glyph, c covered by the glyph before, h hex box
  };
  const std::vector<Case> cases = {
      {"a b", "g_g"},
      {"caf\xC3\xA9!", "ggggcg"},             // two bytes, two columns, one character
      {"\x1B[1m", "hggg"},                    // a control character
      {"\x7F", "h"},                          // DEL
      {"\xFF\xFE", "hh"},                     // not UTF-8
      {"\xC3", "h"},                          // a sequence cut short
      {"\xC0\xAF", "hh"},                     // an overlong form
      {"\xED\xA0\x80", "hhh"},                // a surrogate
      {"\xE4\xB8\xAD", "hhh"},                // a character the font lacks: its bytes
      {"\xE2\x82\xAC", "gcc"},                // the euro sign
      {"\xC2\x85", "hh"},                     // a C1 control character
      {"\xF0\x9F\x98\x80x", "gcccg"},         // four bytes
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kinds(qz::lay_out_cells(c.bytes, &lacks_one, nullptr)), c.kinds) << c.bytes;
  }
  std::vector<qz::Cell> euro = qz::lay_out_cells("\xE2\x82\xAC", &lacks_one, nullptr);
  EXPECT_EQ(euro[0].code, 0x20ACu);
  std::vector<qz::Cell> esc = qz::lay_out_cells("\x1B", &lacks_one, nullptr);
  EXPECT_EQ(esc[0].code, 0x1Bu);
}

TEST(PdfCells, BookmarksAndMetadataGetValidUtf8) {
  EXPECT_EQ(qz::printable_utf8("caf\xC3\xA9"), "caf\xC3\xA9");
  EXPECT_EQ(qz::printable_utf8("a\xFF" "b\x01"), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
}

// Width 78 fits portrait A4 with larger type; 132 columns fit landscape.
TEST(PdfGrid, TheOrientationWithTheLargerType) {
  const qz::Paper& a4 = *qz::find_paper("A4");
  const double advance = 1233.0 / 2048;  // DejaVu Sans Mono
  qz::PageGrid narrow = qz::fit_grid(a4, 78, 61, false, advance);
  EXPECT_FALSE(narrow.landscape);
  // 78 columns across 595.276 - 72 points.
  EXPECT_NEAR(narrow.font_size, (595.276 - 72) / (78 * advance), 1e-9);
  EXPECT_LE(narrow.row_height * 61 + 72, a4.height + 1e-9);
  qz::PageGrid wide = qz::fit_grid(a4, 132, 61, false, advance);
  EXPECT_TRUE(wide.landscape);
  EXPECT_DOUBLE_EQ(wide.width, a4.height);
  EXPECT_LE(wide.cell * 132 + 72, wide.width + 1e-9);
  EXPECT_GE(wide.row_height, wide.font_size * 1.12 - 1e-9);
  qz::PageGrid footer = qz::fit_grid(a4, 78, 61, true, advance);
  EXPECT_LE(footer.row_height * 62.5 + 72, a4.height + 1e-9);
  EXPECT_EQ(qz::find_paper("legal"), nullptr);
  EXPECT_EQ(qz::find_paper("Letter")->width, 612);
}

TEST(PdfLabels, ContentsPagesInRomanNumerals) {
  const std::vector<std::pair<long long, std::string>> cases = {
      {1, "i"}, {4, "iv"}, {9, "ix"}, {14, "xiv"}, {40, "xl"}, {99, "xcix"}, {1994, "mcmxciv"}};
  for (const auto& [n, label] : cases) EXPECT_EQ(qz::roman_label(n), label) << n;
}

// The stream through a TitleJoiner in blocks of size bytes.
std::string joined(const std::string& stream, std::size_t size) {
  std::string out;
  qz::StringSink sink(&out);
  qz::TitleJoiner joiner(sink);
  for (std::size_t at = 0; at < stream.size(); at += size) {
    EXPECT_TRUE(joiner.write_block(stream.data() + at, std::min(size, stream.size() - at)));
  }
  EXPECT_TRUE(joiner.finish());
  return out;
}

TEST(PdfTitles, ANameWithALineEndKeepsItsTitleOnOneLine) {
  const std::string plain = "\fQZ: C XREF Utility   a.c   Page   1\n\n   1    1: int a;\n";
  struct Case {
    std::string stream;
    std::string book_reads;
  };
  const std::vector<Case> cases = {
      {plain, plain},
      // The name's line end, and its tab, shown escaped; the backslash too,
      // since the name is shown as ls -b shows it.
      {"\fQZ: C XREF Utility  x\ny\t\\.c  Page   2\n\n   1    1: int a;\n",
       "\fQZ: C XREF Utility  x\\ny\\t\\\\.c  Page   2\n\n   1    1: int a;\n"},
      // Two line ends, one right before the page's words.
      {"\fQZ: C XREF Utility  a\n\nb\n Page 12345\n",
       "\fQZ: C XREF Utility  a\\n\\nb\\n Page 12345\n"},
      // A form feed within a line begins no title; a name without control
      // characters keeps its backslash.
      {"   1    1: a\f b;\n\fQZ: C XREF Utility  a\\b  Page   3\n",
       "   1    1: a\f b;\n\fQZ: C XREF Utility  a\\b  Page   3\n"},
      // Cut short by the end of the stream: handed on as it stands.
      {"\fQZ: C XREF Utility  a\nb", "\fQZ: C XREF Utility  a\\nb"},
  };
  for (const Case& c : cases) {
    for (std::size_t size : {std::size_t{1}, std::size_t{3}, c.stream.size()}) {
      EXPECT_EQ(joined(c.stream, size), c.book_reads) << "blocks of " << size << ": " << c.stream;
    }
  }
  // A title that never ends is handed on once it is longer than any name.
  std::string endless = "\fQZ: C XREF Utility " + std::string(70000, 'n');
  std::string out = joined(endless + "\nmore\n", 4096);
  EXPECT_EQ(out, endless + "\nmore\n");
}

}  // namespace
