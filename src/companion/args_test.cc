#include "companion/args.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/memory_io.h"

namespace qz {
namespace {

// A program "t" with a letter taking a value, a flag, a letter of either
// case, and qz's switches passed, dropped or refused; each handler notes
// what it took in log.
CommandLine test_line(std::string& log, bool dash_is_operand = false) {
  auto note = [&log](std::string what) {
    return [&log, what](const std::string& value) {
      log += what + "=" + value + ";";
      return value == "bad" ? std::string("bad value") : std::string();
    };
  };
  CommandLine line{"t", "intro\n\n", {}, {"irtwfp", "oqs", "l", "no report"}, "\nend\n", dash_is_operand};
  line.options = {{'v', "value", true, "-v V", "a value", note("v")},
                  {'a', "all", false, "-a, --all", "a flag", note("a")},
                  {'O', "", true, "", "", note("O"), true}};
  return line;
}

struct ReadCase {
  std::vector<std::string> args;  // after the program's name
  int status;
  std::string log;
  std::vector<std::string> operands;
  std::vector<std::string> qz_switches;
  std::string err;  // its first line, without "t: "
};

TEST(Args, ValuesSwitchesAndOperands) {
  const ReadCase cases[] = {
      {{"-vX"}, -1, "v=X;", {}, {}, ""},
      {{"-v", "X"}, -1, "v=X;", {}, {}, ""},
      {{"--value=X=Y"}, -1, "v=X=Y;", {}, {}, ""},
      {{"--value", "-a"}, -1, "v=-a;", {}, {}, ""},
      {{"--value="}, -1, "v=;", {}, {}, ""},
      {{"-a", "--all", "f.c"}, -1, "a=;a=;", {"f.c"}, {}, ""},
      {{"-v"}, 2, "", {}, {}, "option requires an argument -- 'v'"},
      {{"--value"}, 2, "", {}, {}, "option '--value' requires an argument"},
      {{"-vbad", "-a"}, 2, "v=bad;", {}, {}, "bad value"},
      {{"--all=1"}, 2, "", {}, {}, "unknown option '--all=1'"},
      {{"--al"}, 2, "", {}, {}, "unknown option '--al'"},
      {{"-ax"}, 2, "", {}, {}, "unknown option '-ax'"},
      {{"-A"}, 2, "", {}, {}, "unknown option '-A'"},
      {{"-"}, 2, "", {}, {}, "unknown option '-'"},
      {{"--bo\ngus"}, 2, "", {}, {}, "unknown option '--bo\\ngus'"},
      // The letter of either case is the program's; qz's -o is dropped.
      {{"-ox", "-O", "y"}, -1, "O=x;O=y;", {}, {}, ""},
      {{"-is", "-q", "-S", "-W80", "-Q"}, -1, "", {}, {"-is", "-W80"}, ""},
      {{"-is", "-Lx"}, 2, "", {}, {"-is"}, "'-Lx' refused: no report"},
      {{"-e"}, 2, "", {}, {}, "unknown option '-e'"},
      {{"a.c", "--", "-a", "--help", "--"}, -1, "", {"a.c", "-a", "--help", "--"}, {}, ""},
      {{"", "-a"}, -1, "a=;", {""}, {}, ""},
  };
  for (const ReadCase& c : cases) {
    std::vector<std::string> args{"t"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(testing::PrintToString(args));
    std::string log;
    std::string err;
    StringSink err_sink(&err);
    ReadArgs read;
    EXPECT_EQ(read_args(args, test_line(log), read, err_sink), c.status);
    EXPECT_EQ(log, c.log);
    EXPECT_EQ(read.operands, c.operands);
    EXPECT_EQ(read.qz_switches, c.qz_switches);
    EXPECT_EQ(err, c.err.empty() ? "" : "t: " + c.err + "\nTry 't --help' for more information.\n");
  }
}

// qz's own checks decide its switches: -w takes a number.
TEST(Args, QzSwitchesAreCheckedAsQzChecksThem) {
  std::string log;
  std::string err;
  StringSink err_sink(&err);
  ReadArgs read;
  EXPECT_EQ(read_args({"t", "-wide"}, test_line(log), read, err_sink), 2);
  EXPECT_TRUE(err.starts_with("t: invalid switch '-wide': ")) << err;
}

// --help and --version end the walk where they stand: what comes before
// them is read (and may fail), what comes after is not.
TEST(Args, HelpAndVersionEndTheWalk) {
  struct Case {
    std::vector<std::string> args;
    int status;
    bool help;
    bool version;
  };
  const Case cases[] = {
      {{"t", "--help", "--bogus"}, -1, true, false},
      {{"t", "-a", "--version", "--help"}, -1, false, true},
      {{"t", "--bogus", "--help"}, 2, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    std::string log;
    std::string err;
    StringSink err_sink(&err);
    ReadArgs read;
    EXPECT_EQ(read_args(c.args, test_line(log), read, err_sink), c.status);
    EXPECT_EQ(read.help, c.help);
    EXPECT_EQ(read.version, c.version);
    EXPECT_EQ(err.empty(), c.status == -1);
  }
}

TEST(Args, DashAloneIsAnOperandWhereTheProgramSaysSo) {
  std::string log;
  std::string err;
  StringSink err_sink(&err);
  ReadArgs read;
  EXPECT_EQ(read_args({"t", "-", "-a"}, test_line(log, true), read, err_sink), -1);
  EXPECT_EQ(read.operands, std::vector<std::string>{"-"});
  EXPECT_EQ(err, "");
}

// The help's rows: the text from column 18, a little further for a shown
// text of 16 to 18 bytes, on its own line below a wider one.
TEST(Args, HelpRowsKeepTheirColumn) {
  std::string log;
  CommandLine line = test_line(log);
  line.options = {{'\0', "", false, "-a", "one\ntwo", {}},
                  {'\0', "", false, "123456789012345", "h15", {}},
                  {'\0', "", false, "1234567890123456", "h16", {}},
                  {'\0', "", false, "123456789012345678", "h18", {}},
                  {'\0', "", false, "1234567890123456789", "h19", {}},
                  {'x', "hidden", false, "", "", [](const std::string&) { return std::string(); }}};
  line.ends_switches = "the rest are FILEs";
  EXPECT_EQ(help_text(line),
            "intro\n\n"
            "  -a              one\n"
            "                  two\n"
            "  123456789012345 h15\n"
            "  1234567890123456  h16\n"
            "  123456789012345678  h18\n"
            "  1234567890123456789\n"
            "                  h19\n"
            "  --              the rest are FILEs\n"
            "      --help      show this help and exit\n"
            "      --version   show the version and exit\n"
            "\nend\n");
}

TEST(Args, NamesBeginningWithDashReachQzAsPaths) {
  EXPECT_EQ(qz_operand("-x.c"), "./-x.c");
  EXPECT_EQ(qz_operand("x.c"), "x.c");
  EXPECT_EQ(qz_operand(""), "");
}

}  // namespace
}  // namespace qz
