// The tags companion: both formats worked out by hand, its statuses and
// messages, the file replaced whole, and Vim jumping through the file.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/file_system.h"
#include "support/memory_io.h"
#include "tags/tags.h"
#include "tags/tags_sort.h"

namespace {

namespace fsys = std::filesystem;

struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

Result tags(const std::vector<std::string>& args, qz::FileSystem& fs) {
  Result r;
  std::vector<std::string> argv{"qz-tags"};
  argv.insert(argv.end(), args.begin(), args.end());
  qz::StringSink out(&r.out);
  qz::StringSink err(&r.err);
  r.status = qz::qz_tags(argv, fs, out, err);
  return r;
}

// The tag lines of a ctags-format file, its header left out.
std::string body_of(const std::string& file) {
  std::istringstream in(file);
  std::string line;
  std::string body;
  while (std::getline(in, line)) {
    if (line.rfind("!_TAG_", 0) != 0) body += line + "\n";
  }
  return body;
}

void add_fixture(qz::MemoryFileSystem& fs) {
  fs.add("main.c",
         "#include \"defs.h\"\n"
         "static int counter;\n"
         "int main(void)\n"
         "{\n"
         "\treturn helper(counter);\n"
         "}\n"
         "#define SEP \"/\\\\\"\n");
  fs.add("defs.h",
         "struct pair { int a; };\n"
         "int helper(int x);\n");
}

TEST(Tags, CtagsFormatWorkedByHand) {
  qz::MemoryFileSystem fs;
  add_fixture(fs);
  Result r = tags({"-il", "--output=-", "main.c"}, fs);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // Sorted bytewise; each line: name, file, pattern (with '/' and '\'
  // escaped), kind letter, line, then scope and file: for a static.
  EXPECT_EQ(body_of(r.out),
            "SEP\tmain.c\t/^#define SEP \"\\/\\\\\\\\\"$/;\"\td\tline:7\n"
            "a\tdefs.h\t/^struct pair { int a; };$/;\"\tm\tline:1\tstruct:pair\n"
            "counter\tmain.c\t/^static int counter;$/;\"\tv\tline:2\tfile:\n"
            "main\tmain.c\t/^int main(void)$/;\"\tf\tline:3\n"
            "pair\tdefs.h\t/^struct pair { int a; };$/;\"\ts\tline:1\n");
  // The header says the file is sorted, and comes first in sorted order.
  EXPECT_EQ(r.out.rfind("!_TAG_FILE_FORMAT\t2\t", 0), 0u);
  EXPECT_NE(r.out.find("!_TAG_FILE_SORTED\t1\t"), std::string::npos);
  std::istringstream in(r.out);
  std::string line, before;
  while (std::getline(in, line)) {
    EXPECT_LT(before, line);
    before = line;
  }
}

TEST(Tags, KindsChosenByLetter) {
  qz::MemoryFileSystem fs;
  add_fixture(fs);
  // z: the parameter of the prototype; f and p by their letters.
  Result r = tags({"-il", "-k", "zf", "--output=-", "main.c"}, fs);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(body_of(r.out),
            "main\tmain.c\t/^int main(void)$/;\"\tf\tline:3\n"
            "x\tdefs.h\t/^int helper(int x);$/;\"\tz\tline:2\n");
  // Prototypes only when asked for.
  r = tags({"-il", "-k", "p", "--output=-", "main.c"}, fs);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(body_of(r.out), "helper\tdefs.h\t/^int helper(int x);$/;\"\tp\tline:2\n");
}

// The files are classified in the reading they were read in: in today's
// C the apostrophe after "//" hides nothing; in qz's it hides the line
// after it.
TEST(Tags, KindsFollowTheReading) {
  qz::MemoryFileSystem fs;
  fs.add("r.c", "// don't\nint after_quote;\n// '\nint seen;\n");
  Result c = tags({"--output=-", "r.c"}, fs);
  EXPECT_EQ(c.status, 0) << c.err;
  EXPECT_EQ(body_of(c.out),
            "after_quote\tr.c\t/^int after_quote;$/;\"\tv\tline:2\n"
            "seen\tr.c\t/^int seen;$/;\"\tv\tline:4\n");
  Result q = tags({"--reading=qz", "--output=-", "r.c"}, fs);
  EXPECT_EQ(q.status, 0) << q.err;
  EXPECT_EQ(body_of(q.out), "seen\tr.c\t/^int seen;$/;\"\tv\tline:4\n");
}

// A call of a function-like macro, here or in another file of the run,
// defines the names its body pastes together: each gets a tag of the kind
// the body gives it, the call's line its pattern, "file:" when the call or
// the body says static.
TEST(Tags, NamesMadeByMacroCalls) {
  qz::MemoryFileSystem fs;
  fs.add("attrs.h",
         "#define DEVICE_ATTR_RO(_name) \\\n"
         "\tstruct device_attribute dev_attr_##_name = { .name = #_name }\n"
         "#define DEFINE_SHOW(__name) static int __name ## _open(void) { return 0; }\n");
  fs.add("drv.c",
         "#include \"attrs.h\"\n"
         "static DEVICE_ATTR_RO(foo);\n"
         "DEFINE_SHOW(stats);\n"
         "int after;\n");
  Result r = tags({"-il", "--output=-", "drv.c"}, fs);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(body_of(r.out),
            "DEFINE_SHOW\tattrs.h\t/^#define DEFINE_SHOW(__name) static int __name ## _open(void) { return 0; }$/;\"\t"
            "d\tline:3\n"
            "DEVICE_ATTR_RO\tattrs.h\t/^#define DEVICE_ATTR_RO(_name) \\\\$/;\"\td\tline:1\n"
            "after\tdrv.c\t/^int after;$/;\"\tv\tline:4\n"
            "dev_attr_foo\tdrv.c\t/^static DEVICE_ATTR_RO(foo);$/;\"\tv\tline:2\tfile:\n"
            "stats_open\tdrv.c\t/^DEFINE_SHOW(stats);$/;\"\tf\tline:3\tfile:\n");
  // Only the kinds asked for: the function made, not the variable.
  r = tags({"-il", "-k", "f", "--output=-", "drv.c"}, fs);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(body_of(r.out), "stats_open\tdrv.c\t/^DEFINE_SHOW(stats);$/;\"\tf\tline:3\tfile:\n");
  // Emacs' section: the call's line up to the argument, then the name made,
  // among the other tags in line order.
  r = tags({"-e", "-il", "--output=-", "drv.c"}, fs);
  EXPECT_EQ(r.status, 0) << r.err;
  std::string body =
      "static DEVICE_ATTR_RO(foo\x7f" "dev_attr_foo\x01" "2,19\n"
      "DEFINE_SHOW(stats\x7f" "stats_open\x01" "3,47\n"
      "int after\x7f" "after\x01" "4,67\n";
  EXPECT_EQ(r.out.rfind("\f\ndrv.c," + std::to_string(body.size()) + "\n" + body, 0), 0u) << r.out;
}

TEST(Tags, EtagsFormatWorkedByHand) {
  qz::MemoryFileSystem fs;
  add_fixture(fs);
  // Prototypes asked for, so that a second line's offset shows.
  Result r = tags({"-e", "-k", "smp", "--output=-", "defs.h"}, fs);
  EXPECT_EQ(r.status, 0) << r.err;
  // Each tag: its line up to the end of the name, DEL, the name, SOH, the
  // line number and the offset of the line's start.
  std::string body =
      "struct pair\x7fpair\x01" "1,0\n"
      "struct pair { int a\x7f" "a\x01" "1,0\n"
      "int helper\x7fhelper\x01" "2,24\n";
  EXPECT_EQ(r.out, "\f\ndefs.h," + std::to_string(body.size()) + "\n" + body);
}

TEST(Tags, StatusesAndMessages) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err_has;
  };
  const Case cases[] = {
      {{"-k", "Q", "defs.h"}, 2, "qz-tags: unknown kind letter 'Q' in -k\n"},
      {{"--bogus", "defs.h"}, 2, "qz-tags: unknown option '--bogus'\n"},
      {{"-w5", "defs.h"}, 2, "qz-tags: invalid switch '-w5'"},
      {{"--output"}, 2, "requires an argument"},
      {{}, 2, "qz-tags: no source file"},
      // A file that cannot be opened: said by qz, status 2, the rest kept.
      {{"--output=-", "nosuch.c", "defs.h"}, 2, "nosuch.c"},
      {{"--output=-", "empty.c"}, 1, ""},
      {{"--output=-", "--", "-dash.c"}, 0, ""},
  };
  for (const Case& c : cases) {
    qz::MemoryFileSystem fs;
    add_fixture(fs);
    fs.add("empty.c", "x = 1;\n");
    fs.add("./-dash.c", "int dashed;\n");
    Result r = tags(c.args, fs);
    EXPECT_EQ(r.status, c.status) << c.err_has << r.err;
    EXPECT_NE(r.err.find(c.err_has), std::string::npos) << r.err;
    if (c.args.size() == 3 && c.args[1] == "nosuch.c") {
      EXPECT_NE(r.out.find("pair\tdefs.h"), std::string::npos);
    }
  }
}

// The sort kept within a small budget spills sorted runs to scratch files
// and merges them: the file is the one sort of every line, each line once.
TEST(TagSorter, RunsMergedAreOneSortWithRepeatsDropped) {
  std::mt19937 rng(7);
  std::vector<std::string> files;
  std::set<std::string> every_line;
  for (int f = 0; f < 300; ++f) {
    std::string lines;
    for (int l = 0; l < 20; ++l) {
      // Few distinct names, so that repeats fall into different runs;
      // first bytes across the range, high ones too.
      std::string line(1, static_cast<char>("aAz_\x7f\xc3"[rng() % 6]));
      line += std::to_string(rng() % 500) + "\tf.c\t/^x$/;\"\tv\n";
      lines += line;
      every_line.insert(line);
    }
    files.push_back(lines);
  }
  // One line longer than a scratch run's read buffer.
  std::string huge = "huge" + std::string(3 << 20, 'h') + "\n";
  files[100] += huge;
  every_line.insert(huge);
  std::string expected;
  for (const std::string& l : every_line) expected += l;

  for (std::size_t budget : {std::size_t{1} << 40, std::size_t{4000}, std::size_t{1}}) {
    qz::WorkerPool pool(3);
    qz::TagSorter sorter(pool, budget);
    std::string why;
    for (const std::string& f : files) ASSERT_TRUE(sorter.add(f, why)) << why;
    std::string written;
    ASSERT_TRUE(sorter.write([&](std::string_view s) { written += s; return true; }, why)) << why;
    EXPECT_EQ(written.size(), expected.size()) << "budget " << budget << ", " << sorter.runs() << " runs";
    EXPECT_TRUE(written == expected) << "budget " << budget;
    if (budget == 1) {
      EXPECT_EQ(sorter.runs(), files.size());
    }
  }
}

// A budget so small that every file's lines go to the scratch files gives
// the file the sort in memory gives.
TEST(Tags, SpilledSortEqualsTheSortInMemory) {
  qz::MemoryFileSystem fs;
  std::vector<std::string> args{"--output=-"};
  const char* stems[] = {"zeta", "alpha", "Beta", "_gamma", "alp"};
  for (int f = 0; f < 30; ++f) {
    std::string text;
    for (int k = 0; k < 5; ++k) {
      text.append("int ").append(stems[(f + k) % 5]).append(std::to_string(f));
      text.append("_").append(std::to_string(k)).append(";\n");
    }
    // The same line in every file: equal names, other files.
    text += "static int shared;\n";
    std::string name = std::string("f").append(std::to_string(f)).append(".c");
    fs.add(name, text);
    args.push_back(name);
  }
  auto run = [&](std::size_t budget) {
    Result r;
    std::vector<std::string> argv{"qz-tags"};
    argv.insert(argv.end(), args.begin(), args.end());
    qz::StringSink out(&r.out);
    qz::StringSink err(&r.err);
    r.status = qz::qz_tags(argv, fs, out, err, budget);
    return r;
  };
  Result held = run(std::size_t{1} << 40);
  Result spilled = run(1);
  EXPECT_EQ(held.status, 0) << held.err;
  EXPECT_EQ(spilled.status, 0) << spilled.err;
  EXPECT_EQ(spilled.err, "");
  EXPECT_TRUE(spilled.out == held.out);
  // Line 2 of f7.c is "int _gamma7_1;" (stem (7 + 1) % 5).
  EXPECT_NE(held.out.find("\n_gamma7_1\tf7.c\t/^int _gamma7_1;$/;\"\tv\tline:2\n"), std::string::npos);
  std::string body = body_of(held.out);
  EXPECT_EQ(std::count(body.begin(), body.end(), '\n'), 30 * 6);
  EXPECT_EQ(body.rfind("Beta", 0), 0u);  // 'B' sorts before '_' and the lower case
}

class TagsOnDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qz-tags-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root = tmpl;
  }
  void TearDown() override { fsys::remove_all(root); }
  void write(const std::string& rel, const std::string& text) {
    std::ofstream(root / rel, std::ios::binary) << text;
  }
  std::string read(const std::string& rel) {
    std::ifstream in(root / rel, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // No file is left under a temporary name.
  void expect_no_leftovers() {
    for (const auto& e : fsys::directory_iterator(root)) {
      EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos) << e.path();
    }
  }
  fsys::path root;
};

TEST_F(TagsOnDisk, ReplacesTheOldFileWhole) {
  write("a.c", "int alpha;\n");
  write("tags", "!_TAG_FILE_FORMAT\t2\t//\nold\tx.c\t/^old$/;\"\tv\n");
  qz::RealFileSystem fs;
  Result r = tags({"--output=" + (root / "tags").string(), (root / "a.c").string()}, fs);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(read("tags").find("alpha\t"), std::string::npos);
  EXPECT_EQ(read("tags").find("old\t"), std::string::npos);
  expect_no_leftovers();
}

// Only a tags file is replaced: what else the name leads to is refused,
// followed or written into, and nothing is left beside it.
TEST_F(TagsOnDisk, ReplacesOnlyATagsFile) {
  write("a.c", "int alpha;\n");
  struct Case {
    std::string old_text;  // the file at the output name before the run
    int status;
    std::string err;  // what the message says after the name
  };
  const std::vector<Case> cases = {
      {"int main(void) { return 0; }\n", 2, ": it is not a tags file (give --force to replace it)\n"},
      {"\f\nother.c,12\nint b\x7f" "b\x01" "1,0\n", 0, ""},  // Emacs' TAGS
      {"name\tfile.c\t/^name$/\n", 0, ""},                    // ctags without its header
      {"", 0, ""},
      {"\tfile.c\tpattern\n", 2, ": it is not a tags file"},     // no name before the tab
  };
  qz::RealFileSystem fs;
  for (const Case& c : cases) {
    write("out", c.old_text);
    Result r = tags({"--output=" + (root / "out").string(), (root / "a.c").string()}, fs);
    EXPECT_EQ(r.status, c.status) << c.old_text << r.err;
    if (c.status == 2) {
      EXPECT_EQ(r.err.rfind("qz-tags: cannot write " + (root / "out").string() + c.err, 0), 0u) << r.err;
      EXPECT_EQ(read("out"), c.old_text);
    } else {
      EXPECT_NE(read("out").find("alpha\t"), std::string::npos) << c.old_text;
    }
  }
  // --force replaces what is not a tags file.
  write("out", "int main;\n");
  Result forced = tags({"--force", "--output=" + (root / "out").string(), (root / "a.c").string()}, fs);
  EXPECT_EQ(forced.status, 0) << forced.err;
  EXPECT_NE(read("out").find("alpha\t"), std::string::npos);
  // A link leads to the file replaced; the link stays.
  write("real-tags", "");
  fsys::create_symlink("real-tags", root / "link");
  Result r = tags({"--output=" + (root / "link").string(), (root / "a.c").string()}, fs);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fsys::is_symlink(root / "link"));
  EXPECT_NE(read("real-tags").find("alpha\t"), std::string::npos);
  // A folder: status 2, it stays as it was.
  fsys::create_directory(root / "dir");
  r = tags({"--output=" + (root / "dir").string(), (root / "a.c").string()}, fs);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "qz-tags: cannot write " + (root / "dir").string() + ": it is a folder\n");
  EXPECT_TRUE(fsys::is_directory(root / "dir"));
  expect_no_leftovers();
}

// The Vim at hand (Debian's vim-tiny or vim), or empty.
std::string find_vim() {
  for (const char* v : {"/usr/bin/vim.tiny", "/usr/bin/vim", "/usr/bin/vi"}) {
    if (access(v, X_OK) == 0) return v;
  }
  return {};
}

TEST_F(TagsOnDisk, VimJumpsToEachDefinition) {
  std::string vim = find_vim();
  if (vim.empty()) GTEST_SKIP() << "no vim installed (apt-get install vim-tiny)";
  write("lib.c",
        "#include \"api.h\"\n"
        "#include \"lib.h\"\n"
        "char *paths[] = { \"/usr/lib\", \"a.b*c$\\\\\" };\n"
        "int old_style(a, b)\n"
        "  int a;\n"
        "  char *b;\n"
        "{\n"
        "  return a;\n"
        "}\n"
        "char *cut_at_dollar = \"" + std::string(72, 'a') + "$ and more than a pattern keeps\";\n"
        "char *cut_plain = \"" + std::string(100, 'b') + "\";\n"
        "static int\n"
        "split_over(int x,\n"
        "           int y)\n"
        "{\n"
        "  return x + y;\n"
        "}\n"
        "static DEVICE_ATTR_RO(foo);\n");
  write("lib.h",
        "#define MAX_ITEMS 16\n"
        "typedef struct item {\n"
        "  int weight;\n"
        "} item_t;\n"
        "enum colour { RED, GREEN };\n"
        "int old_style();\n"
        "#define DEVICE_ATTR_RO(_name) struct device_attribute dev_attr_##_name = { 0 }\n");
  // A header whose name sorts before the definitions' file declares them.
  write("api.h", "extern int split_over(int x, int y);\nint old_style();\n");
  qz::RealFileSystem fs;
  std::string dir = root.string();
  Result r = tags({"--output=" + dir + "/tags", dir + "/api.h", dir + "/lib.c", dir + "/lib.h"}, fs);
  ASSERT_EQ(r.status, 0) << r.err;
  struct Jump {
    std::string name;
    std::string line;  // the line :tag must land on
  };
  const Jump jumps[] = {
      {"paths", "char *paths[] = { \"/usr/lib\", \"a.b*c$\\\\\" };"},
      {"split_over", "split_over(int x,"},
      {"old_style", "int old_style(a, b)"},
      // Lines longer than a pattern holds: their heads, the first ending
      // in a '$' that is text, not the end of the line.
      {"cut_at_dollar", "char *cut_at_dollar = \"" + std::string(72, 'a') + "$ and more than a pattern keeps\";"},
      {"cut_plain", "char *cut_plain = \"" + std::string(100, 'b') + "\";"},
      {"MAX_ITEMS", "#define MAX_ITEMS 16"},
      {"item", "typedef struct item {"},
      {"item_t", "} item_t;"},
      {"weight", "  int weight;"},
      {"GREEN", "enum colour { RED, GREEN };"},
      // A name no token spells: made by a macro of the header, at the call.
      {"dev_attr_foo", "static DEVICE_ATTR_RO(foo);"},
  };
  for (const Jump& j : jumps) {
    std::string out = dir + "/landed.txt";
    fsys::remove(out);
    // 'nomagic' is how Vim reads tag patterns; the line it lands on is written out.
    std::string cmd = vim + " -u NONE -i NONE -N -es -c 'set tags=" + dir + "/tags' -c 'tag " + j.name +
                      "' -c '.w! " + out + "' -c 'qa!' </dev/null >/dev/null 2>&1";
    [[maybe_unused]] int status = std::system(cmd.c_str());
    EXPECT_EQ(read("landed.txt"), j.line + "\n") << j.name;
  }
  // A function both defined and declared has the definition's tag only;
  // its prototypes are written when asked for.
  std::string file = read("tags");
  EXPECT_NE(file.find("old_style\t" + dir + "/lib.c\t/^int old_style(a, b)$/;\"\tf\tline:4"), std::string::npos);
  EXPECT_EQ(file.find("\tp\tline:"), std::string::npos) << file;
  // The 96 bytes a pattern keeps, the last one the escaped '$'.
  EXPECT_NE(file.find("\t/^char *cut_at_dollar = \"" + std::string(72, 'a') + "\\$/;\"\tv\tline:10"),
            std::string::npos);
  EXPECT_NE(file.find("\t/^char *cut_plain = \"" + std::string(77, 'b') + "/;\"\tv\tline:11"), std::string::npos);
  r = tags({"-k", "fp", "--output=" + dir + "/tags", dir + "/api.h", dir + "/lib.c", dir + "/lib.h"}, fs);
  ASSERT_EQ(r.status, 0) << r.err;
  file = read("tags");
  EXPECT_NE(file.find("old_style\t" + dir + "/lib.h\t/^int old_style();$/;\"\tp\tline:6"), std::string::npos);
  EXPECT_NE(file.find("split_over\t" + dir + "/api.h\t/^extern int split_over(int x, int y);$/;\"\tp\tline:1"),
            std::string::npos);
}

}  // namespace
