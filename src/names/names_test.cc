// The Names-file companion: which #include lines end a run, found by qz's
// own scanner, and the lists it writes for real folders.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/file_system.h"
#include "run/run.h"
#include "support/memory_io.h"
#include "names/names.h"

namespace {

namespace fsys = std::filesystem;

TEST(Names, IncludeLinesThatEndARun) {
  struct Case {
    const char* source;
    int fileid;
    char shown;
    qz::LineNumber line;
  };
  const Case cases[] = {
      {"#include <stdio.h>\n#include \"a.h\"\nint x;\n", 0, 0, 0},
      {"int a;\n\n#include CONFIG_X\n", 2, 'C', 3},
      {"int a;\r\n#include\tFOO\r\n", 2, 'F', 2},
      {"/* #include CONFIG_X */\nint a;\n", 0, 0, 0},               // in a comment
      {"char *s = \"#include X\";\n", 0, 0, 0},                     // in a string
      {"char c = '#'; int include;\n", 0, 0, 0},
      {"# include X\n#INCLUDE X\n#includes X\n", 0, 0, 0},          // no directive
      {"#include\n\n<stdio.h>\n#include X\n", 2, 'X', 4},           // the name on a later line
      {"int a;\n#include", 1, '\xff', 2},                           // the end right after the word
      {"#include \n\t\n", 1, '\xff', 1},
      {"x\n#include <stdio.h\n", 3, '>', 2},                        // never closed
      {"#include \"a.h\n\n", 3, '"', 1},
      // After the name the line is listed, not scanned: the comment opened
      // there is none, and the next line is code.
      {"#include <a.h> /* comment\n#include X */\n", 2, 'X', 2},
      {"ok\x1a#include X\n", 0, 0, 0},                           // Ctrl-Z ends the data
  };
  for (const Case& c : cases) {
    qz::MemoryFileSystem fs;
    fs.add("f.c", c.source);
    qz::NameProblem p = qz::check_includes(fs, "f.c");
    EXPECT_EQ(p.fileid_error, c.fileid) << c.source;
    EXPECT_EQ(p.shown, c.shown) << c.source;
    EXPECT_EQ(p.line, c.line) << c.source;
    EXPECT_FALSE(p.read_failed) << c.source;
  }
  qz::MemoryFileSystem fs;
  fs.add("bad.c", "int a;\nint b;\n", 5);
  EXPECT_TRUE(qz::check_includes(fs, "bad.c").read_failed);
  // qz passes over a file it cannot open, but ends with status 2: said.
  EXPECT_EQ(qz::check_includes(fs, "absent.c").unreadable, "cannot be opened");
  EXPECT_TRUE(qz::check_includes(fs, "absent.c").any());
}

class NamesFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qz-names-test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root = tmpl;
  }
  void TearDown() override { fsys::remove_all(root); }
  void write(const std::string& rel, const std::string& text) {
    fsys::path p = root / rel;
    fsys::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }
  int names(std::vector<std::string> args, std::string& out, std::string& err) {
    args.insert(args.begin(), "qz-names");
    qz::StringSink o(&out), e(&err);
    return qz::qz_names(args, o, e);
  }
  fsys::path root;
};

TEST_F(NamesFolder, SortedLeavesOutAndFollowsNoLinks) {
  write("tree/b.c", "#include <stdio.h>\nint b;\n");
  write("tree/a.h", "int a;\n");
  write("tree/Z.c", "int z;\n");
  write("tree/.hidden.c", "int hidden;\n");
  write("tree/notes.txt", "#include X\n");
  write("tree/sub/c.c", "/* ok */\n#include \"a.h\"\n");
  write("tree/sub/computed.c", "int a;\n#include CONFIG_X\n");
  write("tree/sub-x.c", "int x;\n");
  write("tree/back\\slash.c", "int a;\n");
  write("tree/new\nline\r.c", "int a;\n");
  fsys::create_directory_symlink(root / "tree/sub", root / "tree/linked");
  fsys::create_symlink(root / "tree/b.c", root / "tree/link.c");
  std::string t = (root / "tree").string();
  std::string out, err;
  ASSERT_EQ(names({t}, out, err), 0);
  // Bytewise: '.' < 'Z' < 'a' < 'b', and "sub-x.c" before "sub/" ('-' < '/').
  EXPECT_EQ(out, t + "/.hidden.c\n" + t + "/Z.c\n" + t + "/a.h\n" + t + "/b.c\n" + t + "/sub-x.c\n" +
                     t + "/sub/c.c\n");
  // Paths in messages are escaped as ls -b shows them.
  EXPECT_EQ(err, "qz-names: " + t + "/back\\\\slash.c: left out: a line end, carriage return, Ctrl-Z or "
                 "backslash in the path cannot stand in a Names file\n"
                 "qz-names: " + t + "/new\\nline\\r.c: left out: a line end, carriage return, Ctrl-Z or "
                 "backslash in the path cannot stand in a Names file\n"
                 "qz-names: " + t + "/sub/computed.c:2: left out: #include name begins with 'C', "
                 "not '<' or '\"' (qz: Error scanning #INCLUDE fileid(2): C)\n");

  // The folder '.' gives paths below it alone; patterns replace the default.
  out.clear();
  err.clear();
  std::string here = fsys::current_path().string();
  fsys::current_path(root / "tree");
  int status = names({"-m", "*.h", "--match=*.txt", ".", "sub/"}, out, err);
  fsys::current_path(here);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out, "a.h\n");
  EXPECT_EQ(err, "qz-names: notes.txt:1: left out: #include name begins with 'X', not '<' or '\"' "
                 "(qz: Error scanning #INCLUDE fileid(2): X)\n");
}

TEST_F(NamesFolder, ItsListRunsWhereTheWholeFolderFails) {
  write("src/main.c", "int main(void) { return helper(); }\n");
  write("src/lib/helper.c", "int helper(void) { return 0; }\n");
  write("src/lib/config.c", "#include CONFIG_FILE\nint lost;\n");
  std::string out, err;
  ASSERT_EQ(names({(root / "src").string()}, out, err), 0);
  std::ofstream(root / "names") << out;
  qz::RealFileSystem fs;
  std::string console, run_err;
  qz::StringSink console_sink(&console), err_sink(&run_err);
  EXPECT_EQ(qz::run_qz({"qz", "-f" + (root / "names").string()}, fs, console_sink, err_sink), 0);
  EXPECT_NE(console.find("helper                           :    1    2"), std::string::npos) << console;
  // The whole folder, config.c among it, ends at that #include.
  std::ofstream(root / "all") << (root / "src/lib/config.c").string() << "\n" << out;
  console.clear();
  EXPECT_EQ(qz::run_qz({"qz", "-f" + (root / "all").string()}, fs, console_sink, err_sink), 1);
  EXPECT_NE(console.find("Error scanning #INCLUDE fileid(2): C"), std::string::npos);
}

TEST_F(NamesFolder, CommandLineErrors) {
  write("d/a.c", "int a;\n");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err_start;
  };
  std::string d = (root / "d").string();
  const Case cases[] = {
      {{}, 2, "qz-names: no folder to list\nTry 'qz-names --help'"},
      {{"-x", d}, 2, "qz-names: unknown option '-x'"},
      {{d, "-m"}, 2, "qz-names: option requires an argument -- 'm'"},
      {{(root / "none").string(), d}, 2, "qz-names: " + (root / "none").string() + ": not a folder\n"},
      {{(root / "d/a.c").string()}, 2, "qz-names: " + (root / "d/a.c").string() + ": not a folder\n"},
  };
  for (const Case& c : cases) {
    std::string out, err;
    EXPECT_EQ(names(c.args, out, err), c.status);
    EXPECT_EQ(err.substr(0, c.err_start.size()), c.err_start);
  }
  // The folders that could be read are still listed.
  std::string out, err;
  names({(root / "none").string(), d}, out, err);
  EXPECT_EQ(out, d + "/a.c\n");
  EXPECT_EQ(names({"--version"}, out, err), 0);
}

}  // namespace
