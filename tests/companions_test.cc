// The companion programs as a user meets them, through the real binaries:
// a real FIFO and a real pipe read once, a closed pipe on standard output,
// paths too long to be read (unreadable for root too) and files that
// another user may not read.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/run_binary.h"

namespace fs = std::filesystem;
using qz_test::read_file;

namespace {

// rm copes with paths longer than the system takes in one call.
void remove_tree(const fs::path& p) {
  int status = std::system(("rm -rf '" + p.string() + "'").c_str());
  static_cast<void>(status);  // what is left is left in the temporary folder
}

class WorkDir {
 public:
  explicit WorkDir(const std::string& tag)
      : path_(fs::temp_directory_path() / ("qz-companions-" + tag + "-" + std::to_string(getpid()))) {
    remove_tree(path_);
    fs::create_directories(path_);
    fs::permissions(path_, fs::perms::all & ~(fs::perms::group_write | fs::perms::others_write));
  }
  ~WorkDir() { remove_tree(path_); }
  WorkDir(const WorkDir&) = delete;
  WorkDir& operator=(const WorkDir&) = delete;
  const fs::path& path() const { return path_; }
  void write(const std::string& rel, const std::string& text) const {
    std::ofstream(path_ / rel, std::ios::binary) << text;
  }

 private:
  fs::path path_;
};

// Runs a shell script in dir with $W and $N the two companions; its status.
int run_shell(const fs::path& dir, const std::string& script) {
  std::string command = "cd '" + dir.string() + "' && W='" QZ_WHERE_BINARY "' && N='" QZ_NAMES_BINARY
                        "' && export W N && " + script;
  int ws = std::system(command.c_str());
  return WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
}

// A FIFO gives its data once: the text comes from the run's own read, and
// nothing waits for a second writer.
TEST(Companions, WhereReadsAFifoAndAPipeOnce) {
  WorkDir dir("fifo");
  ASSERT_EQ(run_shell(dir.path(), "mkfifo ff.c"), 0);
  ASSERT_EQ(run_shell(dir.path(),
                      "(printf 'int alpha;\\n\\talpha = 1;\\n' > ff.c &); "
                      "timeout 30 \"$W\" alpha ff.c >out 2>err; echo $? >status"),
            0);
  EXPECT_EQ(read_file(dir.path() / "status"), "0\n");
  EXPECT_EQ(read_file(dir.path() / "out"), "ff.c:1:int alpha;\nff.c:2:\talpha = 1;\n");
  EXPECT_EQ(read_file(dir.path() / "err"), "");

  ASSERT_EQ(run_shell(dir.path(), "printf 'x;\\nint alpha;\\n' | timeout 30 \"$W\" alpha /dev/stdin >out 2>err; "
                                  "echo $? >status"),
            0);
  EXPECT_EQ(read_file(dir.path() / "status"), "0\n");
  EXPECT_EQ(read_file(dir.path() / "out"), "/dev/stdin:2:int alpha;\n");
  EXPECT_EQ(read_file(dir.path() / "err"), "");
}

// Standard output closed early: both end as SIGPIPE ends a pipe writer,
// with nothing said.
TEST(Companions, ClosedPipeEndsQuietly) {
  WorkDir dir("pipe");
  std::string many;
  for (int i = 0; i < 20000; ++i) many += "int alpha_" + std::to_string(i) + "; int alpha;\n";
  dir.write("big.c", many);
  fs::create_directory(dir.path() / "d");
  for (int i = 0; i < 4000; ++i) dir.write("d/file_with_a_long_name_" + std::to_string(i) + ".c", "int a;\n");
  for (const char* script : {"{ \"$N\" d 2>err; echo $? >status; } | head -n 1 >/dev/null",
                             "{ \"$W\" alpha big.c 2>err; echo $? >status; } | head -n 1 >/dev/null"}) {
    ASSERT_EQ(run_shell(dir.path(), script), 0) << script;
    EXPECT_EQ(read_file(dir.path() / "status"), "141\n") << script;
    EXPECT_EQ(read_file(dir.path() / "err"), "") << script;
  }
}

// A path too long for the system cannot be read, by root either: qz-where
// tells why and ends with status 2, whatever it found; qz-names tells of a
// folder entry it cannot read and lists the rest.
TEST(Companions, PathsTooLongAreErrors) {
  WorkDir dir("long");
  dir.write("a.c", "int alpha;\n");
  const std::string name(5000, 'x');
  ASSERT_EQ(run_shell(dir.path(), "\"$W\" alpha a.c " + name + " >out 2>err; echo $? >status"), 0);
  EXPECT_EQ(read_file(dir.path() / "status"), "2\n");
  EXPECT_EQ(read_file(dir.path() / "out"), "a.c:1:int alpha;\n");
  EXPECT_EQ(read_file(dir.path() / "err"), "\nERROR: Unable to open input file: " + name +
                                               "\nqz-where: cannot read " + name + ": File name too long\n");

  // Folders nested until a folder's path is a little under the limit of
  // 4096 bytes, and the path of the file in it over it.
  fs::create_directory(dir.path() / "tree");
  dir.write("tree/ok.c", "int ok;\n");
  std::size_t length = (dir.path() / "tree").string().size();
  int back = open(".", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(back, 0);
  ASSERT_EQ(chdir((dir.path() / "tree").c_str()), 0);
  const std::string step(250, 'd');
  while (length + 1 + step.size() < 4090) {
    ASSERT_EQ(mkdir(step.c_str(), 0755), 0);
    ASSERT_EQ(chdir(step.c_str()), 0);
    length += 1 + step.size();
  }
  const std::string leaf(4100 - length, 'f');
  { std::ofstream(leaf + ".c") << "int deep;\n"; }
  ASSERT_EQ(fchdir(back), 0);
  close(back);
  const std::string tree = (dir.path() / "tree").string();
  ASSERT_EQ(run_shell(dir.path(), "\"$N\" '" + tree + "' >out 2>err; echo $? >status"), 0);
  EXPECT_EQ(read_file(dir.path() / "status"), "2\n");
  EXPECT_EQ(read_file(dir.path() / "out"), tree + "/ok.c\n");
  std::string err = read_file(dir.path() / "err");
  const std::string head = "qz-names: cannot read " + tree + "/" + step + "/";
  EXPECT_EQ(err.substr(0, head.size()), head) << err.substr(0, 100);
  const std::string tail = leaf + ".c: File name too long\n";
  ASSERT_GE(err.size(), tail.size());
  EXPECT_EQ(err.substr(err.size() - tail.size()), tail);
}

// A file of mode 000 and a folder of mode 0744 (listed, not searched), as
// a user who does not own them meets them: run as nobody when the tests
// run as root.
TEST(Companions, NamesTellsOfWhatAnotherUserCannotRead) {
  std::string as_other;
  if (getuid() == 0) {
    if (std::system("setpriv --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no setpriv";
    as_other = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
  }
  WorkDir dir("user");
  fs::create_directories(dir.path() / "d/locked");
  dir.write("d/ok.c", "int ok;\n");
  dir.write("d/secret.c", "int secret;\n");
  dir.write("d/locked/inner.c", "int inner;\n");
  fs::permissions(dir.path() / "d/secret.c", fs::perms::none);
  fs::permissions(dir.path() / "d/locked", fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  if (!as_other.empty() && run_shell(dir.path(), as_other + "test -x \"$N\"") != 0) {
    GTEST_SKIP() << "the build folder cannot be reached by another user";
  }
  ASSERT_EQ(run_shell(dir.path(), as_other + "\"$N\" d >out 2>err; echo $? >status"), 0);
  EXPECT_EQ(read_file(dir.path() / "status"), "2\n");
  std::string err = read_file(dir.path() / "err");
  if (getuid() == 0) {
    EXPECT_EQ(read_file(dir.path() / "out"), "d/ok.c\n");
    EXPECT_EQ(err, "qz-names: cannot read d/locked/inner.c: Permission denied\n"
                   "qz-names: cannot read d/secret.c: Permission denied\n");
  } else {
    // The owner searches its own folder of mode 0744.
    EXPECT_EQ(read_file(dir.path() / "out"), "d/locked/inner.c\nd/ok.c\n");
    EXPECT_EQ(err, "qz-names: cannot read d/secret.c: Permission denied\n");
  }
}

// Runs binary with the shell words args in dir, its output and messages to
// the files out and err there; its status.
int run_in(const fs::path& dir, const std::string& binary, const std::string& args) {
  return run_shell(dir, "'" + binary + "' " + args + " >out 2>err; exit $?");
}

// One companion: its binary, and a command that names a file (or folder)
// beginning with '-' after "--".
struct CompanionCase {
  std::string name;
  std::string binary;
  std::string after_double_dash;
};

const std::vector<CompanionCase>& every_companion() {
  static const std::vector<CompanionCase> cases = {
      {"qz-where", QZ_WHERE_BINARY, "-e alpha -- -x.c"},
      {"qz-names", QZ_NAMES_BINARY, "-- -d"},
      {"qz-index", QZ_INDEX_BINARY, "-x idx -- -x.c"},
      {"qz-tags", QZ_TAGS_BINARY, "--output=- -- -x.c"},
      {"qz-html", QZ_HTML_BINARY, "-d site -- -x.c"},
      {"qz-pdf", QZ_PDF_BINARY, "-o out.pdf -- -x.c"},
  };
  return cases;
}

// Every companion reads its command line by one reader: "--" ends the
// switches, so a file named -x.c is a file; --help and --version answer
// on standard output; an unknown switch is a usage error naming the program.
TEST(Companions, EveryOneTakesDoubleDashHelpVersionAndRefusesUnknownSwitches) {
  WorkDir dir("args");
  dir.write("-x.c", "int alpha;\n");
  fs::create_directories(dir.path() / "-d");
  dir.write("-d/a.c", "int a;\n");
  for (const CompanionCase& c : every_companion()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run_in(dir.path(), c.binary, c.after_double_dash), 0) << read_file(dir.path() / "err");
    EXPECT_EQ(read_file(dir.path() / "err"), "");

    EXPECT_EQ(run_in(dir.path(), c.binary, "--help"), 0);
    EXPECT_TRUE(read_file(dir.path() / "out").starts_with("Usage: " + c.name + " "));
    EXPECT_NE(read_file(dir.path() / "out").find("\n  --              every argument after it is a"), std::string::npos);

    EXPECT_EQ(run_in(dir.path(), c.binary, "--version"), 0);
    EXPECT_TRUE(read_file(dir.path() / "out").starts_with(c.name + " (qz) "));

    EXPECT_EQ(run_in(dir.path(), c.binary, "--bogus -- -x.c"), 2);
    EXPECT_EQ(read_file(dir.path() / "out"), "");
    EXPECT_EQ(read_file(dir.path() / "err"),
              c.name + ": unknown option '--bogus'\nTry '" + c.name + " --help' for more information.\n");
  }
  // What each made of the file is its own: the name as given.
  EXPECT_EQ(run_in(dir.path(), QZ_WHERE_BINARY, "-e alpha -- -x.c"), 0);
  EXPECT_EQ(read_file(dir.path() / "out"), "-x.c:1:int alpha;\n");
  EXPECT_EQ(run_in(dir.path(), QZ_WHERE_BINARY, "-x idx alpha"), 0);
  EXPECT_EQ(read_file(dir.path() / "out"), "-x.c:1:int alpha;\n");
  EXPECT_EQ(run_in(dir.path(), QZ_NAMES_BINARY, "-- -d"), 0);
  EXPECT_EQ(read_file(dir.path() / "out"), "-d/a.c\n");
  EXPECT_EQ(run_in(dir.path(), QZ_TAGS_BINARY, "--output=- -- -x.c"), 0);
  EXPECT_NE(read_file(dir.path() / "out").find("\nalpha\t./-x.c\t"), std::string::npos);
  EXPECT_TRUE(fs::is_regular_file(dir.path() / "site/index.html"));
  EXPECT_TRUE(read_file(dir.path() / "out.pdf").starts_with("%PDF-"));
}

// Out of memory in a companion is told as such with status 2, never as the
// name of an exception: qz-where over an index whose names do not fit in
// 30 MiB of data.
TEST(Companions, OutOfMemoryIsToldWithStatusTwo) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's shadow memory does not fit under a data limit";
#endif
  if (std::system("prlimit --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no prlimit";
  WorkDir dir("memory");
  {
    std::ofstream big(dir.path() / "big.c");
    for (int i = 0; i < 300000; ++i) big << "int lock_" << i << ";\n";
  }
  ASSERT_EQ(run_in(dir.path(), QZ_INDEX_BINARY, "big.c"), 0) << read_file(dir.path() / "err");
  EXPECT_EQ(run_shell(dir.path(), "prlimit --data=" + std::to_string(30 << 20) + " '" QZ_WHERE_BINARY
                                  "' -g '*lock*' >out 2>err"),
            2);
  EXPECT_EQ(read_file(dir.path() / "err"), "qz-where: out of memory\n");
}

// --reading chooses how the run reads comments: under C's reading "//"
// hides the rest of its line, under qz's it starts nothing. The companions
// read as C does unless told, qz-pdf as qz does (its pages are qz's); an
// index keeps the reading it was made with, through -u.
TEST(Companions, ReadingChoosesHowCommentsAreRead) {
  WorkDir dir("reading");
  dir.write("a.c", "// int hidden;\nint shown;\n");
  struct Case {
    std::string binary;
    std::string args;
    int status;
    std::string out;
    std::string err_start;
  };
  const std::string found = "a.c:1:// int hidden;\n";
  const Case cases[] = {
      {QZ_WHERE_BINARY, "hidden a.c", 1, "", ""},
      {QZ_WHERE_BINARY, "--reading=c hidden a.c", 1, "", ""},
      {QZ_WHERE_BINARY, "--reading qz hidden a.c", 0, found, ""},
      {QZ_WHERE_BINARY, "--reading=C hidden a.c", 2, "", "qz-where: unknown reading 'C' (qz or c)\n"},
      {QZ_WHERE_BINARY, "--reading=qz hidden", 2, "", "qz-where: qz's switches need files to run over"},
      {QZ_INDEX_BINARY, "-x ic a.c", 0, "", ""},
      {QZ_WHERE_BINARY, "-x ic hidden", 1, "", ""},
      {QZ_INDEX_BINARY, "-x iq --reading=qz a.c", 0, "", ""},
      {QZ_WHERE_BINARY, "-x iq hidden", 0, found, ""},
      {QZ_INDEX_BINARY, "-x iq -u", 0, "", ""},
      {QZ_WHERE_BINARY, "-x iq hidden", 0, found, ""},
      {QZ_INDEX_BINARY, "-x iq -u --reading=c", 2, "", "qz-index: -u takes no files nor switches"},
      {QZ_PDF_BINARY, "--reading=c -o c.pdf a.c", 0, "", ""},
      {QZ_PDF_BINARY, "--reading= -o c.pdf a.c", 2, "", "qz-pdf: unknown reading '' (qz or c)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.binary + " " + c.args);
    EXPECT_EQ(run_in(dir.path(), c.binary, c.args), c.status);
    EXPECT_EQ(read_file(dir.path() / "out"), c.out);
    EXPECT_TRUE(read_file(dir.path() / "err").starts_with(c.err_start)) << read_file(dir.path() / "err");
  }
}

}  // namespace
