// The places of the identifiers a run hands to Run::occurrences: a table of
// small cases worked out by hand, and random runs over many files (includes,
// tabs, CRs, forced breaks at several widths, files without a final line
// end, identifiers across a read block, several workers) held to the plain
// model's places and to a plain search of the source text.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "run/occurrences.h"
#include "run/run.h"
#include "support/memory_io.h"
#include "support/model/run.h"

namespace {

// An occurrence with its name and its file kept.
struct Got {
  std::string name;
  // The line the identifier table records. It is one past shown_line when a forced break falls
  // before the token or by its end, however many continuations the line has.
  qz::LineNumber listing_line;
  std::string file;
  qz::LineNumber file_line;
  // Counts bytes from 1 with CRs already dropped, and a tab is one byte. In "ab\tcd" the name cd
  // is at column 4.
  uint32_t column;
  qz::LineNumber shown_line;
  // Counts from 0: segment 0 is the listing line itself and 1 its first continuation. shown_column
  // also counts from 0, within the segment and with tabs expanded.
  uint32_t segment;
  uint32_t shown_column;
};

// Turns what the run hands over into values that stand alone: the name is copied and the file
// number is replaced by the file's name. The lookup happens during take, so a file must be in the
// map before its occurrences arrive, and the map must outlive the sink.
class Collect final : public qz::OccurrenceSink {
 public:
  explicit Collect(const qz::LineMap& map) : map_(map) {}
  void take(const qz::Occurrence* o, std::size_t n) override {
    for (std::size_t i = 0; i < n; ++i) {
      got.push_back({std::string(o[i].name), o[i].listing_line, map_.names().at(o[i].file), o[i].file_line,
                     o[i].column, o[i].shown_line, o[i].segment, o[i].shown_column});
    }
  }
  std::vector<Got> got;

 private:
  const qz::LineMap& map_;
};

struct Outcome {
  int status = -1;
  std::string console;
  std::vector<Got> got;
  std::vector<qz::LineNumber> table_lines;  // the table's lines of the first name found
};

// Runs args, program name first, on a file system and a Run made afresh, so that calls with
// different threading can be compared. What goes to the error sink is dropped; status, console
// text and occurrences are kept.
Outcome run_noting(const std::map<std::string, std::string>& files, const std::vector<std::string>& args,
                   const qz::Threading& threading = {}, bool record_table = true) {
  qz::MemoryFileSystem fs;
  for (const auto& [name, data] : files) fs.add(name, data);
  Outcome out;
  qz::StringSink console(&out.console);
  std::string err_text;
  qz::StringSink err(&err_text);
  auto run = std::make_unique<qz::Run>(fs, console);
  run->threading = threading;
  qz::LineMap map;
  Collect sink(map);
  // The run gets plain pointers to map and sink, so both are set before run_qz and have to live
  // until it returns.
  run->line_map = &map;
  run->occurrences = &sink;
  run->record_table = record_table;
  out.status = qz::run_qz(*run, args, err);
  out.got = sink.got;
  // Asks the finished run's table, so it must come after run_qz. Without occurrences there is no
  // name to ask for and table_lines stays empty.
  if (!out.got.empty()) out.table_lines = run->symbols.find(out.got.front().name);
  return out;
}

// Puts all eight fields into one string, so that a single comparison covers the whole place and a
// failure prints it readably.
std::string shown(const Got& g) {
  return g.name + " @" + std::to_string(g.listing_line) + " " + g.file + ":" + std::to_string(g.file_line) + ":" +
         std::to_string(g.column) + " shown " + std::to_string(g.shown_line) + "/" + std::to_string(g.segment) +
         "/" + std::to_string(g.shown_column);
}

// Each case worked out by hand from the layout rules. At -w31 a segment
// holds 20 characters; at the default width 67.
TEST(Occurrences, PlacesWorkedOutByHand) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> files;
    std::vector<std::string> args;
    std::vector<Got> want;
  };
  const std::string spaces18(18, ' ');
  const std::string spaces20(20, ' ');
  const std::string spaces15(15, ' ');
  const std::string long70(70, 'q');
  // Puts abcdef at bytes 131070 to 131075, so abc ends the first block and def begins the second.
  // At 67 characters a segment, 131069 = 1956 * 67 + 17, which gives segment 1956 and shown column
  // 17.
  const std::string big(131069, ' ');  // a block is 131072 bytes
  const Case cases[] = {
      {"a tab counts one byte in the column and expands in the listing",
       {{"a.c", "ab\tcd\n"}},
       {"qz", "a.c"},
       {{"ab", 1, "a.c", 1, 1, 1, 0, 0}, {"cd", 1, "a.c", 1, 4, 1, 0, 4}}},
      {"a token over a forced break is recorded under the next line, placed on its own",
       {{"a.c", spaces18 + "abcd\nzz\n"}},
       {"qz", "-w31", "a.c"},
       {{"abcd", 2, "a.c", 1, 19, 1, 0, 18}, {"zz", 2, "a.c", 2, 1, 2, 0, 0}}},
      {"a token that begins in a continuation",
       {{"a.c", spaces20 + "zz\n"}},
       {"qz", "-w31", "a.c"},
       {{"zz", 2, "a.c", 1, 21, 1, 1, 0}}},
      {"a token that fills its segment, on the last line: recorded past the listing",
       {{"a.c", spaces15 + "abcde\n"}},
       {"qz", "-w31", "a.c"},
       {{"abcde", 2, "a.c", 1, 16, 1, 0, 15}}},
      {"CRs are dropped before columns are counted",
       {{"a.c", "\r\r x\r\n y\n"}},
       {"qz", "a.c"},
       {{"x", 1, "a.c", 1, 2, 1, 0, 1}, {"y", 2, "a.c", 2, 2, 2, 0, 1}}},
      {"a file without a final line end joins no line of the next",
       {{"a.c", "int aa"}, {"b.c", "bb\n"}},
       {"qz", "a.c", "b.c"},
       {{"aa", 1, "a.c", 1, 5, 1, 0, 4}, {"bb", 2, "b.c", 1, 1, 2, 0, 0}}},
      {"an included file, and its includer after it",
       {{"a.c", "#include \"h.h\"\nzz\n"}, {"h.h", "\thh\n"}},
       {"qz", "-il", "a.c"},
       {{"hh", 2, "h.h", 1, 2, 2, 0, 4}, {"zz", 3, "a.c", 2, 1, 3, 0, 0}}},
      {"a name cut to 65 characters keeps its first character's place",
       {{"a.c", "x " + long70 + " y\n"}},
       {"qz", "-w132", "a.c"},
       {{"x", 1, "a.c", 1, 1, 1, 0, 0}, {std::string(65, 'q'), 1, "a.c", 1, 3, 1, 0, 2}, {"y", 1, "a.c", 1, 74, 1, 0, 73}}},
      {"a token across a read block, in the 1956th continuation",
       {{"a.c", big + "abcdef\nzz\n"}},
       {"qz", "a.c"},
       {{"abcdef", 2, "a.c", 1, 131070, 1, 1956, 17}, {"zz", 2, "a.c", 2, 1, 2, 0, 0}}},
  };
  for (const Case& c : cases) {
    // The expected places are the same for one worker and for three, so splitting the reading may
    // change neither the places nor their order.
    for (unsigned workers : {1u, 3u}) {
      qz::Threading t;
      t.workers = workers;
      Outcome out = run_noting(c.files, c.args, t);
      EXPECT_EQ(out.status, 0) << c.what;
      std::string want;
      std::string got;
      // Joining the lists into text makes a missing, extra or misplaced occurrence show up as a
      // difference of lines, with no need to compare sizes first.
      for (const Got& g : c.want) want += shown(g) + "\n";
      for (const Got& g : out.got) got += shown(g) + "\n";
      EXPECT_EQ(got, want) << c.what << ", " << workers << " workers";
    }
  }
}

TEST(Occurrences, NoneWithListingOnly) {
  Outcome out = run_noting({{"a.c", "alpha beta\n"}}, {"qz", "-l", "a.c"});
  EXPECT_EQ(out.status, 0);
  EXPECT_TRUE(out.got.empty());
}

// A random C-like source; file i includes only files after it.
std::string random_source(std::mt19937& rng, int index, int files, bool big) {
  // Some pieces open a comment or close one that was never opened, so names after them may or may
  // not count; the model decides. The empty string is a marker, replaced by a NUL byte below.
  static const char* const kPieces[] = {"int", "x", "Return", "_id", "a1", "0x1f", "#define", "\"s \\\" t\"",
                                        "'c'", "/* c */", "/* open", "*/", "//", "\\", "\t", "\t\t", "\r",
                                        "{", ";", "(", "=", "1abc", "", "\x1b"};
  std::uniform_int_distribution<int> percent(0, 99);
  std::uniform_int_distribution<int> pick(0, static_cast<int>(std::size(kPieces)) - 1);
  auto ident = [&](std::size_t n) {
    // The first character comes from a set without digits, so the result is an identifier of n
    // characters.
    std::string s(1, "abcXYZ_"[percent(rng) % 7]);
    while (s.size() < n) s.push_back("abz09_Q"[percent(rng) % 7]);
    return s;
  };
  std::string s;
  std::size_t lines = big ? 2500 : static_cast<std::size_t>(percent(rng) % 30);
  for (std::size_t l = 0; l < lines; ++l) {
    int p = percent(rng);
    // Including only files with a higher index rules out include loops, and the last file includes
    // nothing.
    if (p < 7 && index + 1 < files) {
      std::uniform_int_distribution<int> later(index + 1, files - 1);
      int j = later(rng);
      s += percent(rng) < 50 ? "#include \"f" + std::to_string(j) + ".c\"\n" : "#include <f" + std::to_string(j) + ".c>\n";
      continue;
    }
    int words = percent(rng) % 14;
    for (int w = 0; w < words; ++w) {
      int q = percent(rng);
      if (q < 40) {
        // About 3 words in 100 may run to 90 characters, past the 65 that are kept; the other
        // identifiers have at most 12.
        s += ident(1 + static_cast<std::size_t>(percent(rng) % (q < 3 ? 90 : 12)));
      } else if (q < 45) {
        s.append(static_cast<std::size_t>(percent(rng) % 60), ' ');
      } else {
        int k = pick(rng);
        // Appending a NUL as a C string would add nothing, so it is pushed as a character.
        if (kPieces[k][0] == '\0') {
          s.push_back('\0');
        } else {
          s += kPieces[k];
        }
      }
      s.push_back(percent(rng) < 75 ? ' ' : '\t');
    }
    s.push_back('\n');
  }
  // Takes off the final line end now and then, so that a file stops in the middle of a line before
  // the next text starts.
  if (!s.empty() && percent(rng) < 15) s.pop_back();
  return s;
}

// Lines count from 1, and a line past the end gives an empty string. On a last line without a line
// end, find returns npos and substr clips the huge length to what is left.
std::string text_line(const std::string& text, qz::LineNumber n) {
  std::size_t at = 0;
  for (qz::LineNumber i = 1; i < n; ++i) {
    at = text.find('\n', at);
    if (at == std::string::npos) return "";
    ++at;
  }
  return text.substr(at, text.find('\n', at) - at);
}

// Random runs on one thread and on several, each occurrence held to the
// model's place for it and found in its file's text where it says.
TEST(Occurrences, RandomRunsAsTheModelAndTheText) {
  // The fixed seed makes the same runs each time, so a failing context can be reproduced.
  std::mt19937 rng(20261225);
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
  const int kRuns = 60;
#else
  const int kRuns = 300;
#endif
  const qz::Threading kForms[] = {{1}, {2, std::size_t{32} << 20, std::size_t{8} << 20, 2}, {5, 1, 1}, {3, 4096, 1}};
  std::uniform_int_distribution<int> percent(0, 99);
  for (int r = 0; r < kRuns; ++r) {
    int files = 1 + percent(rng) % 8;
    bool big = percent(rng) < 5;
    std::map<std::string, std::string> data;
    std::map<std::string, qz_model::ModelFile> model_files;
    for (int i = 0; i < files; ++i) {
      std::string text = random_source(rng, i, files, big && i == 0);
      std::string name = "f" + std::to_string(i) + ".c";
      // The text is stored under the bare name and under the default include path, so that both
      // the quoted and the angle form of #include have a file to find.
      for (const std::string& n : {name, std::string(qz::kDefaultIncludePath) + name}) {
        data[n] = text;
        model_files[n] = {text, -1};
      }
    }
    std::vector<std::string> args{"qz"};
    static const char* const kWidths[] = {"-w31", "-w40", "-w78", "-w132"};
    args.push_back(kWidths[percent(rng) % 4]);
    args.push_back("-t" + std::to_string(2 + percent(rng) % 9));
    static const char* const kInclude[] = {"-i", "-is", "-il", "-r"};
    if (percent(rng) < 70) args.push_back(kInclude[percent(rng) % 4]);
    int tops = 1 + percent(rng) % 6;
    // The same file may be drawn more than once, so a run can list it repeatedly and its names
    // then occur again under later listing lines.
    for (int i = 0; i < tops; ++i) args.push_back("f" + std::to_string(percent(rng) % files) + ".c");

    // The model runs once per command line, and all the threading forms below are held to that one
    // result.
    qz_model::ModelResult want = qz_model::ModelRun(model_files).run(args);
    std::string context;
    for (const std::string& a : args) context += a + " ";
    for (const qz::Threading& form : kForms) {
      Outcome out = run_noting(data, args, form);
      ASSERT_EQ(out.status, want.status) << context;
      ASSERT_EQ(out.console, want.console) << context;  // the hook changes nothing qz writes
      // Has to stop the test on a mismatch, since the loop below indexes both lists by the same i.
      ASSERT_EQ(out.got.size(), want.occurrences.size()) << context;
      for (std::size_t i = 0; i < out.got.size(); ++i) {
        const Got& g = out.got[i];
        const qz_model::ModelOccurrence& m = want.occurrences[i];
        Got expected{m.name, m.listing_line, m.file, m.place.file_line, static_cast<uint32_t>(m.place.column),
                     m.place.shown_line, static_cast<uint32_t>(m.place.segment),
                     static_cast<uint32_t>(m.place.shown_column)};
        ASSERT_EQ(shown(g), shown(expected)) << context << " occurrence " << i;
        // The name stands in its file's text at its line and column.
        std::string line = text_line(qz_model::text_mode(data.at(g.file)), g.file_line);
        // Column counts from 1, hence the minus one. Comparing only as many characters as the name
        // has lets a name cut to 65 match the longer word in the text.
        ASSERT_EQ(line.substr(g.column - 1, g.name.size()), g.name) << context << shown(g);
      }
      if (!out.got.empty()) {
        // The report's lines of a name are its occurrences' listing lines.
        std::vector<qz::LineNumber> lines;
        for (const Got& g : out.got) {
          if (g.name == out.got.front().name) lines.push_back(g.listing_line);
        }
        ASSERT_EQ(out.table_lines, lines) << context;
      }
      // The same run with the table switched off must give the same occurrences, which shows that
      // they do not depend on the table being kept.
      Outcome bare = run_noting(data, args, form, false);
      ASSERT_EQ(bare.got.size(), out.got.size()) << context;
      for (std::size_t i = 0; i < out.got.size(); ++i) ASSERT_EQ(shown(bare.got[i]), shown(out.got[i])) << context;
      EXPECT_TRUE(bare.table_lines.empty()) << context;  // no table kept
    }
  }
}

}  // namespace
