// Whole runs in memory held to the plain model of a run, byte for byte:
// status, standard output and list file. Seeded random sources (comments,
// literals, escapes, long lines, tabs, CRs, NULs, includes of other
// generated files) under random switches, half of them written as to files
// on disk (on writer threads); and two large runs, one with enough
// identifiers that the report is made on several threads, one with enough
// that the alphabetical lists are sorted on several threads.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "support/model_check.h"

namespace {

using Files = std::map<std::string, qz_model::ModelFile>;
using Args = std::vector<std::string>;

// Runs args over files by qz and by the model; empty when they agree. The
// writes of out.lst fail past write_limit bytes when it is not negative;
// with background, qz's output is written on writer threads.
std::string compare(const Files& files, const Args& args, long write_limit, bool background) {
  return qz_test::differences_with_failed_writes(
      qz_test::run_both(files, args, INT_MAX, "out.lst", write_limit, background), "out.lst",
      write_limit);
}

std::string joined(const Args& args) {
  std::string s;
  for (const std::string& a : args) s += a + " ";
  return s;
}

// Random sources and command lines.
class Generator {
 public:
  explicit Generator(unsigned seed) : rng_(seed) {}

  int below(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }
  bool chance(int percent) { return below(100) < percent; }

  // A name: short ones that recur, reserved words in any case, names past
  // the 32 characters the report shows and past the 65 kept.
  std::string identifier() {
    static const std::vector<std::string> kNames = {
        "a", "x1", "_t", "Count", "count", "i", "j2", "Z", "_", "main", "printf", "int", "WHILE",
        "Sizeof", "far", "interrupt", "include", "define", "L", "e5f"};
    switch (below(6)) {
      case 0: return std::string(33 + below(4), 'n') + static_cast<char>('a' + below(3));
      case 1: return "long_" + std::string(62 + below(6), 'q') + static_cast<char>('A' + below(3));
      default: return kNames[static_cast<std::size_t>(below(static_cast<int>(kNames.size())))];
    }
  }

  // One piece of a source; `later` are the names of files it may include.
  std::string piece(const std::vector<std::string>& later, bool& included) {
    switch (below(30)) {
      case 0: return "/* a comment " + identifier() + " */";
      case 1: return "/* outer /* inner */ " + identifier() + " still comment */";
      case 2: return "\"a \\\"string\\\" with " + identifier() + " /* no comment */\"";
      case 3: return "'\\''";
      case 4: return "'x'";
      case 5: return "\\\n";
      case 6: return "\t";
      case 7: return "\r\n";
      case 8: return std::string(60 + below(300), static_cast<char>('a' + below(26)));
      case 9: return std::to_string(below(100000)) + "L 0x" + std::to_string(below(99));
      case 10: return std::string(1, static_cast<char>(128 + below(128)));
      case 11: return std::string(1, '\0');
      case 12: return "#define " + identifier() + " 1\n";
      case 13: return "#includes " + identifier() + "\n";
      case 14: return "/";
      case 15: return "*";
      case 16:
      case 17: {
        if (later.empty() || included) return "\n";
        included = true;
        const std::string& name = later[static_cast<std::size_t>(below(static_cast<int>(later.size())))];
        if (name[0] == 's') return "#include <" + name + "> /* " + identifier() + "\n";
        return chance(50) ? "#include \"" + name + "\"\n" : "#include\t\" " + name + " \" x'y\n";
      }
      case 18: return "#include \"missing.h\"\n";
      case 19: return "a//b */ c";
      default:
        if (chance(30)) return "\n";
        return identifier() + (chance(50) ? " " : "(") + identifier() + (chance(30) ? ";\n" : " ");
    }
  }

  // A source of up to `pieces` pieces, including at most `most` of `later`.
  std::string source(int pieces, const std::vector<std::string>& later, int most = 2) {
    std::string s;
    int includes = 0;
    for (int i = 0; i < pieces; ++i) {
      bool included = includes >= most;
      bool was = included;
      s += piece(later, included);
      if (included && !was) ++includes;
    }
    // Now and then a source that ends oddly: in a comment, a literal, an
    // include name, or with a Ctrl-Z before more text.
    switch (below(40)) {
      case 0: s += "/* never closed"; break;
      case 1: s += "\"never closed"; break;
      case 2: s += "#include"; break;
      case 3: s += "#include <open"; break;
      case 4: s += "#include x.h\n"; break;
      case 5: s += "\x1a" "after the end #include \"never\"\n"; break;
      default: break;
    }
    return s;
  }

  // A run: main.c and the headers it may reach, a command line, and where
  // the writes of the list file fail (-1: never).
  void make_run(Files& files, Args& args, long& write_limit) {
    const bool custom_path = chance(30);
    const std::string path = custom_path ? "inc/" : "\\TURBOC\\INCLUDE\\";
    std::vector<std::string> headers;
    for (int k = below(5); k > 0; --k) {
      headers.push_back(std::string(chance(50) ? "s" : "h") + std::to_string(headers.size()) + ".h");
    }
    // Each file includes only files after it, so the includes never loop;
    // but now and then the last header includes itself too, which ends
    // where the nesting is too deep.
    for (std::size_t k = 0; k < headers.size(); ++k) {
      std::vector<std::string> later(headers.begin() + static_cast<std::ptrdiff_t>(k) + 1, headers.end());
      // Once at most, or the nesting would double at every level.
      int most = 2;
      if (k + 1 == headers.size() && chance(20)) {
        later.push_back(headers[k]);
        most = 1;
      }
      qz_model::ModelFile f{source(1 + below(60), later, most)};
      if (chance(5)) f.fail_after = below(static_cast<int>(f.data.size()) + 1);
      files[headers[k][0] == 's' ? path + headers[k] : headers[k]] = f;
    }
    files["main.c"] = qz_model::ModelFile{source(1 + below(400), headers)};
    if (chance(3)) files["main.c"].fail_after = below(static_cast<int>(files["main.c"].data.size()) + 1);

    args = {"qz"};
    std::vector<std::string> switches;
    static const char* const kInclude[] = {"-i", "-il", "-is", "-iSL", "-IL"};
    if (chance(70)) switches.push_back(kInclude[below(5)]);
    if (chance(40)) switches.push_back("-s");
    write_limit = -1;
    if (chance(40)) {
      switches.push_back("-oout.lst");
      if (chance(10)) write_limit = below(4000);
    }
    if (chance(15)) switches.push_back("-l");
    if (chance(25)) switches.push_back("-r");
    if (chance(30)) switches.push_back("-q");
    if (chance(80)) switches.push_back("-w" + std::to_string(31 + below(30)));
    if (chance(5)) switches.push_back("-w254");
    if (chance(70)) switches.push_back("-t" + std::to_string(2 + below(9)));
    if (custom_path) switches.push_back("-p" + path);
    if (chance(10)) {
      files["names"] = qz_model::ModelFile{"main.c\n" + (headers.empty() ? "" : headers.back() + "\n")};
      switches.push_back("-fnames");
    }
    std::vector<std::string> tops = {"main.c"};
    if (chance(10)) tops.push_back("main.c");
    if (chance(10) && !headers.empty()) tops.push_back(headers.front());
    // Switches and names in any order.
    for (const std::string& t : tops) switches.insert(switches.begin() + below(static_cast<int>(switches.size()) + 1), t);
    args.insert(args.end(), switches.begin(), switches.end());
  }

 private:
  std::mt19937 rng_;
};

TEST(ModelRuns, RandomRunsGiveWhatTheModelGives) {
  for (unsigned round = 0; round < 400; ++round) {
    Generator gen(20261222u + round);
    Files files;
    Args args;
    long write_limit = -1;
    gen.make_run(files, args, write_limit);
    // Every other run writes as to files on disk, on writer threads.
    const bool background = round % 2 == 1;
    const std::string problem = compare(files, args, write_limit, background);
    ASSERT_EQ(problem, "") << "round " << round << ": " << joined(args)
                           << (write_limit >= 0 ? " writes failing at " + std::to_string(write_limit) : "")
                           << (background ? " (writer threads)" : "");
  }
}

// A name of any length from 1 to 40 among the 53 first characters, many of
// them sharing prefixes of 17 characters and more.
std::string spread_name(std::mt19937& rng, std::size_t serial) {
  static const std::string kFirst = "_ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  static const std::string kRest = "0123456789ABCXYZ_abcxyz";
  std::string name(1, kFirst[rng() % kFirst.size()]);
  if (rng() % 3 == 0) name += "shared_prefix_of_20";
  std::size_t len = rng() % 12;
  for (std::size_t i = 0; i < len; ++i) name += kRest[rng() % kRest.size()];
  // The serial, written in letters, keeps the names apart.
  for (std::size_t s = serial; s > 0; s /= 26) name += static_cast<char>('a' + s % 26);
  return name;
}

// A source of `unique` distinct names, each named 1 to `most` times, the
// occurrences shuffled, several to a line.
std::string many_names(std::size_t unique, unsigned most, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::string> occurrences;
  for (std::size_t i = 0; i < unique; ++i) {
    std::string name = spread_name(rng, i + 1);
    for (auto k = 1 + rng() % most; k > 0; --k) occurrences.push_back(name);
  }
  std::shuffle(occurrences.begin(), occurrences.end(), rng);
  std::string text;
  for (std::size_t i = 0; i < occurrences.size(); ++i) {
    text += occurrences[i];
    text += i % 5 == 4 ? "\n" : " ";
  }
  return text;
}

TEST(ModelRuns, ReportOnSeveralThreads) {
  // 6,000 names make six chunks of 1,024 entries; at width 40 every line
  // holds one number, so long entries run over page ends.
  Files files{{"big.c", qz_model::ModelFile{many_names(6000, 12, 4)}}};
  EXPECT_EQ(compare(files, {"qz", "-s", "-w40", "-oout.lst", "big.c"}, -1, true), "");
}

TEST(ModelRuns, SortOnSeveralThreads) {
  // Past 16,384 names the 53 lists are sorted side by side, and the report
  // is made in many more chunks than are made ahead at once.
  Files files{{"huge.c", qz_model::ModelFile{many_names(210000, 2, 5)}}};
  EXPECT_EQ(compare(files, {"qz", "-s", "huge.c"}, -1, true), "");
}

TEST(ModelRuns, SeveralRecordingThreadsFedBySeveralWorkers) {
  // 100,000 names over twelve files, read side by side by four workers
  // that split each file's names among three recording threads; the
  // threads take over from the thread that writes once the table is large,
  // and sort each shard's new names on the side, 500 at a time.
  Files files;
  Args args{"qz", "-s", "-oout.lst"};
  for (unsigned f = 0; f < 12; ++f) {
    std::string name = "part" + std::to_string(f) + ".c";
    files[name] = qz_model::ModelFile{many_names(8400, 3, 10 + f)};
    args.push_back(name);
  }
  qz::Threading threading;
  threading.workers = 4;
  threading.recorders = 3;
  threading.sorted_run = 500;
  EXPECT_EQ(qz_test::differences_with_failed_writes(
                qz_test::run_both(files, args, INT_MAX, "out.lst", -1, true, threading), "out.lst", -1),
            "");
}

}  // namespace

namespace {

TEST(ModelRuns, ListWritesFailingInTheMiddleOfAReportOnSeveralThreads) {
  // 70,000 names make 69 chunks, more than are made ahead at once; the
  // writes of the list file fail while the pool's helpers make chunks
  // ahead or wait for room to.
  std::string source = many_names(70000, 2, 6);
  Files files{{"big.c", qz_model::ModelFile{source}}};
  const long limit = static_cast<long>(source.size()) * 5 / 2;
  EXPECT_EQ(compare(files, {"qz", "-s", "-oout.lst", "big.c"}, limit, true), "");
}

}  // namespace
