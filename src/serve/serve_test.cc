// qz-serve without sockets: the target rules on a table of hostile forms,
// and the site's answers over a small indexed tree that holds a hostile
// name, hostile contents, a link out of the tree and a file not indexed.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "index/index_build.h"
#include "serve/pages.h"
#include "serve/serve.h"
#include "serve/served_index.h"
#include "serve/site.h"
#include "serve/url_path.h"
#include "support/memory_io.h"

namespace {

namespace fsys = std::filesystem;

// The arguments false, true are those Site::route passes, so the table holds for request paths.
// Decoding is one pass: "%252e" gives "%2e", not ".". Dots are not judged here: "%2e%2e/x" decodes
// to "../x" and it is is_plain_relative that must refuse it afterwards.
TEST(ServeTarget, DecodingRefusesEncodedSeparatorsAndNul) {
  struct Case {
    const char* in;
    bool ok;
    const char* out;
  } cases[] = {
      {"fs/a.c", true, "fs/a.c"},        {"a%20b.c", true, "a b.c"},      {"%2e%2e/x", true, "../x"},
      {"a%2fb", false, ""},              {"a%2Fb", false, ""},            {"a%5cb", false, ""},
      {"a%00b", false, ""},              {"a%", false, ""},               {"a%4", false, ""},
      {"a%zz", false, ""},               {"a+b", true, "a+b"},            {"%252e", true, "%2e"},
  };
  // After a refusal only the result counts; what is then left in out is not checked.
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(qz::percent_decode(c.in, out, false, true), c.ok) << c.in;
    if (c.ok) {
      EXPECT_EQ(out, c.out) << c.in;
    }
  }
  // The first q wins over the later one, %5F becomes an underscore and + a space. In a path +
  // stays as it is, as "a+b" in the table shows.
  EXPECT_EQ(qz::query_value("a=1&q=ab%5F+c&q=z", "q"), "ab_ c");
  // Keys are compared whole, so qq does not answer for q, and a missing key gives the empty
  // string.
  EXPECT_EQ(qz::query_value("qq=1", "q"), "");
}

// A name is refused for any empty, "." or ".." part, for a backslash or a newline, and for
// .qz-index at any depth. A leading dot alone is no reason: ".hidden.c" passes.
TEST(ServeTarget, OnlyPlainRelativeNamesPass) {
  struct Case {
    const char* path;
    bool ok;
  } cases[] = {
      {"a.c", true},        {"fs/ext4/a.c", true}, {"", false},           {"/etc/passwd", false},
      {"../a.c", false},    {"a/../b.c", false},   {"a/./b.c", false},    {"a//b.c", false},
      {"a/", false},        {".qz-index/manifest", false},                {"x/.qz-index/y", false},
      {"a\\..\\b", false},  {"a\nb.c", false},     {"..", false},         {".hidden.c", true},
  };
  for (const Case& c : cases) EXPECT_EQ(qz::is_plain_relative(c.path), c.ok) << c.path;
  // served_name turns the spelling a file was indexed under into the one it is served by: leading
  // "./" and empty parts go, and a backslash becomes a slash.
  EXPECT_EQ(qz::served_name("./a/b.c"), "a/b.c");
  EXPECT_EQ(qz::served_name(".//./x\\y.c"), "x/y.c");
  std::string url;
  // The slash between parts stays, while the space, the quote and the angle brackets inside a part
  // are encoded.
  qz::append_url_path(url, "a b/\"<x>.c");
  EXPECT_EQ(url, "a%20b/%22%3Cx%3E.c");
}

// A tree with its index, made in a scratch folder.
class ServeSite : public ::testing::Test {
 protected:
  // The order matters: the files must exist before the index is made, and the index before served_
  // opens it. The process id in the folder's name keeps test runs going on at the same time apart,
  // and the first remove_all clears what an ended run with the same id left.
  void SetUp() override {
    base_ = fsys::temp_directory_path() / ("qz_serve_test_" + std::to_string(::getpid()));
    fsys::remove_all(base_);
    tree_ = base_ / "tree";
    fsys::create_directories(tree_ / "sub");
    fsys::create_directories(base_ / "outside");
    write("a.c",
          "#include \"sub/b.h\"\n"
          "int counter;\n"
          "static int bump(int by) { counter += by; return counter; }\n"
          "int main(void) { return bump(LIMIT); }\n");
    write("sub/b.h", "#define LIMIT 10\nextern int counter;\n");
    write(kEvilName, "int evil; /* </pre><script>alert(1)</script> */\nchar *s = \"<img src=x onerror=alert(2)>\";\n");
    write("notindexed.c", "int hidden;\n");
    std::ofstream(base_ / "outside" / "o.c") << "int outside_secret;\n";
    // A relative link target is resolved from the folder that holds the link, so from tree_ this
    // leads to base_/outside/o.c. The link is given to the index, unlike notindexed.c, which gives
    // one case of each kind.
    fsys::create_symlink("../outside/o.c", tree_ / "link.c");
    index({"qz-index", "a.c", "sub/b.h", kEvilName, "link.c"}, false);
    served_ = std::make_unique<qz::ServedIndex>((tree_ / ".qz-index").string(), tree_.string());
    std::string why;
    ASSERT_TRUE(served_->open(&why)) << why;
    site_ = std::make_unique<qz::Site>(*served_, err_);
  }
  // Runs before the members are destroyed, so the view is still held while its folder is removed.
  void TearDown() override { fsys::remove_all(base_); }

  // The stream is a temporary, closed at the end of the statement, so the text is written out
  // before a following index() reads it.
  void write(const std::string& name, const std::string& text) { std::ofstream(tree_ / name) << text; }
  void index(std::vector<std::string> args, bool) {
    // The names in args are relative, so the run has to take place inside tree_. The current
    // folder belongs to the whole process and is put back afterwards.
    fsys::path here = fsys::current_path();
    fsys::current_path(tree_);
    std::string said;
    qz::StringSink out(&said), err(&said);
    int status = qz::qz_index(args, out, err);
    // Comes before the check because ASSERT_EQ returns from this helper at once on a failure. It
    // does not end the caller, but a fatal failure during SetUp keeps the test body from running.
    fsys::current_path(here);
    ASSERT_EQ(status, 0) << said;
  }
  // The target goes in as a client would send it, still encoded, and passes through the kept
  // answers as well as the routes.
  qz::HttpResponse get(const std::string& target) { return site_->answer({"GET", target}); }

  static constexpr const char* kEvilName = "e\"<b>'v.c";
  fsys::path base_, tree_;
  // Members are destroyed in reverse order, so site_, which works on *served_ and err_, goes
  // before both.
  std::unique_ptr<qz::ServedIndex> served_;
  std::string told_;
  qz::StringSink err_{&told_};
  std::unique_ptr<qz::Site> site_;
};

TEST_F(ServeSite, EntryJsonHasEachPlaceWithKindAndText) {
  qz::HttpResponse r = get("/api/ident/LIMIT");
  EXPECT_EQ(r.status, 200u);
  EXPECT_EQ(r.content_type, "application/json");
  EXPECT_EQ(r.body,
            "{\"name\":\"LIMIT\","
            "\"definitions\":[{\"file\":\"sub/b.h\",\"line\":1,\"column\":9,\"kind\":\"macro\","
            "\"text\":\"#define LIMIT 10\"}],"
            "\"declarations\":[],"
            "\"references\":[{\"file\":\"a.c\",\"line\":4,\"column\":30,\"kind\":\"use\","
            "\"text\":\"int main(void) { return bump(LIMIT); }\"}],"
            "\"total\":2,\"truncated\":false}\n");
  // Definitions, then declarations, then the uses, whatever the listing order.
  r = get("/api/ident/counter");
  // Each searched text starts at its list's opening bracket, so it matches only when that place is
  // the first of the list.
  std::size_t def = r.body.find("\"definitions\":[{\"file\":\"a.c\",\"line\":2,\"column\":5,\"kind\":\"variable\"");
  std::size_t decl = r.body.find("\"declarations\":[{\"file\":\"sub/b.h\",\"line\":2,\"column\":12,\"kind\":\"externvar\"");
  std::size_t use = r.body.find("\"references\":[{\"file\":\"a.c\",\"line\":3,\"column\":27,");
  EXPECT_NE(def, std::string::npos) << r.body;
  EXPECT_NE(decl, std::string::npos) << r.body;
  EXPECT_NE(use, std::string::npos) << r.body;
  // A name without any place is a 404, not a 200 with empty lists.
  EXPECT_EQ(get("/api/ident/nosuch").status, 404u);
}

// The page's kinds are read as the index read the file: after "// don't"
// today's C goes on with code, where qz's reading sees a character literal.
TEST_F(ServeSite, SourcePageReadsAsTheIndexWasMade) {
  write("quote.c", "// don't\nint after_quote;\n// isn't\n");
  // This replaces the index after SetUp opened it, so the request below also depends on current()
  // noticing the new manifest.
  index({"qz-index", "a.c", "sub/b.h", "quote.c"}, false);
  qz::HttpResponse r = get("/source/quote.c");
  ASSERT_EQ(r.status, 200u) << r.body;
  EXPECT_NE(r.body.find("href=\"/ident/after_quote\""), std::string::npos) << r.body;
}

TEST_F(ServeSite, ServesIndexedFilesOnly) {
  // The plain spellings must work, or the refusals below would prove nothing.
  EXPECT_EQ(get("/source/a.c").status, 200u);
  EXPECT_EQ(get("/source/sub/b.h").status, 200u);
  for (const char* target :
       {"/source/notindexed.c", "/source/link.c", "/source/../outside/o.c", "/source/%2e%2e/outside/o.c",
        "/source/sub%2fb.h", "/source//etc/passwd", "/source/%2fetc/passwd", "/source/a.c%00.h",
        "/source/.qz-index/manifest", "/source/sub/../a.c", "/source/./a.c", "/tree/..", "/nosuch",
        "/static/../a.c"}) {
    // The targets fail at different steps. "sub%2fb.h" does not decode; "%2e%2e/outside/o.c"
    // decodes and then fails is_plain_relative; "notindexed.c" passes both but is not in the
    // index. "sub/../a.c" is refused although it would lead to a served file, since only the plain
    // spelling names one.
    qz::HttpResponse r = get(target);
    EXPECT_EQ(r.status, 404u) << target;
    // The two words come from the contents of o.c and notindexed.c, so not even the error page may
    // carry text of those files.
    EXPECT_EQ(r.body.find("outside_secret"), std::string::npos) << target;
    EXPECT_EQ(r.body.find("hidden"), std::string::npos) << target;
  }
  // A place in a file outside the tree is named, its text not shown.
  qz::HttpResponse r = get("/api/ident/outside_secret");
  EXPECT_NE(r.body.find("\"file\":\"link.c\",\"line\":1,\"column\":5,\"kind\":\"variable\",\"text\":\"\""),
            std::string::npos)
      << r.body;
}

TEST_F(ServeSite, HostileNamesAndContentsAreEscaped) {
  // This is kEvilName encoded, with %27 for the apostrophe; decoding it in the route must give
  // back the very name the index holds.
  std::string href = "/source/e%22%3Cb%3E%27v.c";
  qz::HttpResponse r = get(href);
  ASSERT_EQ(r.status, 200u) << r.body;
  EXPECT_EQ(r.body.find("<script>alert"), std::string::npos);
  EXPECT_EQ(r.body.find("<img"), std::string::npos);
  EXPECT_EQ(r.body.find("<b>"), std::string::npos);
  // Between tags only & and < need escaping.
  EXPECT_NE(r.body.find("&lt;/pre>&lt;script>alert(1)&lt;/script>"), std::string::npos);
  // The heading also escapes the double quote and the closing bracket, which the source text above
  // leaves as it is.
  EXPECT_NE(r.body.find("<h1 class=\"file\">e&quot;&lt;b&gt;'v.c</h1>"), std::string::npos);
  // The front links it by its encoded name and shows it escaped.
  r = get("/");
  EXPECT_NE(r.body.find("<a href=\"" + href + "\">e&quot;&lt;b&gt;'v.c</a>"), std::string::npos) << r.body;
  r = get("/ident/evil");
  EXPECT_NE(r.body.find("<a href=\"" + href + "#L1\">"), std::string::npos) << r.body;
  EXPECT_EQ(r.body.find("<script>"), std::string::npos);
  // JSON has its own rule: the quote in the name gets a backslash, while the angle brackets and
  // the apostrophe stay.
  r = get("/api/ident/s");
  EXPECT_NE(r.body.find("\"file\":\"e\\\"<b>'v.c\""), std::string::npos) << r.body;
  // A name that is markup is escaped where the page repeats it.
  r = get("/ident/%3Cscript%3E");
  EXPECT_EQ(r.status, 404u);
  EXPECT_EQ(r.body.find("<script>"), std::string::npos);
  EXPECT_NE(r.body.find("&lt;script&gt;"), std::string::npos);
}

TEST_F(ServeSite, SourceLinesAreAnchoredAndIdentifiersLinked) {
  qz::HttpResponse r = get("/source/a.c");
  // The id L2 is what links such as "#L2" jump to, so the entry pages depend on this form.
  EXPECT_NE(r.body.find("<span class=\"line\" id=\"L2\"><a class=\"ln\" href=\"#L2\">2</a>int "
                        "<a href=\"/ident/counter\" title=\"variable\">counter</a>;</span>"),
            std::string::npos)
      << r.body;
  // A reserved word is not linked; a use is, with its kind.
  EXPECT_NE(r.body.find("return <a href=\"/ident/bump\" title=\"call\">bump</a>("), std::string::npos);
  // The text of a.c has four lines and ends in a newline, which must not open an empty fifth.
  EXPECT_NE(r.body.find("id=\"L4\""), std::string::npos);
  EXPECT_EQ(r.body.find("id=\"L5\""), std::string::npos);
}

TEST_F(ServeSite, SearchAndFolders) {
  // The query is a prefix: of the indexed names only counter starts with "co".
  EXPECT_EQ(get("/api/search?q=co").body, "{\"query\":\"co\",\"names\":[\"counter\"],\"truncated\":false}\n");
  // Pattern characters are not patterns: nothing matches them.
  EXPECT_EQ(get("/api/search?q=*").body, "{\"query\":\"*\",\"names\":[],\"truncated\":false}\n");
  // "b" is only the start of a name, so the answer is a page of matches and not a redirect.
  EXPECT_NE(get("/search?q=b").body.find("<a href=\"/ident/bump\">bump</a>"), std::string::npos);
  // A whole name, sent before any suggestion came, opens its entry.
  qz::HttpResponse whole = get("/search?q=bump");
  EXPECT_EQ(whole.status, 302u);
  ASSERT_EQ(whole.headers.size(), 1u);
  EXPECT_EQ(whole.headers[0], (std::pair<std::string, std::string>("Location", "/ident/bump")));
  // The JSON search never redirects on a whole name; the page's script needs the list.
  EXPECT_EQ(get("/api/search?q=bump").body, "{\"query\":\"bump\",\"names\":[\"bump\"],\"truncated\":false}\n");
  qz::HttpResponse r = get("/");
  // The 1 counts b.h, the one indexed file in sub.
  EXPECT_NE(r.body.find("<a href=\"/tree/sub\">sub/</a></td><td>1</td>"), std::string::npos) << r.body;
  EXPECT_EQ(r.body.find("notindexed"), std::string::npos);
  EXPECT_NE(get("/tree/sub").body.find("<a href=\"/source/sub/b.h\">b.h</a>"), std::string::npos);
  // Folders are known only through the files served below them.
  EXPECT_EQ(get("/tree/nosuch").status, 404u);
}

TEST_F(ServeSite, AnUpdateIsSeenAtTheNextRequest) {
  // Holding this pointer keeps the first view alive after current() has put another in its place.
  std::shared_ptr<const qz::IndexView> before = served_->current(nullptr);
  write("sub/b.h", "#define LIMIT 10\nextern int counter;\nint added_later;\n");
  index({"qz-index", "-u"}, true);
  EXPECT_NE(get("/api/ident/added_later").body.find("\"file\":\"sub/b.h\",\"line\":3,\"column\":5"),
            std::string::npos);
  // The old view still answers whole for a request that began on it.
  std::vector<qz::IndexPlace> places;
  std::string why;
  // Finding nothing is a success with no places; false is kept for a failed read.
  EXPECT_TRUE(before->find("added_later", places, &why)) << why;
  EXPECT_TRUE(places.empty());
  EXPECT_NE(served_->current(nullptr).get(), before.get());
}

// Each case must end before serving starts, or the call would not return. The numbers sit at the
// edges: 65536 is one past the highest port, and a timeout of 0 is one below its range.
TEST_F(ServeSite, CommandLineErrorsEndWithTwoAndTheReason) {
  // A working index, so that in the --bind case the address is the only thing wrong.
  std::string index = (tree_ / ".qz-index").string();
  struct Case {
    std::vector<std::string> args;
    const char* said;
  } cases[] = {
      {{"qz-serve", "--port=65536"}, "--port needs a number from 0 to 65535"},
      {{"qz-serve", "--port=8x"}, "--port needs a number"},
      {{"qz-serve", "--timeout=0"}, "--timeout needs a number from 1 to 3600"},
      {{"qz-serve", "--connections="}, "--connections needs a number"},
      {{"qz-serve", "--bogus"}, "unknown option"},
      {{"qz-serve", "--", "a.c"}, "a.c: no file is named"},
      {{"qz-serve", "-x", index, "--bind=localhost"}, "'localhost' is not a numeric address"},
      {{"qz-serve", "-x", (base_ / "nosuch").string()}, "cannot read the index"},
  };
  for (const Case& c : cases) {
    std::string out, err;
    qz::StringSink o(&out), e(&err);
    EXPECT_EQ(qz::qz_serve(c.args, o, e), 2) << c.args.back();
    // Only a part of the message is compared, but out has to stay empty.
    EXPECT_NE(err.find(c.said), std::string::npos) << c.args.back() << ": " << err;
    EXPECT_EQ(out, "");
  }
}

}  // namespace
