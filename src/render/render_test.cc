// The one rendering of web pages: the escaping of source bytes, an
// identifier's entry and a linked line, each worked out by hand.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/entry.h"
#include "render/html_text.h"
#include "render/source_line.h"

namespace {

// Both fields are std::string rather than C strings so that a case can carry a NUL:
// std::string("a\0b", 3) keeps all three bytes, where a plain literal would end at the first.
struct Case {
  std::string in;
  std::string out;
};

// Two rules meet here: markup characters become entities, with the double quote escaped and the
// single quote left alone, and no byte is dropped. A byte that does not belong to valid UTF-8 is
// read as one Latin-1 character, so \xE9 comes out as \xC3\xA9, and an invalid sequence is
// converted byte by byte.
TEST(HtmlText, HtmlEscapesMarkupAndShowsEveryByte) {
  const Case cases[] = {
      {"plain text", "plain text"},
      {"</script><img src=x onerror=\"f()\">", "&lt;/script&gt;&lt;img src=x onerror=&quot;f()&quot;&gt;"},
      {"a && b", "a &amp;&amp; b"},
      {"'single'", "'single'"},
      // Control bytes as their pictures; DEL as U+2421.
      {std::string("\x01\x1b\x7f", 3), "\xE2\x90\x81\xE2\x90\x9B\xE2\x90\xA1"},
      {std::string("a\0b", 3), "a\xE2\x90\x80" "b"},
      {"\t", "\t"},
      // Valid UTF-8 as it stands: two, three and four bytes.
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      // Any other high byte as its Latin-1 character.
      {"caf\xE9", "caf\xC3\xA9"},
      {"\xC0\xAF", "\xC3\x80\xC2\xAF"},                  // an overlong '/'
      {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80"},      // a surrogate
      {"\xF4\x90\x80\x80", "\xC3\xB4\xC2\x90\xC2\x80\xC2\x80"},  // past U+10FFFF
      {"\xE2\x82", "\xC3\xA2\xC2\x82"},                  // cut short
  };
  for (const Case& c : cases) {
    // The renderers append to what they are given, so each case needs a fresh string.
    std::string out;
    qz::append_html(out, c.in);
    EXPECT_EQ(out, c.out) << c.in;
  }
}

TEST(HtmlText, ScriptStringsAndFragments) {
  const Case js[] = {
      {"main.c", "main.c"},
      {"</script>", "\\u003C/script\\u003E"},
      {"a\"b'c\\d&", "a\\u0022b\\u0027c\\u005Cd\\u0026"},
      {"\xE9", "\\u00E9"},
      {"\xF0\x9F\x98\x80", "\\uD83D\\uDE00"},
      {"\n", "\\u240A"},
  };
  for (const Case& c : js) {
    std::string out;
    qz::append_js_string(out, c.in);
    EXPECT_EQ(out, c.out) << c.in;
  }
  // Fragments are percent-encoded after stray bytes are made into characters. That is why the lone
  // byte \xE9 and the valid pair \xC3\xA9 both give %C3%A9. The percent sign is itself encoded, so
  // a name holding %41 gives %2541 and does not turn into another name when decoded.
  const Case fragments[] = {
      {"lib/defs.h", "lib%2Fdefs.h"},
      {"we #1 %41 ?x 'q' \"d\" \xE9.c", "we%20%231%20%2541%20%3Fx%20%27q%27%20%22d%22%20%C3%A9.c"},
      {"a-b_c.d~", "a-b_c.d~"},
      {"\xC3\xA9", "%C3%A9"},
  };
  for (const Case& c : fragments) {
    std::string out;
    qz::append_fragment(out, c.in);
    EXPECT_EQ(out, c.out) << c.in;
  }
  std::string n;
  qz::append_number(n, 0);
  n.push_back(' ');
  // This is 2^53 + 1, which a double cannot hold; a detour through floating point would print a
  // number ending in 992.
  qz::append_number(n, 9007199254740993LL);
  EXPECT_EQ(n, "0 9007199254740993");
}


// Links that show the handles they are given.
class PlainLinks : public qz::EntryLinks, public qz::SpanLinks {
 public:
  // The handle goes straight into the address, so an expected string such as href="L8" tells which
  // place a link was made for.
  void place_href(std::string& out, const qz::EntryPlace& p) const override {
    out.push_back('L');
    qz::append_number(out, static_cast<long long>(p.where));
  }
  // Pages are numbered from 0 here, while the text shown to the reader counts from 1: the link
  // labelled 3 has the address p2.
  void page_href(std::string& out, std::string_view, std::size_t page) const override {
    out.push_back('p');
    qz::append_number(out, static_cast<long long>(page));
  }
  // Handle 0 stands for a link without an address. Nothing may be appended before returning false,
  // as the SpanLinks contract asks; render_line then writes the tag without an href.
  bool span_href(std::string& out, const qz::LineSpan& s) const override {
    if (s.where == 0) return false;
    out.append("#d");
    qz::append_number(out, static_cast<long long>(s.where));
    return true;
  }
};

// The role is derived from the kind letter, so a test chooses the section a place lands in by its
// letter alone. The handle in where is what the tests recognise the place by afterwards.
qz::EntryPlace place(std::string_view file, qz::LineNumber line, char kind, std::string_view text,
                     uint64_t where) {
  qz::EntryPlace p;
  p.file = file;
  p.line = line;
  p.kind = kind;
  p.role = qz::role_of_letter(kind);
  p.text = text;
  p.where = where;
  return p;
}

// The letter '?' shows the fallback: it counts as a reference and has an empty word. render_line
// depends on that empty word to leave out the title attribute.
TEST(Entry, RolesAndWords) {
  EXPECT_EQ(qz::role_of_letter('f'), qz::PlaceRole::kDefinition);
  EXPECT_EQ(qz::role_of_letter('M'), qz::PlaceRole::kDefinition);
  EXPECT_EQ(qz::role_of_letter('p'), qz::PlaceRole::kDeclaration);
  EXPECT_EQ(qz::role_of_letter('x'), qz::PlaceRole::kDeclaration);
  EXPECT_EQ(qz::role_of_letter('c'), qz::PlaceRole::kReference);
  EXPECT_EQ(qz::role_of_letter('?'), qz::PlaceRole::kReference);
  EXPECT_EQ(qz::kind_word('f'), "function");
  EXPECT_EQ(qz::kind_word('x'), "extern variable");
  EXPECT_EQ(qz::kind_word('?'), "");
}

TEST(Entry, DefinitionsByKindThenDeclarationsThenReferencesByFile) {
  std::vector<qz::EntryPlace> places = {
      place("b.c", 5, 'c', "", 1), place("s.h", 3, 'm', "", 2), place("a.c", 3, 'o', "", 3),
      place("f.c", 9, 'f', "", 4), place("b.c", 2, 'o', "", 5), place("d.h", 1, 'p', "", 6),
      place("m.h", 1, 'M', "", 7), place("e.h", 4, 'x', "", 8),
  };
  qz::order_places(places);
  // The handles 1 to 8 follow the input order, so the expected list reads as a permutation of it
  // and no other field needs comparing.
  std::vector<uint64_t> order;
  for (const qz::EntryPlace& p : places) order.push_back(p.where);
  // function, macro, member; the two declarations as they came; b.c (first
  // met) by line, then a.c.
  EXPECT_EQ(order, (std::vector<uint64_t>{4, 7, 2, 6, 8, 5, 1, 3}));
}

// The reference is passed before the definition, yet the definition must come out first and supply
// the word "variable" in the heading. The line's leading spaces are trimmed, and its number is
// padded to six columns.
TEST(Entry, SmallEntryInFull) {
  std::vector<qz::EntryPlace> places = {place("main.c", 5, 'o', "    return count + counter;", 8),
                                        place("lib/defs.h", 2, 'v', "int count;", 3)};
  std::string out;
  qz::EntryCounts c = qz::render_entry(out, "count", places, PlainLinks());
  EXPECT_EQ(out,
            "<section class=\"entry\">\n"
            "<h2 id=\"count\"><code>count</code> <small>variable \xC2\xB7 1 reference in 1 file</small></h2>\n"
            "<h3>Definitions</h3>\n<ul class=\"defs\">\n"
            "<li><span class=\"k\">variable</span> <a href=\"L3\">lib/defs.h:2</a> <code>int count;</code></li>\n"
            "</ul>\n<h3>References</h3>\n"
            "<h4><span class=\"f\">main.c</span> <small>1 reference</small></h4>\n"
            "<pre class=\"lines\"><a href=\"L8\">     5</a> return count + counter;\n</pre>\n"
            "</section>\n");
  EXPECT_EQ(c.definitions, 1u);
  EXPECT_EQ(c.references, 1u);
  EXPECT_EQ(c.pages, 1u);
}

TEST(Entry, LongEntryInPages) {
  std::vector<qz::EntryPlace> places = {place("a.c", 1, 'o', "t1", 1), place("a.c", 2, 'o', "t2", 2),
                                        place("a.c", 3, 'o', "t3", 3), place("b.c", 4, 'o', "t4", 4),
                                        place("b.c", 5, 'o', "t5", 5), place("d.c", 7, 'f', "d", 9)};
  qz::EntryLayout layout;
  layout.lines_per_page = 2;
  // The page index counts from 0, so 1 asks for what the navigation calls page 2 of 3.
  layout.page = 1;
  std::string out;
  qz::EntryCounts c = qz::render_entry(out, "x", places, PlainLinks(), layout);
  // The same navigation is expected twice, above the rows and below them.
  const std::string nav =
      "<nav class=\"pages\">References, page 2 of 3: <a href=\"p0\" rel=\"prev\">1</a> <b>2</b> "
      "<a href=\"p2\" rel=\"next\">3</a></nav>\n";
  // Six rows, two a page: the definition and t1, then t2 and t3 (a.c goes
  // on from the first page), then b.c's t4 and t5.
  EXPECT_EQ(out,
            "<section class=\"entry\">\n"
            "<h2 id=\"x\"><code>x</code> <small>function \xC2\xB7 5 references in 2 files</small></h2>\n" +
                nav +
                "<h3>References</h3>\n"
                "<h4><span class=\"f\">a.c</span> <small>3 references, continued</small></h4>\n"
                "<pre class=\"lines\"><a href=\"L2\">     2</a> t2\n<a href=\"L3\">     3</a> t3\n</pre>\n" +
                nav + "</section>\n");
  EXPECT_EQ(c.pages, 3u);
  // Counts describe the whole entry, not the page shown. The two files are those with references,
  // a.c and b.c; d.c holds only the definition and is left out.
  EXPECT_EQ(c.files, 2u);
  // The first page: the definition, then the first reference line.
  layout.page = 0;
  // Without the clear, the earlier page would still be in the string and the check that t2 is
  // absent would fail.
  out.clear();
  qz::render_entry(out, "x", places, PlainLinks(), layout);
  EXPECT_NE(out.find("<h3>Definitions</h3>"), std::string::npos);
  // The closing pre directly after t1 proves that the page stops there: the definition took one of
  // its two rows.
  EXPECT_NE(out.find("<a href=\"L1\">     1</a> t1\n</pre>"), std::string::npos) << out;
  EXPECT_EQ(out.find("t2"), std::string::npos);
  // A page past the last shows the last.
  layout.page = 7;
  out.clear();
  qz::render_entry(out, "x", places, PlainLinks(), layout);
  EXPECT_NE(out.find("<a href=\"L4\">     4</a> t4\n<a href=\"L5\">     5</a> t5\n"), std::string::npos) << out;
  EXPECT_NE(out.find("page 3 of 3"), std::string::npos);
}

// Links whose places' text is kept out of the page: each place's key is
// its handle.
class KeyedLinks final : public PlainLinks {
 public:
  // Returning true switches the reference rows to the keyed form, which has bare line numbers and
  // a data-k list in place of text and a link per row. PlainLinks does not override this and gets
  // the full rows.
  bool line_key(const qz::EntryPlace& p, uint64_t& key) const override {
    key = p.where;
    return true;
  }
};

TEST(Entry, KeyedRowsCarryNumbersAndDifferences) {
  // Each file's rows as line numbers, one a line, and each row's key less
  // its line run-length coded; the definition keeps its text; a line
  // named twice is one row.
  std::vector<qz::EntryPlace> places = {
      place("a.c", 3, 'o', "t", 103), place("a.c", 4, 'o', "t", 104), place("a.c", 4, 'o', "t", 104),
      place("a.c", 9, 'o', "t", 120), place("a.c", 10, 'o', "t", 121), place("a.c", 12, 'o', "t", 112),
      place("b.c", 1, 'o', "t", 500), place("b.c", 7, 'f', "int x;", 506)};
  std::string out;
  // For a.c the differences are 103-3 and 104-4, both 100, then 120-9 and 121-10, both 111, then
  // 112-12, again 100. Only neighbours are joined, so the list is 100*2 111*2 100 and the last 100
  // stands apart. As the rows carry no links, the file name links to its first row's place.
  qz::EntryCounts c = qz::render_entry(out, "x", places, KeyedLinks());
  EXPECT_EQ(out,
            "<section class=\"entry\">\n"
            "<h2 id=\"x\"><code>x</code> <small>function \xC2\xB7 7 references in 2 files</small></h2>\n"
            "<h3>Definitions</h3>\n<ul class=\"defs\">\n"
            "<li><span class=\"k\">function</span> <a href=\"L506\">b.c:7</a> <code>int x;</code></li>\n"
            "</ul>\n<h3>References</h3>\n"
            "<h4><a class=\"f\" href=\"L103\">a.c</a> <small>6 references</small></h4>\n"
            "<pre class=\"lines\" data-k=\"100*2 111*2 100\">3\n4\n9\n10\n12\n</pre>\n"
            "<h4><a class=\"f\" href=\"L500\">b.c</a> <small>1 reference</small></h4>\n"
            "<pre class=\"lines\" data-k=\"499\">1\n</pre>\n"
            "</section>\n");
  EXPECT_EQ(c.references, 7u);
  // A page of a long entry holds its own rows only: a.c's rows two a page,
  // the second page its lines 9 and 10.
  places = {place("a.c", 3, 'o', "t", 103), place("a.c", 4, 'o', "t", 104), place("a.c", 9, 'o', "t", 120),
            place("a.c", 10, 'o', "t", 121), place("a.c", 12, 'o', "t", 112)};
  qz::EntryLayout layout;
  layout.lines_per_page = 2;
  layout.page = 1;
  out.clear();
  // The run-length list starts afresh on each page, and the file name now leads to L120, the first
  // row of this page rather than of the file.
  qz::render_entry(out, "x", places, KeyedLinks(), layout);
  EXPECT_NE(out.find("<h4><a class=\"f\" href=\"L120\">a.c</a> <small>5 references, continued</small></h4>\n"
                     "<pre class=\"lines\" data-k=\"111*2\">9\n10\n</pre>\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find(">12\n"), std::string::npos);
}

// Five definitions and one reference make six rows, so two a page gives s0 and s1, then s2 and s3,
// then s4 together with the reference from u.c.
TEST(Entry, ManyDefinitionsArePagedToo) {
  // A member name defined in many structs: its definitions fill pages of
  // their own before the references begin.
  const char* files[] = {"s0.h", "s1.h", "s2.h", "s3.h", "s4.h"};
  std::vector<qz::EntryPlace> places;
  for (uint64_t k = 0; k < 5; ++k) places.push_back(place(files[k], 1, 'm', "int n;", 10 + k));
  places.push_back(place("u.c", 3, 'a', "p->n = 0;", 20));
  qz::EntryLayout layout;
  layout.lines_per_page = 2;
  std::vector<std::string> pages(3);
  for (std::size_t p = 0; p < 3; ++p) {
    layout.page = p;
    // The page count must be the same whichever page is rendered.
    EXPECT_EQ(qz::render_entry(pages[p], "n", places, PlainLinks(), layout).pages, 3u);
  }
  EXPECT_NE(pages[0].find("s0.h:1"), std::string::npos);
  EXPECT_NE(pages[0].find("s1.h:1"), std::string::npos);
  EXPECT_EQ(pages[0].find("s2.h:1"), std::string::npos);
  EXPECT_NE(pages[2].find("s4.h:1"), std::string::npos);
  EXPECT_NE(pages[2].find("<a href=\"L20\">     3</a> p->n = 0;"), std::string::npos) << pages[2];
  // The middle page holds definitions only, and a section without rows on a page gets no heading
  // there.
  EXPECT_EQ(pages[1].find("<h3>References</h3>"), std::string::npos);
}

// Both places name the same line of the same file, so they count as two references but share one
// row. The file name, the identifier and the line text each carry markup characters and must all
// come out escaped.
TEST(Entry, OneRowForALineAndHostileBytesEscaped) {
  std::vector<qz::EntryPlace> places = {place("<x>.c", 7, 'o', "</script><script>f(1)</script>", 1),
                                        place("<x>.c", 7, 'c', "</script><script>f(1)</script>", 1)};
  std::string out;
  qz::EntryCounts c = qz::render_entry(out, "a\"<b", places, PlainLinks());
  EXPECT_EQ(c.references, 2u);
  EXPECT_EQ(out.find("<script"), std::string::npos) << out;
  EXPECT_NE(out.find("<h2 id=\"a&quot;&lt;b\"><code>a&quot;&lt;b</code> <small>2 references in 1 file</small>"), std::string::npos) << out;
  EXPECT_NE(out.find("<span class=\"f\">&lt;x>.c</span> <small>2 references</small>"), std::string::npos) << out;
  // Between tags only the opening bracket needs an entity here, so the closing one is expected as
  // it stands.
  std::size_t row = out.find("&lt;/script>&lt;script>f(1)&lt;/script>\n");
  // This has to stop the test: npos + 1 wraps to 0, and the search below would then start from the
  // beginning and mean nothing.
  ASSERT_NE(row, std::string::npos) << out;
  EXPECT_EQ(out.find("&lt;/script>&lt;script>f(1)&lt;/script>\n", row + 1), std::string::npos);
}

// With no definition to name a kind, the heading says "declared only", and the empty reference
// list gets no section.
TEST(Entry, DeclaredOnlyHeading) {
  std::vector<qz::EntryPlace> places = {place("d.h", 1, 'p', "int f(void);", 1)};
  std::string out;
  qz::render_entry(out, "f", places, PlainLinks());
  EXPECT_NE(out.find("<small>declared only \xC2\xB7 0 references</small>"), std::string::npos) << out;
  EXPECT_NE(out.find("<h3>Declarations</h3>"), std::string::npos);
  EXPECT_EQ(out.find("<h3>References</h3>"), std::string::npos);
}

TEST(Entry, LineTextTrimmedAndCutAtACharacter) {
  // The limit counts bytes after trimming, without the ellipsis. The first four characters of the
  // trimmed text take five bytes, so a limit of 5 keeps them whole, while 4 would fall inside the
  // two-byte é and therefore drops it entirely.
  const struct {
    std::string_view text;
    std::size_t max;
    std::string shown;
  } cases[] = {
      {"\t  caf\xC3\xA9 au lait  ", 100, "caf\xC3\xA9 au lait"},
      {"\t  caf\xC3\xA9 au lait  ", 5, "caf\xC3\xA9\xE2\x80\xA6"},
      {"\t  caf\xC3\xA9 au lait  ", 4, "caf\xE2\x80\xA6"},
      {"a < b && c", 100, "a &lt; b &amp;&amp; c"},
      {"   ", 100, ""},
  };
  for (const auto& c : cases) {
    std::string out;
    qz::append_line_text(out, c.text, c.max);
    EXPECT_EQ(out, c.shown) << c.text << " " << c.max;
  }
}

TEST(SourceLine, SpansBecomeLinks) {
  const std::string text = "int count = cou<x;";
  const qz::LineSpan spans[] = {
      {4, 5, "count", 'v', 1},
      {12, 3, "counter", 0, 0},  // cut by a break: the whole name goes along
      {2, 2, "nt", 'f', 3},      // out of order: plain text
      {40, 2, "zz", 'f', 4},     // past the text
  };
  std::string out;
  // The first span moves the position to 9 and the second to 15. The third starts at 2, behind
  // that, and the fourth at 40, past the 18 bytes of text, so both are skipped. The second has
  // handle 0 and kind 0, hence neither address nor title, but its shown text differs from its
  // name, hence data-n.
  qz::render_line(out, text, spans, 4, PlainLinks());
  EXPECT_EQ(out, "int <a href=\"#d1\" title=\"variable\">count</a> = <a data-n=\"counter\">cou</a>&lt;x;");
}

}  // namespace
