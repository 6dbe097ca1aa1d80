// The web companion's pieces: the escaping of source bytes, worked out by
// hand, and the output folder that is written whole or not at all.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "html/html_folder.h"
#include "html/html_site.h"
#include "html/html_text.h"

namespace {

struct Case {
  std::string in;
  std::string out;
};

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
  qz::append_number(n, 9007199254740993LL);
  EXPECT_EQ(n, "0 9007199254740993");
  EXPECT_EQ(qz::site_file('l', 12), "l12.html");
}

TEST(HtmlText, TitleName) {
  EXPECT_EQ(qz::title_name("QZ: C XREF Utility                 main.c                 Page    1"), "main.c");
  EXPECT_EQ(qz::title_name("QZ: C XREF Utility                                                   Page    2"), "");
  EXPECT_EQ(qz::title_name("QZ: C XREF Utility  a Page b.c  Page 10000"), "a Page b.c");
}

namespace fs = std::filesystem;

// A scratch folder of the test's own, removed at the end.
struct Scratch {
  fs::path dir;
  Scratch() {
    dir = fs::temp_directory_path() / ("qz-html-test-" + std::to_string(::getpid()) +
                                       "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  ~Scratch() { fs::remove_all(dir); }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
};

std::string slurp(const fs::path& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(OutputFolder, WrittenWholeOrNotAtAll) {
  Scratch s;
  std::string error;
  std::string site = (s.dir / "site").string();
  {
    // Abandoned: nothing is left.
    qz::OutputFolder f(site);
    EXPECT_FALSE(f.exists());
    ASSERT_TRUE(f.open(error)) << error;
    ASSERT_TRUE(f.write_file("a.html", "one", error)) << error;
    EXPECT_EQ(s.names().size(), 1u);
  }
  EXPECT_TRUE(s.names().empty());
  {
    qz::OutputFolder f(site + "/");  // a trailing slash names the same folder
    ASSERT_TRUE(f.open(error));
    ASSERT_TRUE(f.write_file("a.html", "one", error));
    ASSERT_TRUE(f.commit(false, error)) << error;
  }
  EXPECT_EQ(s.names(), std::vector<std::string>{"site"});
  EXPECT_EQ(slurp(s.dir / "site" / "a.html"), "one");
  {
    // A folder that exists is kept unless replace is asked for.
    qz::OutputFolder f(site);
    EXPECT_TRUE(f.exists());
    ASSERT_TRUE(f.open(error));
    ASSERT_TRUE(f.write_file("b.html", "two", error));
    EXPECT_FALSE(f.commit(false, error));
    EXPECT_EQ(error, "it exists");
    EXPECT_EQ(slurp(s.dir / "site" / "a.html"), "one");
  }
  EXPECT_EQ(s.names(), std::vector<std::string>{"site"});
  {
    qz::OutputFolder f(site);
    ASSERT_TRUE(f.open(error));
    ASSERT_TRUE(f.write_file("b.html", "two", error));
    ASSERT_TRUE(f.commit(true, error)) << error;
  }
  EXPECT_EQ(s.names(), std::vector<std::string>{"site"});
  EXPECT_FALSE(fs::exists(s.dir / "site" / "a.html"));
  EXPECT_EQ(slurp(s.dir / "site" / "b.html"), "two");
  // A file of the same name is no folder to write into.
  qz::OutputFolder bad((s.dir / "site" / "b.html" / "x").string());
  EXPECT_FALSE(bad.open(error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
