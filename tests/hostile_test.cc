// Hostile inputs too big to commit: each test writes its input into a fresh
// folder, runs the real qz binary there, and compares the output with what
// the plain model of a run (support/model/run.h) gives for the same file. The small
// hostile cases are golden cases (tests/golden/hostile_*).
//
// Also replays every saved fuzz input (fuzz/regressions/, and the seed
// corpus fuzz/corpus/) both in memory, exactly as the fuzz target runs it,
// and through the real binary: each must end with status 0 or 1 and nothing
// on standard error, where a sanitizer would report.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../fuzz/fuzz_run.h"
#include "support/model/run.h"
#include "support/run_binary.h"

namespace fs = std::filesystem;
using qz_test::Outcome;
using qz_test::read_file;

namespace {

void write_file(const fs::path& p, const std::string& data) {
  std::ofstream out(p, std::ios::binary);
  out << data;
}

// A fresh folder for one test, removed afterwards.
class WorkDir {
 public:
  explicit WorkDir(const std::string& tag)
      : path_(fs::temp_directory_path() /
              ("qz-hostile-" + tag + "-" + std::to_string(getpid()))) {
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~WorkDir() { fs::remove_all(path_); }
  WorkDir(const WorkDir&) = delete;
  WorkDir& operator=(const WorkDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Runs qz in dir, as run_binary does.
Outcome run_qz(const fs::path& dir, const std::vector<std::string>& args,
               const fs::path& stdout_path = {}, rlim_t address_space = 0) {
  return qz_test::run_binary(dir, args, stdout_path, address_space);
}

// The standard output that the model gives for qz args (without the
// program name) over the one file name holding text.
std::string model_output(const std::string& name, const std::string& text,
                         const std::vector<std::string>& args) {
  std::vector<std::string> argv{"qz"};
  argv.insert(argv.end(), args.begin(), args.end());
  qz_model::ModelResult want = qz_model::ModelRun({{name, qz_model::ModelFile{text}}}).run(argv);
  EXPECT_EQ(want.status, 0);
  return want.console;
}

std::string visible_diff(const std::string& expected, const std::string& actual) {
  if (expected == actual) return "";
  std::size_t i = 0;
  while (i < expected.size() && i < actual.size() && expected[i] == actual[i]) ++i;
  std::size_t from = i > 60 ? i - 60 : 0;
  std::ostringstream m;
  m << "differs at byte " << i << " (expected " << expected.size() << " bytes, got "
    << actual.size() << ")\n--- expected: " << testing::PrintToString(expected.substr(from, 160))
    << "\n--- actual:   " << testing::PrintToString(actual.substr(from, 160));
  return m.str();
}

// Runs qz on one file of the given text, at the default widths, and expects
// what the model gives: its whole listing, then a report of the one
// identifier given (a name of at most 32 characters shown, one line
// number), then the count.
void expect_single_file_run(const WorkDir& dir, const std::string& name, const std::string& text,
                            const std::pair<std::string, int>& only_identifier) {
  write_file(dir.path() / name, text);
  const std::string want = model_output(name, text, {name});
  char entry[80];
  std::snprintf(entry, sizeof entry, "\n%-33.32s: %4d \n\n\nUnique    Symbols: 1\n",
                only_identifier.first.c_str(), only_identifier.second);
  EXPECT_TRUE(want.size() > std::strlen(entry) &&
              want.compare(want.size() - std::strlen(entry), std::string::npos, entry) == 0)
      << "the model reports otherwise";

  Outcome r = run_qz(dir.path(), {name});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(visible_diff(want, r.out), "");
}

// The qz binary itself as a source file: an ELF executable with NUL bytes,
// tabs, CRs, Ctrl-Z and bytes 128-255, listed and cross-referenced as the
// model gives it, with and without -l.
TEST(Hostile, ExecutableAsSource) {
  WorkDir dir("elf");
  std::string bytes = read_file(QZ_BINARY);
  ASSERT_GT(bytes.size(), 1000u);
  ASSERT_EQ(bytes.substr(0, 4), "\x7f" "ELF");
  write_file(dir.path() / "qz.bin", bytes);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"qz.bin"}, std::vector<std::string>{"-l", "qz.bin"}}) {
    Outcome r = run_qz(dir.path(), args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(visible_diff(model_output("qz.bin", bytes, args), r.out), "") << args[0];
  }
}

// One line of 10 MiB: one identifier, cut to 65 characters, recorded under
// listing line 2, since the line has been broken before the identifier ends.
TEST(Hostile, TenMegabyteLine) {
  WorkDir dir("line");
  std::string line;
  line.reserve(10u << 20);
  for (std::size_t i = 0; i < (10u << 20); ++i) line.push_back(static_cast<char>('a' + i % 26));
  line.push_back('\n');
  expect_single_file_run(dir, "big.c", line, {line.substr(0, 65), 2});
}

// 100,000 nested comment openers: every one needs its own closer. A line
// that closes all but one leaves y in the comment; only z is code.
TEST(Hostile, HundredThousandNestedCommentOpeners) {
  WorkDir dir("nest");
  std::string text;
  for (int i = 0; i < 100000; ++i) text += "/*";
  text += "\nx */ y\n";
  for (int i = 0; i < 99999; ++i) text += "*/";
  text += " z\n";
  // z stands behind the first break of line 3, so it is recorded under 4.
  expect_single_file_run(dir, "nest.c", text, {"z", 4});
}

// 600,000 lines of one identifier: line numbers and page numbers beyond 16
// bits and five digits, and an entry of 600,000 references, 8 to a line,
// whose last line holds only the indent since 600,000 is a multiple of 8.
TEST(Hostile, SixHundredThousandLines) {
  WorkDir dir("lines");
  constexpr int kLines = 600000;
  std::string text;
  for (int i = 0; i < kLines; ++i) text += "x\n";
  write_file(dir.path() / "x.c", text);

  const std::string want = model_output("x.c", text, {"x.c"});
  ASSERT_NE(want.find(" Page 10000\n"), std::string::npos) << "the run reaches page 10000";
  const std::string last_entry = "599993 599994 599995 599996 599997 599998 599999 600000 \n" +
                                 std::string(35, ' ') + "\n\n\nUnique    Symbols: 1\n";
  ASSERT_EQ(want.compare(want.size() - last_entry.size(), std::string::npos, last_entry), 0)
      << "the entry ends in a line of the indent alone";

  Outcome r = run_qz(dir.path(), {"x.c"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(visible_diff(want, r.out), "");
}

// A list file on /dev/full with a listing far larger than any output buffer:
// the failed write is found during the run, reported once, and ends it.
TEST(Hostile, ListFileOnDevFullMidRun) {
  WorkDir dir("full");
  std::string text;
  for (int i = 0; i < 40000; ++i) text += "int value_" + std::to_string(i) + ";\n";
  write_file(dir.path() / "many.c", text);

  Outcome r = run_qz(dir.path(), {"-o/dev/full", "many.c"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "");
  const std::string banner = "QZ: C XREF Utility  v2.0\n\n";
  const std::string message = "\nERROR: Write error on list output file - /dev/full\n";
  EXPECT_EQ(r.out.rfind(banner, 0), 0u) << r.out;
  ASSERT_GE(r.out.size(), message.size());
  EXPECT_EQ(r.out.substr(r.out.size() - message.size()), message);
  EXPECT_EQ(r.out.find(message), r.out.size() - message.size()) << "reported more than once";
  EXPECT_EQ(r.out.find("Unique"), std::string::npos) << "the run went on after the failure";
}

// Standard output on /dev/full: the failed write ends the run with status 1
// and one line on standard error, both for a small run, whose failure is
// found when the output is flushed at the end, and for a large one.
TEST(Hostile, StandardOutputOnDevFull) {
  WorkDir dir("stdout");
  write_file(dir.path() / "small.c", "int x;\n");
  std::string text;
  for (int i = 0; i < 40000; ++i) text += "int value_" + std::to_string(i) + ";\n";
  write_file(dir.path() / "large.c", text);
  for (const char* name : {"small.c", "large.c"}) {
    Outcome r = run_qz(dir.path(), {name}, "/dev/full");
    EXPECT_EQ(r.status, 1) << name;
    EXPECT_EQ(r.err, "qz: write error on standard output\n") << name;
  }
}

// Runs a shell script in dir, with $QZ naming the qz binary, for the
// redirections and pipes that a user's shell makes; the script itself sends
// qz's output where the test wants it. Returns the script's exit status.
int run_shell(const fs::path& dir, const std::string& script) {
  std::string command = "cd '" + dir.string() + "' && QZ='" QZ_BINARY "' && export QZ && " + script;
  int ws = std::system(command.c_str());
  return WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
}

std::string many_lines(int count = 40000) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "int value_" + std::to_string(i) + ";\n";
  return text;
}

// The list file is never made out of an input, whatever name reaches it:
// the run ends before anything is created or emptied, and the input keeps
// its bytes.
TEST(Hostile, ListFileThatIsAnInputIsRefused) {
  WorkDir dir("list-input");
  const std::string source = "int in;\n";
  write_file(dir.path() / "in.c", source);
  write_file(dir.path() / "names.txt", "in.c\n");
  fs::create_directory(dir.path() / "sub");
  fs::create_symlink("in.c", dir.path() / "link.c");
  fs::create_hard_link(dir.path() / "in.c", dir.path() / "hard.c");
  struct Case {
    std::string list;                // the -o name
    std::vector<std::string> other;  // the rest of the command line
  };
  const std::vector<Case> cases = {
      {"in.c", {"in.c"}},          {"./in.c", {"in.c"}},
      {"sub/../in.c", {"in.c"}},   {"sub\\..\\in.c", {"in.c"}},
      {"in.c", {"sub\\..\\in.c"}}, {"link.c", {"in.c"}},
      {"in.c", {"link.c"}},        {"hard.c", {"in.c"}},
      {"in.c", {"a.c", "hard.c"}}, {"names.txt", {"-fnames.txt"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"-o" + c.list};
    args.insert(args.end(), c.other.begin(), c.other.end());
    Outcome r = run_qz(dir.path(), args);
    EXPECT_EQ(r.status, 1) << c.list;
    EXPECT_EQ(r.out, "ERROR: Unable to create list file - " + c.list + "\n");
    EXPECT_EQ(r.err, "qz: the list file " + c.list + " is also an input\n");
    EXPECT_EQ(read_file(dir.path() / "in.c"), source) << c.list;
    EXPECT_EQ(read_file(dir.path() / "names.txt"), "in.c\n") << c.list;
  }
}

// Standard output's own regular file is never read as a source, top-level
// or included: it would grow as fast as it is read.
TEST(Hostile, StandardOutputFileIsNotRead) {
  WorkDir dir("stdout-input");
  const std::string source = "int in;\n";
  write_file(dir.path() / "in.c", source);
  EXPECT_EQ(run_shell(dir.path(), "\"$QZ\" in.c >> in.c"), 2);
  std::string report = "\fQZ: C XREF Utility " + std::string(24, ' ') + std::string(25, ' ') +
                       " Page    1\n\n\n";
  EXPECT_EQ(read_file(dir.path() / "in.c"),
            source + "\nERROR: Unable to open input file: in.c\n" + report +
                "\nUnique    Symbols: 0\n");

  write_file(dir.path() / "a.c", "#include \"out.txt\"\n");
  EXPECT_EQ(run_shell(dir.path(), "\"$QZ\" -l -il a.c > out.txt"), 0);
  EXPECT_NE(read_file(dir.path() / "out.txt").find("\nERROR: Unable to open input file: out.txt\n"),
            std::string::npos);

  // Nor is it read as the Names file, whose names would be its own messages.
  write_file(dir.path() / "names.txt", "a.c\n");
  EXPECT_EQ(run_shell(dir.path(), "\"$QZ\" -l -fnames.txt >> names.txt"), 1);
  EXPECT_EQ(read_file(dir.path() / "names.txt"), "a.c\nERROR: Unable to open Names file - names.txt\n");
}

// A closed pipe on standard output ends the run at once and silently, as
// SIGPIPE ends a pipe writer; the list file keeps what it was given.
TEST(Hostile, ClosedPipeEndsQuietly) {
  WorkDir dir("pipe");
  // Enough lines that even the progress marks alone overflow a pipe's buffer.
  write_file(dir.path() / "many.c", many_lines(300000));
  ASSERT_EQ(run_qz(dir.path(), {"-q", "-ofull.lst", "many.c"}).status, 0);
  const std::string full = read_file(dir.path() / "full.lst");
  const char* scripts[] = {
      "{ \"$QZ\" many.c 2>err.txt; echo $? >status.txt; } | head -c 100 >/dev/null",
      "{ \"$QZ\" -q -ox.lst many.c 2>err.txt; echo $? >status.txt; } | head -c 10 >/dev/null"};
  for (const char* script : scripts) {
    fs::remove(dir.path() / "x.lst");
    ASSERT_EQ(run_shell(dir.path(), script), 0) << script;
    EXPECT_EQ(read_file(dir.path() / "status.txt"), "141\n") << script;
    EXPECT_EQ(read_file(dir.path() / "err.txt"), "") << script;
  }
  std::string kept = read_file(dir.path() / "x.lst");
  EXPECT_FALSE(kept.empty());
  EXPECT_EQ(full.compare(0, kept.size(), kept), 0) << "the list file is a beginning of the listing";
}

// The banner and the messages are on the console as soon as they are
// written: a run killed by SIGXFSZ when its list file passes the file size
// limit still has them.
TEST(Hostile, ConsoleTextSurvivesAKill) {
  WorkDir dir("kill");
  write_file(dir.path() / "many.c", many_lines());
  int status = run_shell(dir.path(), "ulimit -f 64; \"$QZ\" -ox.lst missing.c many.c > out.txt");
  EXPECT_EQ(status, 128 + SIGXFSZ);
  EXPECT_EQ(read_file(dir.path() / "out.txt"),
            "QZ: C XREF Utility  v2.0\n\n\nERROR: Unable to open input file: missing.c\n");
}

// With standard output closed, the list file does not take its descriptor:
// the writes meant for standard output fail, and the list file never gets
// the banner or the progress marks.
TEST(Hostile, ClosedStandardOutputIsNotTheListFile) {
  WorkDir dir("closed");
  write_file(dir.path() / "a.c", "int a;\n");
  ASSERT_EQ(run_qz(dir.path(), {"-q", "-ofull.lst", "a.c"}).status, 0);
  const std::string full = read_file(dir.path() / "full.lst");
  EXPECT_EQ(run_shell(dir.path(), "\"$QZ\" -q -ox.lst a.c >&- 2>err.txt"), 1);
  EXPECT_EQ(read_file(dir.path() / "err.txt"), "qz: write error on standard output\n");
  std::string list = read_file(dir.path() / "x.lst");
  EXPECT_EQ(full.compare(0, list.size(), list), 0) << list;
}

// A list file that is standard output's file shares its stream: banner,
// page header, progress mark, listing, report, count and the last line end
// follow each other in the order written.
TEST(Hostile, ListFileThatIsStandardOutput) {
  WorkDir dir("same");
  write_file(dir.path() / "a.c", "int a;\n");
  const std::string together = "QZ: C XREF Utility  v2.0\n\n" + qz_model::page_header("a.c", 78, 1) +
                               "\n<   1>    1    1: int a;\n" + qz_model::page_header("", 78, 2) +
                               "\na                                :    1 \n\n" +
                               "\nUnique    Symbols: 1\n" + "\n";
  for (const char* script : {"\"$QZ\" -q -o/dev/stdout a.c > out.txt",
                             "\"$QZ\" -q -oout.txt a.c > out.txt",
                             "\"$QZ\" -q -o/dev/stdout a.c | cat > out.txt"}) {
    EXPECT_EQ(run_shell(dir.path(), script), 0) << script;
    EXPECT_EQ(visible_diff(together, read_file(dir.path() / "out.txt")), "") << script;
  }
}

std::vector<fs::path> saved_inputs() {
  std::vector<fs::path> files;
  const fs::path fuzz = fs::path(QZ_GOLDEN_DIR) / ".." / ".." / "fuzz";
  for (const char* sub : {"regressions", "corpus"}) {
    if (!fs::is_directory(fuzz / sub)) continue;
    for (const auto& e : fs::directory_iterator(fuzz / sub)) {
      if (e.is_regular_file()) files.push_back(e.path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Every saved fuzz input, run exactly as the fuzz target runs it and held to
// the same rules.
TEST(FuzzRegressions, InMemoryRunsEndCleanly) {
  std::vector<fs::path> files = saved_inputs();
  ASSERT_FALSE(files.empty());
  for (const fs::path& p : files) {
    std::string data = read_file(p);
    qz_fuzz::Outcome o =
        qz_fuzz::run_input(reinterpret_cast<const uint8_t*>(data.data()), data.size());
    EXPECT_EQ(o.problem, "") << p;
  }
}

// The fifth byte of a fuzz input shares the run out to threads, and an
// input that cannot name an #include keeps no limit on opens, so that it
// runs on the workers chosen.
TEST(FuzzRegressions, FifthByteChoosesTheThreads) {
  struct Case {
    uint8_t byte;
    unsigned workers, recorders;
    std::size_t ahead, head, sorted_run;
    bool background;
  };
  const std::size_t kAhead = qz::Threading{}.ahead_bytes, kHead = qz::Threading{}.head_bytes;
  const Case kCases[] = {
      {0x00, 1, 0, kAhead, kHead, 0, false},
      {0x1b, 4, 2, 1, 1, 2, false},     // 3 + 2 << 2 + 1 << 4
      {0x2d, 2, 3, 4096, 1024, 0, false},  // 1 + 3 << 2 + 2 << 4
      {0x72, 3, 0, 0, 0, 0, true},      // 2 + 3 << 4 + 64
  };
  for (const Case& c : kCases) {
    const uint8_t input[] = {0, 0, 0, 0, c.byte};
    bool background = !c.background;
    qz::Threading t = qz_fuzz::fuzz_threading(input, sizeof input, background);
    EXPECT_EQ(t.workers, c.workers) << int{c.byte};
    EXPECT_EQ(t.recorders, c.recorders) << int{c.byte};
    EXPECT_EQ(t.ahead_bytes, c.ahead) << int{c.byte};
    EXPECT_EQ(t.head_bytes, c.head) << int{c.byte};
    EXPECT_EQ(t.sorted_run, c.sorted_run) << int{c.byte};
    EXPECT_EQ(background, c.background) << int{c.byte};
  }
  const std::pair<const char*, bool> kTexts[] = {
      {"int a;\n", false}, {"#include <f.c>\n", true}, {"# incl\rude \"f.c\"\n", true}, {"Include", false}};
  for (const auto& [text, want] : kTexts) EXPECT_EQ(qz_fuzz::may_include(text), want) << text;
}

// Every saved fuzz input as a real source file, with switch sets that reach
// inclusion, the report, the statistics and narrow pages. The file is not
// named f.c, so that an input including itself twice cannot nest into an
// exponential amount of work: its includes cannot be opened.
TEST(FuzzRegressions, BinaryRunsEndCleanly) {
  WorkDir dir("replay");
  const std::vector<std::vector<std::string>> switch_sets = {
      {"-i", "-s", "r.c"}, {"-l", "-r", "-w31", "-t2", "-i", "r.c"}, {"-or.lst", "-q", "-s", "r.c"}};
  for (const fs::path& p : saved_inputs()) {
    write_file(dir.path() / "r.c", read_file(p));
    for (const auto& args : switch_sets) {
      Outcome r = run_qz(dir.path(), args);
      EXPECT_TRUE(r.status == 0 || r.status == 1) << p << " status " << r.status;
      EXPECT_EQ(r.err, "") << p;
    }
  }
}

}  // namespace

// Near the limits of memory a run either completes with the same listing
// (threads it cannot start are done without) or ends with the message of
// what it could not allocate and status 1: never a crash.
TEST(Hostile, TightMemoryEndsCleanly) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer's own mappings need more than these limits";
#else
  WorkDir dir("memory");
  std::string source;
  for (int i = 0; i < 20000; ++i) source += "int id" + std::to_string(i) + " = x;\n";
  { std::ofstream(dir.path() / "a.c", std::ios::binary) << source; }
  Outcome full = run_qz(dir.path(), {"-s", "-ofull.lst", "a.c"});
  ASSERT_EQ(full.status, 0);
  const std::string want = read_file(dir.path() / "full.lst");
  const std::vector<std::string> kMessages = {
      "\nERROR: Unable to allocate identifier block\n",
      "\nERROR: Unable to allocate identifier name block\n",
      "\nERROR: Unable to allocate reference block\n",
      "ERROR: Unable to allocate line buffer\n",
      "\nERROR: Out of memory\n",
      "ERROR: Unable to create list file - t.lst\n"};
  for (rlim_t mb : {10, 12, 14, 16, 20, 24, 32, 48}) {
    Outcome r = run_qz(dir.path(), {"-s", "-ot.lst", "a.c"}, {}, mb << 20);
    EXPECT_EQ(r.err, "") << mb << " MB";
    if (r.status == 0 && r.out.find("ERROR") == std::string::npos) {
      EXPECT_EQ(read_file(dir.path() / "t.lst"), want) << mb << " MB";
    } else {
      EXPECT_EQ(r.status, r.out.find("Unable to open input file") != std::string::npos ? 2 : 1)
          << mb << " MB: " << r.out;
      bool told = false;
      for (const std::string& m : kMessages) {
        told = told || (r.out.size() >= m.size() && r.out.compare(r.out.size() - m.size(), m.size(), m) == 0);
      }
      told = told || r.out.find("Unable to open input file: a.c") != std::string::npos;
      EXPECT_TRUE(told) << mb << " MB: " << r.out;
    }
  }
#endif
}

// Out of memory on any thread (a worker laying out a file ahead, the one
// taking the next name, a recording thread, the writer) ends the run with
// the message of what could not be had and status 1, the list file holding
// a beginning of the full listing: never a crash, never a hang. Many files,
// small and large, so that several workers take units, queue chunks and
// hold output ahead when memory runs out; each limit is run several times,
// since where memory runs out differs from run to run.
TEST(Hostile, OutOfMemoryOnAnyThreadEndsTheRun) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer's own mappings need more than these limits";
#else
  WorkDir dir("data-limit");
  std::string names;
  for (int f = 0; f < 400; ++f) {
    // Every tenth file is large (many lines ahead of the one written), the
    // others a few lines (many units taken one after another).
    int lines = f % 10 == 0 ? 6000 : 20;
    std::string text;
    for (int i = 0; i < lines; ++i)
      text += "int f" + std::to_string(f) + "_" + std::to_string(i) + " = g(x, y);  /* a comment */\n";
    std::string name = "s" + std::to_string(f) + ".c";
    write_file(dir.path() / name, text);
    names += name + "\n";
  }
  write_file(dir.path() / "all.names", names);
  const std::vector<std::string> kMessages = {
      "\nERROR: Out of memory\n",
      "\nERROR: Unable to allocate identifier block\n",
      "\nERROR: Unable to allocate identifier name block\n",
      "\nERROR: Unable to allocate reference block\n",
      "ERROR: Unable to allocate line buffer\n"};
  const std::vector<std::vector<std::string>> kSwitches = {{"-l"}, {"-s"}};
  int ended_short = 0;
  for (const std::vector<std::string>& switches : kSwitches) {
    std::vector<std::string> args = switches;
    args.push_back("-fall.names");
    std::vector<std::string> full_args = args;
    full_args.push_back("-ofull.lst");
    Outcome full = run_qz(dir.path(), full_args);
    ASSERT_EQ(full.status, 0);
    const std::string want = read_file(dir.path() / "full.lst");
    args.push_back("-ot.lst");
    for (rlim_t mb : {12, 24, 40, 56, 72, 96, 128, 160}) {
      for (int repeat = 0; repeat < 4; ++repeat) {
        fs::remove(dir.path() / "t.lst");
        Outcome r = qz_test::run_binary(dir.path(), args, {}, mb << 20, 60, true);
        std::string where = switches[0] + " at " + std::to_string(mb) + " MB: ";
        EXPECT_EQ(r.err, "") << where;
        std::string got = read_file(dir.path() / "t.lst");
        if (r.status == 0) {
          EXPECT_EQ(r.out, full.out) << where;
          EXPECT_EQ(got, want) << where;
          continue;
        }
        ++ended_short;
        EXPECT_EQ(r.status, 1) << where << r.out;
        bool told = false;
        for (const std::string& m : kMessages)
          told = told || (r.out.size() >= m.size() && r.out.compare(r.out.size() - m.size(), m.size(), m) == 0);
        EXPECT_TRUE(told) << where << r.out;
        EXPECT_EQ(got, want.substr(0, got.size())) << where << "the list file is not a beginning of the listing";
      }
    }
  }
  EXPECT_GT(ended_short, 0) << "no limit was tight enough to end a run";
#endif
}
