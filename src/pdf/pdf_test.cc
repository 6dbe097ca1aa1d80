// The book companion's rules that the PDF tools cannot see directly: how a
// row's bytes become cells, which way the paper is turned, the labels of
// the contents pages. (tests/pdf holds the PDF itself to its readers.)

#include <gtest/gtest.h>
#include <unistd.h>

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "pdf/pdf.h"
#include "pdf/pdf_book.h"
#include "pdf/pdf_links.h"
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

// A PDF as cairo writes one: objects, a classic cross-reference table, a
// trailer. Page 4 already has an annotation.
std::string base_pdf() {
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [ 3 0 R 4 0 R ] /Count 2 >>",
      "<< /Type /Page % 1\n   /Parent 2 0 R /MediaBox [ 0 0 200 300 ] >>",
      "<< /Type /Page % 2\n   /Parent 2 0 R /MediaBox [ 0 0 200 300 ] /Annots [ 5 0 R ] >>",
      "<< /Type /Annot /Subtype /Link /Rect [ 0 0 10 10 ] /Dest [ 3 0 R /XYZ 0 300 null ] >>"};
  std::string pdf = "%PDF-1.5\n";
  std::vector<std::size_t> at;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    at.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  std::size_t xref = pdf.size();
  pdf += "xref\n0 6\n0000000000 65535 f \n";
  for (std::size_t a : at) {
    char entry[21];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", a);
    pdf += entry;
  }
  pdf += "trailer\n<< /Size 6\n   /Root 1 0 R\n>>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

TEST(PdfLinks, AnUpdateGivesThePagesTheirLinks) {
  std::string base = base_pdf();
  std::FILE* in = std::tmpfile();
  std::FILE* out = std::tmpfile();
  ASSERT_TRUE(in != nullptr && out != nullptr);
  std::fwrite(base.data(), 1, base.size(), in);
  // One link on each page, each to the other page's top.
  std::vector<qz::PageLink> links = {{1, 36, 250, 60, 262, 2, 290}, {2, 36.5f, 100, 60, 112, 1, 280.25f}};
  std::string reason;
  ASSERT_TRUE(qz::write_with_links(in, out, links, 36, reason)) << reason;
  std::rewind(out);
  std::string pdf;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, out)) > 0;) pdf.append(buf, n);
  std::fclose(in);
  std::fclose(out);
  ASSERT_EQ(pdf.substr(0, base.size()), base);  // the base, as it stood
  std::string update = pdf.substr(base.size());
  // The annotations are objects 6 and 7, packed in object stream 8; the
  // cross-reference stream is 9 and names cairo's table before it.
  EXPECT_NE(update.find("8 0 obj\n<</Type/ObjStm/N 2/First 10/Filter/FlateDecode"), std::string::npos) << update;
  EXPECT_NE(update.find("3 0 obj\n<< /Annots [ 6 0 R ]\n /Type /Page % 1\n"), std::string::npos) << update;
  EXPECT_NE(update.find("4 0 obj\n<< /Type /Page % 2\n   /Parent 2 0 R /MediaBox [ 0 0 200 300 ] "
                        "/Annots [ 7 0 R 5 0 R ] >>"),
            std::string::npos)
      << update;
  std::string xref_head = "9 0 obj\n<</Type/XRef/Size 10/Root 1 0 R/Prev " + std::to_string(base.rfind("xref\n0 6")) +
                          "/W[1 8 4]/Index[3 2 6 4 ]";
  EXPECT_NE(update.find(xref_head), std::string::npos) << update;
  EXPECT_TRUE(update.ends_with("\n%%EOF\n"));
  // The packed annotations, unpacked.
  std::size_t data = update.find("stream\n") + 7;
  std::size_t end = update.find("\nendstream", data);
  std::string packed = update.substr(data, end - data);
  std::string text(4096, '\0');
  uLongf n = text.size();
  ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(text.data()), &n, reinterpret_cast<const Bytef*>(packed.data()),
                       static_cast<uLong>(packed.size())),
            Z_OK);
  text.resize(n);
  std::string first =
      "<</Type/Annot/Subtype/Link/Border[0 0 0]/Rect[36.00 250.00 60.00 262.00]/Dest[4 0 R/XYZ 36.00 290.00 null]>>\n";
  std::string second =
      "<</Type/Annot/Subtype/Link/Border[0 0 0]/Rect[36.50 100.00 60.00 112.00]/Dest[3 0 R/XYZ 36.00 280.25 null]>>\n";
  EXPECT_EQ(text, "6 0 7 " + std::to_string(first.size()) + " " + first + second);
  // A reader of PDFs finds the whole sound, when one is at hand.
  if (std::system("command -v qpdf >/dev/null 2>&1") == 0) {
    char name[] = "/tmp/qz-links-XXXXXX";
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, pdf.data(), pdf.size()), static_cast<ssize_t>(pdf.size()));
    close(fd);
    EXPECT_EQ(std::system(("qpdf --check " + std::string(name) + " >/dev/null 2>&1").c_str()), 0);
    std::remove(name);
  }
}

}  // namespace
