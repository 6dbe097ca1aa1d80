// The option pass: command lines and the settings they give, or the usage
// error they end in; and the reading of -t and -w numbers.

#include "base/options.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "base/out_stream.h"
#include "base/exit.h"
#include "support/memory_io.h"
#include "support/model/run.h"

namespace {

using qz::Settings;

using qz_model::usage_text;

// What one option pass left behind. The settings are kept even when the run ended, and may then
// hold the switches accepted before the bad one.
struct Outcome {
  bool ended = false;  // the pass ended the run
  // Stays 0 when the pass returns normally, so it means something only together with ended.
  int status = 0;
  std::string console;
  Settings settings;
};

// Runs the option pass in-process: the end of a run arrives as an ExitRequest exception, which is
// caught and recorded here, so one test can try many command lines.
Outcome parse(const std::vector<std::string>& args) {
  Outcome o;
  qz::StringSink sink(&o.console);
  qz::OutStream console(&sink);
  // read_options starts at index 1, so without a program name in front the first argument under
  // test would be skipped.
  std::vector<std::string> argv{"qz"};
  argv.insert(argv.end(), args.begin(), args.end());
  try {
    qz::parse_options(argv, o.settings, console);
  } catch (const qz::ExitRequest& e) {
    o.ended = true;
    o.status = e.status;
  }
  // The text sits in the stream's buffer and the stream's destructor does not flush, so without
  // this call o.console would stay empty. It comes after the catch so that it covers both ways
  // out.
  console.flush();
  return o;
}

// Compares field by field. A field added to Settings has to be added here as well, or a wrong
// value in it would pass unnoticed.
bool same(const Settings& a, const Settings& b) {
  return a.include_system == b.include_system && a.include_local == b.include_local &&
         a.listing_only == b.listing_only && a.xref_reserved == b.xref_reserved &&
         a.list_to_file == b.list_to_file && a.use_names_file == b.use_names_file &&
         a.hash_stats == b.hash_stats && a.quiet == b.quiet && a.tab_width == b.tab_width &&
         a.page_width == b.page_width && a.list_file_name == b.list_file_name &&
         a.names_file_name == b.names_file_name && a.include_path == b.include_path;
}

// Makes a failed comparison readable: flags print as 0 or 1, and the strings are quoted so that an
// empty one can be seen.
std::string show(const Settings& s) {
  return "sys=" + std::to_string(s.include_system) + " loc=" + std::to_string(s.include_local) +
         " l=" + std::to_string(s.listing_only) + " r=" + std::to_string(s.xref_reserved) +
         " o=" + std::to_string(s.list_to_file) + " f=" + std::to_string(s.use_names_file) +
         " s=" + std::to_string(s.hash_stats) + " q=" + std::to_string(s.quiet) +
         " t=" + std::to_string(s.tab_width) + " w=" + std::to_string(s.page_width) +
         " list='" + s.list_file_name + "' names='" + s.names_file_name + "' path='" +
         s.include_path + "'";
}

struct GoodCase {
  std::vector<std::string> args;
  // Gets a default Settings, so a row states just what differs from the defaults; an empty body
  // means that nothing changes.
  std::function<void(Settings&)> change;  // applied to the starting values
};

// Many rows pin down toggling and attached values. With -is -il -is the system flag goes on and
// off again, leaving only the local one. With "-o" "out.lst" the flag is set but the name stays
// empty, because the next argument is never taken as a value. A lone -p after -pa clears the path
// again.
TEST(ParseOptions, CommandLinesAndTheirSettings) {
  const std::vector<GoodCase> cases = {
      {{"main.c"}, [](Settings&) {}},
      {{"main.c", "/x", "util.c"}, [](Settings&) {}},  // '/' starts no switch
      {{"-i"}, [](Settings& s) { s.include_system = s.include_local = true; }},
      {{"-i", "-i"}, [](Settings&) {}},
      {{"-isl"}, [](Settings& s) { s.include_system = s.include_local = true; }},
      {{"-ils"}, [](Settings& s) { s.include_system = s.include_local = true; }},
      {{"-is"}, [](Settings& s) { s.include_system = true; }},
      {{"-IS"}, [](Settings& s) { s.include_system = true; }},
      {{"-iL"}, [](Settings& s) { s.include_local = true; }},
      {{"-iss"}, [](Settings&) {}},
      {{"-is", "-il", "-is"}, [](Settings& s) { s.include_local = true; }},
      {{"-l"}, [](Settings& s) { s.listing_only = true; }},
      {{"-lfoo"}, [](Settings& s) { s.listing_only = true; }},
      {{"-L", "-l"}, [](Settings&) {}},
      {{"-r"}, [](Settings& s) { s.xref_reserved = true; }},
      {{"-rx"}, [](Settings& s) { s.xref_reserved = true; }},
      {{"-s"}, [](Settings& s) { s.hash_stats = true; }},
      {{"-S9"}, [](Settings& s) { s.hash_stats = true; }},
      {{"-q"}, [](Settings& s) { s.quiet = false; }},
      {{"-q", "-Q"}, [](Settings&) {}},
      {{"-qq"}, [](Settings& s) { s.quiet = false; }},
      {{"-oxref.lst"}, [](Settings& s) { s.list_to_file = true; s.list_file_name = "xref.lst"; }},
      {{"-Oxref.lst"}, [](Settings& s) { s.list_to_file = true; s.list_file_name = "xref.lst"; }},
      {{"-oa.lst", "-ob.lst"}, [](Settings& s) { s.list_file_name = "b.lst"; }},
      {{"-o"}, [](Settings& s) { s.list_to_file = true; }},
      {{"-o", "out.lst"}, [](Settings& s) { s.list_to_file = true; }},
      {{"-fnames.txt"}, [](Settings& s) { s.use_names_file = true; s.names_file_name = "names.txt"; }},
      {{"-fa", "-fb"}, [](Settings& s) { s.names_file_name.push_back('b'); }},
      {{"-f"}, [](Settings& s) { s.use_names_file = true; }},
      {{"-f-x"}, [](Settings& s) { s.use_names_file = true; s.names_file_name = "-x"; }},
      {{"-p\\INC\\"}, [](Settings& s) { s.include_path = "\\INC\\"; }},
      {{"-pa", "-Pb"}, [](Settings& s) { s.include_path.push_back('b'); }},
      {{"-pa", "-p"}, [](Settings&) {}},
      {{"-p" + std::string(200, 'p')}, [](Settings& s) { s.include_path.assign(200, 'p'); }},
      {{"-o" + std::string(100, 'o')},
       [](Settings& s) { s.list_to_file = true; s.list_file_name.assign(100, 'o'); }},
      {{"-t2"}, [](Settings& s) { s.tab_width = 2; }},
      {{"-t10"}, [](Settings& s) { s.tab_width = 10; }},
      {{"-t4x"}, [](Settings& s) { s.tab_width = 4; }},
      {{"-T8"}, [](Settings& s) { s.tab_width = 8; }},
      {{"-t+6"}, [](Settings& s) { s.tab_width = 6; }},
      {{"-t  7"}, [](Settings& s) { s.tab_width = 7; }},
      {{"-t3", "-t9"}, [](Settings& s) { s.tab_width = 9; }},
      {{"-w31"}, [](Settings& s) { s.page_width = 31; }},
      {{"-w254"}, [](Settings& s) { s.page_width = 254; }},
      {{"-W132"}, [](Settings& s) { s.page_width = 132; }},
      {{"-w0080"}, [](Settings& s) { s.page_width = 80; }},
      {{"-w80", "-w100"}, [](Settings& s) { s.page_width = 100; }},
      {{"-r", "main.c", "-is", "-w132", "-oout.lst", "util.c"},
       [](Settings& s) {
         s.xref_reserved = s.include_system = s.list_to_file = true;
         s.page_width = 132;
         s.list_file_name = "out.lst";
       }},
  };
  for (const GoodCase& c : cases) {
    Outcome o = parse(c.args);
    // Built afresh for each row, so that no row sees the changes of another.
    Settings want;
    c.change(want);
    // Attached to every check, since the loop goes on after a failure and the row would otherwise
    // be unknown.
    std::string line = testing::PrintToString(c.args);
    EXPECT_FALSE(o.ended) << line;
    // Good switches must be silent: the pass writes to the console only when it ends the run.
    EXPECT_EQ(o.console, "") << line;
    EXPECT_TRUE(same(o.settings, want)) << line << "\n got  " << show(o.settings) << "\n want "
                                        << show(want);
  }
}

struct BadCase {
  std::vector<std::string> args;
  // The code handed to usage_error, which need not be the letter typed: -a and a lone "-" both
  // give 'x'.
  char code;
};

// The value must follow its letter directly: "-t" "8" reads the missing number as 0 and fails
// before 8 is looked at. The large numbers guard against wrapping: -65458 would become 78 in 16
// bits and 4294967300 would become 4 in 32 bits, both inside their ranges. In the last row -r is
// accepted, -t0 stops the pass and -ix is never reached.
TEST(ParseOptions, BadSwitchesEndTheRunWithTheUsageText) {
  const std::vector<BadCase> cases = {
      {{"-x"}, 'x'},
      {{"-a"}, 'x'},
      {{"-g"}, 'x'},
      {{"-z"}, 'x'},
      {{"-1"}, 'x'},
      {{"-"}, 'x'},
      {{"main.c", "-"}, 'x'},
      {{"--"}, 'x'},
      {{"-ix"}, 'i'},
      {{"-isx"}, 'i'},
      {{"-Ix"}, 'i'},
      {{"-i "}, 'i'},
      {{"-o-x"}, 'o'},
      {{"-O-"}, 'o'},
      {{"-t1"}, 't'},
      {{"-t11"}, 't'},
      {{"-t"}, 't'},
      {{"-t", "8"}, 't'},
      {{"-t-4"}, 't'},
      {{"-tx4"}, 't'},
      {{"-T1"}, 't'},
      // Numbers past 16 bits are out of range, not wrapped: 65540 would
      // wrap to 4, 65614 to 78.
      {{"-t65540"}, 't'},
      {{"-t4294967300"}, 't'},
      {{"-t99999999999999999999"}, 't'},
      {{"-w30"}, 'w'},
      {{"-w255"}, 'w'},
      {{"-w"}, 'w'},
      {{"-W20"}, 'w'},
      {{"-w65614"}, 'w'},
      {{"-w-65458"}, 'w'},
      {{"-w4295032910"}, 'w'},
      // Only the first error is reported.
      {{"-x", "-w1"}, 'x'},
      {{"-w1", "-x"}, 'w'},
      {{"-r", "-t0", "-ix"}, 't'},
  };
  for (const BadCase& c : cases) {
    Outcome o = parse(c.args);
    std::string line = testing::PrintToString(c.args);
    EXPECT_TRUE(o.ended) << line;
    EXPECT_EQ(o.status, 1) << line;
    // This usage_text is the one from qz_model, which takes the code; qz::usage_text takes no
    // argument and gives no reason. The whole console text is compared, so a second report would
    // fail here too.
    EXPECT_EQ(o.console, usage_text(c.code)) << line;
  }
}

// Calls usage_error directly because read_options never returns 'f': it does not check whether an
// input file was named.
TEST(UsageError, NoArgumentReason) {
  std::string text;
  qz::StringSink sink(&text);
  qz::OutStream console(&sink);
  try {
    qz::usage_error(console, 'f');
    FAIL() << "usage_error returned";
  } catch (const qz::ExitRequest& e) {
    EXPECT_EQ(e.status, 1);
  }
  // The exception left the text in the buffer; it reaches the string only through this flush.
  console.flush();
  EXPECT_EQ(text, usage_text('f'));
}

// At most one sign is taken and blanks are skipped only before it, so "+-7" and "- 7" both stop
// ahead of the digit and give 0. Leading zeros do not mean octal, and reading ends quietly at the
// first character that is not a digit.
TEST(ReadSwitchNumber, BlanksSignDigitsAndWhatFollows) {
  struct Case {
    std::string text;
    // Where reading begins; 2 steps over the dash and letter, as the option pass does. For "-t"
    // that is the end of the string, which gives 0.
    std::size_t from;
    int32_t value;
  };
  for (const Case& c : std::vector<Case>{
           {"", 0, 0},
           {"abc", 0, 0},
           {"12", 0, 12},
           {"  12", 0, 12},
           {"\t\n 9", 0, 9},
           {"+7", 0, 7},
           {"-7", 0, -7},
           {"+-7", 0, 0},
           {"- 7", 0, 0},
           {"4x5", 0, 4},
           {"007", 0, 7},
           {"-t12", 2, 12},
           {"-w 80", 2, 80},
           {"-t", 2, 0},
           {"65540", 0, 65540},
           {"2147483647", 0, 2147483647},
       }) {
    // The quotes make leading blanks in the failing text visible.
    EXPECT_EQ(qz::read_switch_number(c.text, c.from), c.value) << "'" << c.text << "'";
  }
  // Far too large: kept out of every range, never wrapped into one.
  EXPECT_EQ(qz::read_switch_number("99999999999999999999", 0), INT32_MAX);
  // Accepts either -INT32_MAX or INT32_MIN as the lower limit. The function gives the first,
  // because it clamps the magnitude before applying the sign.
  EXPECT_LE(qz::read_switch_number("-99999999999999999999", 0), -INT32_MAX);
  // This is 2^32 + 4, so keeping only the low 32 bits would give 4, an acceptable tab width.
  EXPECT_EQ(qz::read_switch_number("4294967300", 0), INT32_MAX);
}

}  // namespace
