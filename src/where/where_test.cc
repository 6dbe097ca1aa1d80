// The lookup companion and the run's line map: answers worked out by hand,
// and answers held against the report and listing of the same run.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "run/line_map.h"
#include "run/run.h"
#include "support/memory_io.h"
#include "support/model/run.h"
#include "companion/tool_io.h"
#include "where/index_where.h"
#include "where/where.h"

namespace {

struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

// A fresh folder of the test's own, made the current folder while it
// lives: no index a build left in or above the build folder is found.
struct ScratchFolder {
  std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::path root;
  ScratchFolder() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    root = std::filesystem::temp_directory_path() /
           ("qz-where-" + std::string(info->name()) + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    std::filesystem::current_path(root);
  }
  ~ScratchFolder() {
    std::filesystem::current_path(before);
    std::filesystem::remove_all(root);
  }
};

Result where(const std::vector<std::string>& args, qz::MemoryFileSystem& fs) {
  Result r;
  std::vector<std::string> argv{"qz-where"};
  argv.insert(argv.end(), args.begin(), args.end());
  qz::StringSink out(&r.out);
  qz::StringSink err(&r.err);
  r.status = qz::qz_where(argv, fs, out, err);
  return r;
}

TEST(LineMap, SegmentsMapNumbersOneForOne) {
  qz::LineMap map;
  map.open_segment(1, "main.c", 1);
  map.open_segment(3, "defs.h", 1);
  map.open_segment(5, "empty.h", 1);  // gave no line: the next one replaces it
  map.open_segment(5, "main.c", 3);
  map.close(8);
  ASSERT_EQ(map.segments().size(), 3u);
  struct Case {
    qz::LineNumber n;
    const char* file;
    qz::LineNumber line;
  };
  for (const Case& c : {Case{1, "main.c", 1}, Case{2, "main.c", 2}, Case{3, "defs.h", 1},
                        Case{4, "defs.h", 2}, Case{5, "main.c", 3}, Case{7, "main.c", 5}}) {
    qz::LineOrigin o;
    ASSERT_TRUE(map.locate(c.n, o)) << c.n;
    EXPECT_EQ(*o.file_name, c.file) << c.n;
    EXPECT_EQ(map.names()[o.file], c.file) << c.n;
    EXPECT_EQ(o.file_line, c.line) << c.n;
  }
  qz::LineOrigin o;
  EXPECT_FALSE(map.locate(0, o));
  EXPECT_FALSE(map.locate(8, o));  // never written
  EXPECT_EQ(map.names().size(), 3u);
}

// A run records one segment at each file start and each return from an
// include; a file that cannot be opened leaves the numbering alone.
TEST(LineMap, RecordedByTheRun) {
  qz::MemoryFileSystem fs;
  fs.add("a.c", "#include \"b.h\"\nx\n#include \"none.h\"\ny\n");
  fs.add("b.h", "p\nq\n");
  fs.add("c.c", "z");  // no final line end
  std::string console, err, output;
  qz::StringSink console_sink(&console), err_sink(&err), output_sink(&output);
  qz::Run run(fs, console_sink);
  qz::LineMap map;
  run.line_map = &map;
  run.output_sink = &output_sink;
  ASSERT_EQ(qz::run_qz(run, {"qz", "-il", "-ox.lst", "a.c", "c.c"}, err_sink), 0);
  // The console has only the messages; -o is not acted on; everything else
  // goes to the output sink, the count of symbols last.
  EXPECT_EQ(console, "\nERROR: Unable to open input file: none.h\n");
  EXPECT_EQ(err, "");
  EXPECT_TRUE(fs.written.empty());
  EXPECT_NE(output.find("   5    3: #include \"none.h\"\n"), std::string::npos) << output;
  EXPECT_EQ(output.substr(output.size() - 22), "\nUnique    Symbols: 5\n");
  std::vector<std::string> got;
  for (const qz::LineSegment& s : map.segments()) {
    got.push_back(std::to_string(s.listing_line) + " " + map.names()[s.file] + ":" +
                  std::to_string(s.file_line));
  }
  EXPECT_EQ(got, (std::vector<std::string>{"1 a.c:1", "2 b.h:1", "4 a.c:2", "6 a.c:4", "7 c.c:1"}));
  EXPECT_EQ(map.end(), 8);
  EXPECT_EQ(run.symbols.find("x"), (std::vector<qz::LineNumber>{4}));
  EXPECT_EQ(run.symbols.find("z"), (std::vector<qz::LineNumber>{7}));
  EXPECT_TRUE(run.symbols.find("nothing").empty());
}

// Worked by hand: a header included twice, a forced break, reserved words.
TEST(Where, AnswersWorkedByHand) {
  qz::MemoryFileSystem fs;
  fs.add("main.c",
         "#include \"defs.h\"\r\n"
         "int total;\n"
         "/* count in a comment */\n"
         "int f(void) { return count + total; }\n"
         "#include \"defs.h\"\n"
         "char *s = \"count\";\n");
  fs.add("defs.h", "int count;\n#define MAX 10\n");
  // -w31: segments of 20 characters; bb stands behind the break of line 1.
  fs.add("w.c", "aaaaaaaaaaaaaaaaaaa bb\ncc\n");
  fs.add("last.c", "aaaaaaaaaaaaaaaaaaa bb\n");
  fs.add("names", "main.c\n");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      // The header listed twice gives its line once, at its first place;
      // -a keeps every occurrence.
      {{"-il", "count", "main.c"}, 0, "defs.h:1:int count;\nmain.c:4:int f(void) { return count + total; }\n", ""},
      {{"-il", "-a", "count", "main.c"}, 0,
       "defs.h:1:int count;\nmain.c:4:int f(void) { return count + total; }\ndefs.h:1:int count;\n", ""},
      {{"-il", "-e", "total", "-eMAX", "main.c"}, 0,
       "main.c:2:int total;\nmain.c:4:int f(void) { return count + total; }\ndefs.h:2:#define MAX 10\n", ""},
      // Without -il the header is not read: count stands only in main.c.
      {{"count", "main.c"}, 0, "main.c:4:int f(void) { return count + total; }\n", ""},
      // The Names file, the CR of line 1 dropped from the text.
      {{"-il", "-fnames", "-n", "1", "-n10"}, 0, "main.c:1:#include \"defs.h\"\nmain.c:6:char *s = \"count\";\n", ""},
      {{"-il", "-r", "-e", "int", "-n", "3", "main.c"}, 0,
       "defs.h:1:int count;\nmain.c:2:int total;\nmain.c:4:int f(void) { return count + total; }\n"
       "defs.h:2:#define MAX 10\n", ""},
      {{"-il", "int", "main.c"}, 1, "", "qz-where: 'int' is a reserved word, recorded only with -r\n"},
      {{"-il", "nowhere", "main.c"}, 1, "", ""},
      {{"-il", "-n", "11", "main.c"}, 1, "", "qz-where: no listing line 11 (the listing has 10 numbered lines)\n"},
      // bb is recorded under the next line's number, but it stands on line 1.
      {{"-w31", "-e", "bb", "-e", "cc", "w.c"}, 0, "w.c:1:aaaaaaaaaaaaaaaaaaa bb\nw.c:2:cc\n", ""},
      {{"-w31", "-e", "aaaaaaaaaaaaaaaaaaa", "w.c"}, 0, "w.c:1:aaaaaaaaaaaaaaaaaaa bb\n", ""},
      // On the run's last line that number is past the listing.
      {{"-w31", "bb", "last.c"}, 0, "last.c:1:aaaaaaaaaaaaaaaaaaa bb\n", ""},
      // -w33: bb ends the segment exactly, which breaks before the line end.
      {{"-w33", "bb", "w.c"}, 0, "w.c:1:aaaaaaaaaaaaaaaaaaa bb\n", ""},
      {{"-w34", "bb", "w.c"}, 0, "w.c:1:aaaaaaaaaaaaaaaaaaa bb\n", ""},
      // -o, -q and -s change nothing and write nothing.
      {{"-oout.lst", "-q", "-s", "cc", "w.c"}, 0, "w.c:2:cc\n", ""},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    Result r = where(c.args, fs);
    EXPECT_EQ(r.status, c.status) << shown;
    EXPECT_EQ(r.out, c.out) << shown;
    EXPECT_EQ(r.err, c.err) << shown;
  }
  EXPECT_EQ(fs.written.count("out.lst"), 0u);
}

// A name a macro call pastes together (DEVICE_ATTR_RO(foo) makes
// dev_attr_foo) is no token: asked for by kind, it stands at the argument
// of the call, with the kind the macro's body gives it, among its other
// places in listing order. A plain answer keeps to the report's references.
TEST(Where, NamesMadeByMacroCalls) {
  qz::MemoryFileSystem fs;
  fs.add("attrs.h",
         "#define DEVICE_ATTR_RO(_name) struct device_attribute dev_attr_##_name = { 0 }\n"
         "#define DEFINE_SHOW(__name) static int __name ## _open(void) { return 0; }\n");
  fs.add("drv.c",
         "#include \"attrs.h\"\n"
         "extern struct device_attribute dev_attr_foo;\n"
         "static DEVICE_ATTR_RO(foo);\n"
         "DEFINE_SHOW(stats);\n"
         "void *p = &dev_attr_foo;\n"
         "int f(void) { return stats_open(); }\n");
  const std::string decl = "drv.c:2:", call = "drv.c:3:", show = "drv.c:4:", use = "drv.c:5:", f = "drv.c:6:";
  const std::string decl_text = "extern struct device_attribute dev_attr_foo;\n";
  const std::string call_text = "static DEVICE_ATTR_RO(foo);\n";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
  };
  const Case cases[] = {
      {{"-il", "-K", "dev_attr_foo", "drv.c"}, 0,
       decl + "externvar:" + decl_text + call + "variable:" + call_text + use + "use:void *p = &dev_attr_foo;\n"},
      {{"-il", "-kd", "dev_attr_foo", "drv.c"}, 0, call + call_text},
      {{"-il", "-d", "dev_attr_foo", "drv.c"}, 0, call + call_text + decl + decl_text + use + "void *p = &dev_attr_foo;\n"},
      {{"-il", "-K", "-g", "stats_*", "drv.c"}, 0,
       show + "function:DEFINE_SHOW(stats);\n" + f + "call:int f(void) { return stats_open(); }\n"},
      {{"-il", "-kf", "stats_open", "drv.c"}, 0, show + "DEFINE_SHOW(stats);\n"},
      // The header not read: its macro is not known, so nothing is made.
      {{"-K", "-kd", "dev_attr_foo", "drv.c"}, 1, ""},
      {{"-il", "dev_attr_foo", "drv.c"}, 0, decl + decl_text + use + "void *p = &dev_attr_foo;\n"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    Result r = where(c.args, fs);
    EXPECT_EQ(r.status, c.status) << shown << r.err;
    EXPECT_EQ(r.out, c.out) << shown;
    EXPECT_EQ(r.err, "") << shown;
  }
}

// The files of the ranking cases: a name defined as a member, a variable
// and a parameter, and a function with a header's stand-in.
void add_ranked_files(qz::MemoryFileSystem& fs) {
  fs.add("a.h",
         "struct s { int count; };\n"
         "static inline void work(void) {}\n");
  fs.add("a.c",
         "int count;\n"
         "void work(void)\n"
         "{\n"
         "\tint n = count;\n"
         "\tstruct s *p = 0;\n"
         "\tn += p->count;\n"
         "}\n"
         "static int helper(int count)\n"
         "{\n"
         "\treturn count + 1;\n"
         "}\n");
}

TEST(Where, DefinitionsRankedForTheAskingPlace) {
  qz::MemoryFileSystem fs;
  add_ranked_files(fs);
  const std::string member = "a.h:1:struct s { int count; };\n", variable = "a.c:1:int count;\n",
                    parameter = "a.c:8:static int helper(int count)\n";
  const std::string stub = "a.h:2:static inline void work(void) {}\n", real = "a.c:2:void work(void)\n";
  struct Case {
    std::vector<std::string> at;
    std::string name;
    std::string out;
  };
  const Case cases[] = {
      // No site: a .c file's variable, then the member, then the parameter.
      {{}, "count", variable + member + parameter},
      // In helper: its parameter first.
      {{"--at", "a.c:10"}, "count", parameter + variable + member},
      {{"--at=./a.c:10:9"}, "count", parameter + variable + member},
      // After '->' only a member is meant; the variable and the parameter
      // of another function come after it.
      {{"--at", "a.c:6:10"}, "count", member + variable + parameter},
      // A plain use in work: the variable; helper's parameter is not seen.
      {{"--at", "a.c:4:10"}, "count", variable + member + parameter},
      // The .c file's function before the header's stand-in, unless the
      // header asks, where its static is nearest.
      {{}, "work", real + stub},
      {{"--at", "a.h"}, "work", stub + real},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.at;
    for (const char* a : {"-d", "-kd"}) args.push_back(a);
    args.insert(args.end(), {c.name, "a.h", "a.c"});
    Result r = where(args, fs);
    EXPECT_EQ(r.status, 0) << (c.at.empty() ? "" : c.at.back());
    EXPECT_EQ(r.out, c.out) << c.name << " " << (c.at.empty() ? "" : c.at.back());
    EXPECT_EQ(r.err, "");
  }
  // A site that is none of the files: told, and the ranking made without it.
  Result r = where({"-d", "-kd", "--at", "b.c:3", "count", "a.h", "a.c"}, fs);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, variable + member + parameter);
  EXPECT_EQ(r.err, "qz-where: --at b.c: not among the files read; the definitions are ranked without it\n");
}

TEST(Where, AskingPlacesRead) {
  struct Case {
    std::string value;
    std::string file;
    uint32_t line, column;
    std::string error;
  };
  const Case cases[] = {
      {"a.c", "a.c", 0, 0, ""},
      {"a.c:12", "a.c", 12, 0, ""},
      {"a.c:12:5", "a.c", 12, 5, ""},
      {"dir:x/a.c:3", "dir:x/a.c", 3, 0, ""},
      {"a.c:", "a.c:", 0, 0, ""},
      {"a.c:x1", "a.c:x1", 0, 0, ""},
      {":3", "", 0, 0, "empty file name in --at"},
      {"", "", 0, 0, "empty file name in --at"},
  };
  for (const Case& c : cases) {
    qz::AskingPlace place;
    EXPECT_EQ(qz::read_asking_place(c.value, place), c.error) << c.value;
    if (!c.error.empty()) continue;
    EXPECT_EQ(place.file, c.file) << c.value;
    EXPECT_EQ(place.line, c.line) << c.value;
    EXPECT_EQ(place.column, c.column) << c.value;
  }
}

TEST(Where, IdentifiersAreCutAsTheScannerCutsThem) {
  qz::MemoryFileSystem fs;
  std::string longer(70, 'k');
  fs.add("k.c", longer + "\n");
  // The 65 characters kept match, whatever follows them in the question.
  Result r = where({"-w254", longer.substr(0, 65) + "zz", "k.c"}, fs);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "k.c:1:" + longer + "\n");
  EXPECT_EQ(where({"-w254", longer.substr(0, 64), "k.c"}, fs).status, 1);
}

// A regular file that no longer has the lines the run read (it changed):
// the answers keep their files and lines, the text is left empty, and that
// is an error.
TEST(Where, ASourceThatCannotBeReadAgain) {
  class Once final : public qz::FileSystem {
   public:
    qz::MemoryFileSystem files;
    int opened = 0;
    std::unique_ptr<qz::ByteSource> open_read(const std::string& name) override {
      return files.open_read(opened++ == 0 ? name : "empty");
    }
    std::unique_ptr<qz::ByteSink> open_write(const std::string& name) override {
      return files.open_write(name);
    }
  } fs;
  fs.files.add("pipe", "int a;\nint b;\n");
  fs.files.add("empty", "");
  std::string out, err;
  qz::StringSink out_sink(&out), err_sink(&err);
  EXPECT_EQ(qz::qz_where({"qz-where", "b", "pipe"}, fs, out_sink, err_sink), 2);
  EXPECT_EQ(out, "pipe:2:\n");
  EXPECT_EQ(err, "qz-where: cannot read the lines of pipe again: their text is left empty\n");
}

// A source that is not a regular file (a pipe, a FIFO, a device) is opened
// once: the text of its lines comes from what the run read.
TEST(Where, APipeIsReadOnce) {
  class Pipes final : public qz::FileSystem {
   public:
    qz::MemoryFileSystem files;
    int opened = 0;
    std::unique_ptr<qz::ByteSource> open_read(const std::string& name) override {
      if (name == "pipe" && opened++ != 0) return nullptr;  // a second open would wait
      return std::make_unique<NotAFile>(files.open_read(name));
    }
    std::unique_ptr<qz::ByteSink> open_write(const std::string& name) override { return files.open_write(name); }

   private:
    class NotAFile final : public qz::ByteSource {
     public:
      explicit NotAFile(std::unique_ptr<qz::ByteSource> inner) : inner_(std::move(inner)) {}
      long read_block(char* buf, std::size_t n) override { return inner_->read_block(buf, n); }
      std::optional<qz::FileIdentity> identity() const override { return qz::FileIdentity{1, 1, false}; }

     private:
      std::unique_ptr<qz::ByteSource> inner_;
    };
  } fs;
  fs.files.add("pipe", "int a;\r\nint b; a;\n");
  std::string out, err;
  qz::StringSink out_sink(&out), err_sink(&err);
  EXPECT_EQ(qz::qz_where({"qz-where", "a", "pipe"}, fs, out_sink, err_sink), 0);
  EXPECT_EQ(out, "pipe:1:int a;\npipe:2:int b; a;\n");
  EXPECT_EQ(err, "");
  EXPECT_EQ(fs.opened, 1);
}

// A file named that cannot be read is told of, and makes the status 2 even
// with answers printed; qz's own message stays.
TEST(Where, AFileNotReadIsAnError) {
  qz::MemoryFileSystem fs;
  fs.add("a.c", "int alpha;\n");
  const std::string qz_said = "\nERROR: Unable to open input file: nosuch.c\n";
  const std::string told = "qz-where: cannot read nosuch.c: cannot be opened\n";
  Result both = where({"alpha", "nosuch.c", "a.c"}, fs);
  EXPECT_EQ(both.status, 2);
  EXPECT_EQ(both.out, "a.c:1:int alpha;\n");
  EXPECT_EQ(both.err, qz_said + told);
  Result alone = where({"alpha", "nosuch.c"}, fs);
  EXPECT_EQ(alone.status, 2);
  EXPECT_EQ(alone.out, "");
  EXPECT_EQ(alone.err, qz_said + told);
  // A missing included file is qz's affair, as in a run of qz.
  fs.add("i.c", "#include \"gone.h\"\nint alpha;\n");
  Result include = where({"-il", "alpha", "i.c"}, fs);
  EXPECT_EQ(include.status, 0);
  EXPECT_EQ(include.err, "\nERROR: Unable to open input file: gone.h\n");
}

// The text as the listing shows it: ending at a NUL, and no control
// character but a tab written; a file whose name begins with '-' after --.
TEST(Where, TextAsListedAndNamesAfterDoubleDash) {
  qz::MemoryFileSystem fs;
  static const char kControls[] = "int alpha;\f\x1b\x7f\t\x01 x\0 hidden\n";
  fs.add("ctl.c", std::string(kControls, sizeof kControls - 1));
  fs.add("-x.c", "int beta;\n");
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const Case cases[] = {
      {{"alpha", "ctl.c"}, "ctl.c:1:int alpha;^L^[^?\t^A x\n"},
      {{"--", "beta", "-x.c"}, "-x.c:1:int beta;\n"},
      {{"-e", "beta", "--", "-x.c", "ctl.c"}, "-x.c:1:int beta;\n"},
  };
  for (const Case& c : cases) {
    Result r = where(c.args, fs);
    EXPECT_EQ(r.status, 0) << c.args[0];
    EXPECT_EQ(r.out, c.out) << c.args[0];
    EXPECT_EQ(r.err, "") << c.args[0];
  }
  EXPECT_EQ(qz::listed_text(std::string("a\0b", 3)), "a");
  EXPECT_EQ(qz::listed_text("\x1f\x7f\x80\xff"), "^_^?\x80\xff");
}

// A file name with a newline or a control byte: a plain answer, a column
// answer and a kind answer show it as ls -b does, so each stays one line;
// JSON escapes it in its own way; a message shows it as ls -b does.
TEST(Where, AwkwardFileNamesStayOnOneLine) {
  qz::MemoryFileSystem fs;
  fs.add("x\ny.c", "int count;\n");
  fs.add("c\x01.c", "int count;\n");
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const Case cases[] = {
      {{}, "x\\ny.c:1:int count;\nc\\001.c:1:int count;\n"},
      {{"-c"}, "x\\ny.c:1:5:int count;\nc\\001.c:1:5:int count;\n"},
      {{"-K"}, "x\\ny.c:1:variable:int count;\nc\\001.c:1:variable:int count;\n"},
      {{"--json"},
       "{\"identifier\":\"count\",\"file\":\"x\\u000ay.c\",\"line\":1,\"column\":5,\"listing\":1,\"text\":\"int count;\"}\n"
       "{\"identifier\":\"count\",\"file\":\"c\\u0001.c\",\"line\":1,\"column\":5,\"listing\":2,\"text\":\"int count;\"}\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"count", "--", "x\ny.c", "c\x01.c"});
    Result r = where(args, fs);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out) << (c.args.empty() ? "plain" : c.args[0]);
  }
  Result r = where({"count", "--", "x\ny.c", "gone\n.c"}, fs);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("qz-where: cannot read gone\\n.c: "), std::string::npos) << r.err;
}

TEST(Where, CommandLineErrors) {
  ScratchFolder scratch;
  qz::MemoryFileSystem fs;
  fs.add("a.c", "x\n");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err_start;
  };
  const Case cases[] = {
      {{"-z", "a.c"}, 2, "qz-where: unknown option '-z'\nTry 'qz-where --help'"},
      // -x names an index, which answers without files.
      {{"-x", "idx", "x", "a.c"}, 2, "qz-where: -x answers from an index: name no file\nTry"},
      {{"x", "-x"}, 2, "qz-where: option requires an argument -- 'x'"},
      {{"-il", "x"}, 2, "qz-where: qz's switches need files to run over (an index keeps its own)"},
      {{"-g", "", "a.c"}, 2, "qz-where: empty pattern"},
      // The index keeps the kinds of its places, not a report of the tokens.
      {{"-K", "-kd", "-d", "x"}, 2, "qz-where: no index here or above"},
      {{"--unused"}, 2, "qz-where: --unused and --undefined need files to run over (an index keeps no report)\nTry"},
      {{"--undefined", "-x", "idx"}, 2, "qz-where: --unused and --undefined need files to run over"},
      // -K has a JSON form, and none with the column.
      {{"-K", "--json", "x"}, 2, "qz-where: no index here or above"},
      {{"-K", "-c", "x", "a.c"}, 2, "qz-where: -K prints FILE:LINE:KIND:TEXT, which -c does not combine with"},
      {{"--frobnicate", "x", "a.c"}, 2, "qz-where: unknown option '--frobnicate'"},
      {{"-", "x", "a.c"}, 2, "qz-where: unknown option '-'"},
      {{"-l", "x", "a.c"}, 2, "qz-where: '-l' refused"},
      {{"-t1", "x", "a.c"}, 2, "qz-where: invalid switch '-t1': Error in switch t."},
      {{"-iz", "x", "a.c"}, 2, "qz-where: invalid switch '-iz': Error in switch i."},
      {{"x", "a.c", "-e"}, 2, "qz-where: option requires an argument -- 'e'"},
      {{"-n", "0", "a.c"}, 2, "qz-where: invalid listing line number '0'"},
      {{"-n", "4x", "a.c"}, 2, "qz-where: invalid listing line number '4x'"},
      // No file: an index is looked for from here up (there is none).
      {{"x"}, 2, "qz-where: no index here or above (make one with qz-index), and no file to run qz over\n"},
      {{}, 2, "qz-where: no identifier to look up"},
      // A run that qz ends with an error answers nothing.
      {{"-fmissing", "x", "a.c"}, 2, "ERROR: Unable to open Names file - missing\n"
                                     "qz-where: the run of qz failed, so nothing was looked up\n"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    Result r = where(c.args, fs);
    EXPECT_EQ(r.status, c.status) << shown;
    EXPECT_EQ(r.out, "") << shown;
    EXPECT_EQ(r.err.substr(0, c.err_start.size()), c.err_start) << shown;
  }
  Result help = where({"--help", "-x"}, fs);
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.substr(0, 17), "Usage: qz-where [");
  Result version = where({"--version"}, fs);
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.substr(0, 14), "qz-where (qz) ");
}

// --- Held against the report and the listing of the same run of qz ---

struct ListingLine {
  qz::LineNumber file_line;
  std::string text;  // the numbered segment
};

struct Printed {
  std::map<qz::LineNumber, ListingLine> listing;                 // by listing number
  std::map<std::string, std::vector<qz::LineNumber>> report;   // name to numbers
};

// Reads the list file that qz -o wrote: numbered lines ("%4d %4d: ")
// until the first report entry ("%-33.32s: "), then the entries.
Printed read_list_file(const std::string& text) {
  Printed p;
  std::istringstream in(text);
  std::string line, name;
  bool in_report = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] == '\f') continue;
    if (!in_report && line.size() >= 35 && line[0] != ' ' && line[33] == ':') in_report = true;
    if (!in_report) {
      std::size_t colon = line.find(": ");
      if (line.size() < 11 || line.compare(0, 11, std::string(11, ' ')) == 0) continue;
      if (colon == std::string::npos) continue;
      std::istringstream nums(line.substr(0, colon));
      qz::LineNumber n = 0, f = 0;
      if (nums >> n >> f) p.listing[n] = {f, line.substr(colon + 2)};
      continue;
    }
    if (line.size() < 35) continue;
    if (line[0] != ' ') {
      name = line.substr(0, 33);
      name.erase(name.find_last_not_of(' ') + 1);
    }
    std::istringstream nums(line.substr(35));
    qz::LineNumber n;
    while (nums >> n) p.report[name].push_back(n);
  }
  return p;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// Where each listing number came from, by a model of its own: every file's
// lines in order, an included file's lines right after its #include line.
using Origins = std::vector<std::pair<std::string, qz::LineNumber>>;

// Runs qz with -olist and the switches over the files, and holds qz-where's
// answers to what that run printed: for every listing number the file line
// the listing shows, a text that the numbered segment begins (for lines
// without tabs), that line of that file, and the model's file and line when
// there is a model; for every identifier, the lines where the plain model
// of the run places it, and as many references in the report.
void check_against_report(const std::map<std::string, std::string>& data, const std::vector<std::string>& switches,
                          const std::vector<std::string>& files, const Origins* model) {
  qz::MemoryFileSystem fs;
  for (const auto& [name, text] : data) fs.add(name, text);
  std::vector<std::string> qz_args{"qz", "-olist"};
  qz_args.insert(qz_args.end(), switches.begin(), switches.end());
  qz_args.insert(qz_args.end(), files.begin(), files.end());
  std::string console, err;
  qz::StringSink console_sink(&console), err_sink(&err);
  ASSERT_EQ(qz::run_qz(qz_args, fs, console_sink, err_sink), 0) << console;
  Printed printed = read_list_file(fs.written["list"]);
  std::string shown;
  for (const std::string& a : qz_args) shown += a + " ";
  if (model != nullptr) {
    ASSERT_EQ(printed.listing.size(), model->size()) << shown;
  }

  std::vector<std::string> args = switches;
  for (const auto& [n, l] : printed.listing) {
    args.push_back("-n");
    args.push_back(std::to_string(n));
  }
  args.insert(args.end(), files.begin(), files.end());
  Result numbers = where(args, fs);
  ASSERT_EQ(numbers.status, printed.listing.empty() ? 1 : 0) << shown;
  std::vector<std::string> answers = lines_of(numbers.out);
  ASSERT_EQ(answers.size(), printed.listing.size()) << shown;
  std::map<qz::LineNumber, std::string> answer_of;
  std::size_t k = 0;
  for (const auto& [n, l] : printed.listing) {
    const std::string& a = answers[k++];
    answer_of[n] = a;
    std::size_t c1 = a.find(':'), c2 = a.find(':', c1 + 1);
    ASSERT_NE(c2, std::string::npos) << a;
    std::string file = a.substr(0, c1);
    EXPECT_EQ(a.substr(c1 + 1, c2 - c1 - 1), std::to_string(l.file_line)) << shown << a;
    std::string text = a.substr(c2 + 1);
    if (text.find('\t') == std::string::npos) {
      EXPECT_EQ(text.substr(0, l.text.size()), l.text) << shown << a;
    }
    if (model != nullptr) {
      EXPECT_EQ(file, (*model)[static_cast<std::size_t>(n - 1)].first) << shown << n;
      EXPECT_EQ(l.file_line, (*model)[static_cast<std::size_t>(n - 1)].second) << shown << n;
    }
    auto src = fs.open_read(file);
    ASSERT_NE(src, nullptr) << a;
    char buf[4096];
    std::string bytes;
    for (long got; (got = src->read_block(buf, sizeof buf)) > 0;) bytes.append(buf, static_cast<std::size_t>(got));
    std::vector<std::string> file_lines = lines_of(bytes);
    ASSERT_LE(static_cast<std::size_t>(l.file_line), file_lines.size()) << a;
    std::string line = file_lines[static_cast<std::size_t>(l.file_line - 1)];
    if (!line.empty() && line.back() == '\r') line.pop_back();
    EXPECT_EQ(line, text) << shown << a;
  }

  // Each identifier's answers by the plain model's places: the file line
  // of its first character, each once at its first place, or all with -a;
  // the text is that line of the file, CRs dropped.
  std::map<std::string, qz_model::ModelFile> model_files;
  for (const auto& [name, text] : data) model_files[name] = {text, -1};
  std::vector<std::string> model_args{"qz"};
  model_args.insert(model_args.end(), switches.begin(), switches.end());
  model_args.insert(model_args.end(), files.begin(), files.end());
  qz_model::ModelResult modelled = qz_model::ModelRun(model_files).run(model_args);
  std::map<std::string, std::vector<const qz_model::ModelOccurrence*>> by_name;
  for (const qz_model::ModelOccurrence& o : modelled.occurrences) by_name[o.name].push_back(&o);
  ASSERT_FALSE(by_name.empty()) << shown;
  for (const auto& [name, occurrences] : by_name) {
    std::string first_places, every_place;
    std::set<std::pair<std::string, int>> seen;
    for (const qz_model::ModelOccurrence* o : occurrences) {
      std::string line = lines_of(qz_model::text_mode(data.at(o->file)))[static_cast<std::size_t>(o->place.file_line - 1)];
      std::string answer = o->file + ":" + std::to_string(o->place.file_line) + ":" + line + "\n";
      every_place += answer;
      if (seen.insert({o->file, o->place.file_line}).second) first_places += answer;
    }
    for (bool all : {false, true}) {
      std::vector<std::string> id_args = switches;
      if (all) id_args.push_back("-a");
      id_args.insert(id_args.end(), {"-e", name});
      id_args.insert(id_args.end(), files.begin(), files.end());
      Result r = where(id_args, fs);
      ASSERT_EQ(r.status, 0) << shown << name;
      EXPECT_EQ(r.out, all ? every_place : first_places) << shown << name << (all ? " -a" : "");
    }
    // The report has every occurrence's number.
    if (name.size() < 32) {
      ASSERT_EQ(printed.report[name].size(), occurrences.size()) << shown << name;
    }
  }
}

TEST(Where, AnswersAreTheReportsReferences) {
  std::map<std::string, std::string> fs;
  fs.emplace("top.c",
         "#include \"util.h\"\n"
         "#include <sys.h>\n"
         "static int counter = 0; /* counter in a comment */\n"
         "int very_long_function_name_for_breaking(int first_argument, int second_argument) { return first_argument; }\n"
         "\n"
         "#include \"util.h\"\n"
         "char *text = \"counter\"; int after_string;\n"
         "#include \"missing.h\"\n"
         "void last(void) { counter++; helper(counter); }");
  fs.emplace("util.h", "int helper(int value);\n#define UTIL_MAX 100 /* helper */\n");
  fs.emplace("sys/sys.h", "typedef int sys_t; sys_t helper_sys;\n#include \"util.h\"\n");
  fs.emplace("second.c", "int second(void) { return helper(1) + counter; }\n");
  for (const std::vector<std::string>& switches : std::vector<std::vector<std::string>>{
           {"-i", "-psys/"}, {"-il", "-r"}, {"-is", "-psys/", "-w40"},
           {"-i", "-psys/", "-w31", "-r", "-t8"}, {}}) {
    check_against_report(fs, switches, {"top.c", "second.c"}, nullptr);
  }
}

// Random sources: identifiers of every length up to past the cut, tabs,
// comments and strings, CR LF line ends, lines long enough to break at every
// width, local includes a few levels deep, a last line without its line end.
TEST(Where, RandomSourcesAnswerAsTheReport) {
  std::mt19937 rng(1414);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  for (int round = 0; round < 12; ++round) {
    std::map<std::string, std::string> fs;
    std::map<std::string, std::vector<std::string>> lines_of_file;
    const int kFiles = 4;
    for (int f = kFiles - 1; f >= 0; --f) {
      std::string name = std::string("f").append(std::to_string(f)).append(f == 0 ? ".c" : ".h");
      std::vector<std::string> lines;
      int count = 1 + pick(12);
      for (int i = 0; i < count; ++i) {
        std::string line;
        if (f + 1 < kFiles && pick(5) == 0) {
          // Only files of higher numbers: no cycle.
          line = std::string("#include \"f").append(std::to_string(f + 1 + pick(kFiles - f - 1))).append(".h\"");
        } else {
          for (int w = pick(8); w > 0; --w) {
            switch (pick(6)) {
              case 0: line += std::string(static_cast<std::size_t>(1 + pick(70)), static_cast<char>('a' + pick(3))); break;
              case 1: line += "\t"; break;
              case 2: line += "/* not_me */"; break;
              case 3: line += "\"nor_me\""; break;
              case 4: line += "int"; break;
              default: line.append("id").append(std::to_string(pick(9))); break;
            }
            line += pick(3) == 0 ? "" : " ";
          }
        }
        lines.push_back(line);
      }
      std::string text;
      for (std::size_t i = 0; i < lines.size(); ++i) {
        text += lines[i];
        bool last = i + 1 == lines.size();
        if (!(last && pick(3) == 0)) text += pick(4) == 0 ? "\r\n" : "\n";
      }
      fs.emplace(name, text);
      lines_of_file[name] = lines;
    }
    Origins model;
    std::function<void(const std::string&)> expand = [&](const std::string& name) {
      const std::vector<std::string>& lines = lines_of_file[name];
      for (std::size_t i = 0; i < lines.size(); ++i) {
        model.emplace_back(name, static_cast<qz::LineNumber>(i + 1));
        if (lines[i].starts_with("#include \"")) expand(lines[i].substr(10, lines[i].size() - 11));
      }
    };
    expand("f0.c");
    expand("f2.h");
    std::vector<std::string> switches{"-il", std::string("-w").append(std::to_string(31 + pick(224))),
                                      std::string("-t").append(std::to_string(2 + pick(9)))};
    if (pick(2) == 0) switches.push_back("-r");
    check_against_report(fs, switches, {"f0.c", "f2.h"}, &model);
  }
}

}  // namespace
