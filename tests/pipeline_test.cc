// Runs over many top-level files, read by several threads, held to the plain
// model of a whole run and to the same run on one thread: random sources with
// includes, every switch, read failures, fatal #include errors, failing list
// writes, a Names file that fails, and bounds so small that the files ahead
// of the one written wait all the time.

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "run/run.h"
#include "support/memory_io.h"
#include "support/model_check.h"

namespace {

using qz_model::ModelFile;

// A random C-like source. File i includes only files after it, so the
// expansion is finite; some lines are long enough to be broken, some
// includes name no file, and rarely one is malformed, which ends the run.
std::string random_source(std::mt19937& rng, int index, int files, std::size_t lines) {
  static const char* const kWords[] = {
      "int", "x", "main", "while", "Return", "_id", "a1", "0x1f", "#define", "#if",
      "\"str \\\" ing\"", "'c'", "/* note */", "/* open", "*/", "//", "\\", "\t", "\r",
      "long_identifier_name_that_runs_on_and_on_past_the_width_of_a_narrow_page_here",
      "{", "}", ";", "(", ")", "=", "+", ""};  // the last stands for a NUL byte
  std::uniform_int_distribution<int> pick(0, static_cast<int>(std::size(kWords)) - 1);
  std::uniform_int_distribution<int> percent(0, 99);
  std::string s;
  for (std::size_t l = 0; l < lines; ++l) {
    int p = percent(rng);
    if (p < 6 && index + 1 < files) {
      std::uniform_int_distribution<int> later(index + 1, files - 1);
      int j = later(rng);
      s += percent(rng) < 50 ? "#include \"f" + std::to_string(j) + ".c\"\n"
                             : "#include <f" + std::to_string(j) + ".c>\n";
      continue;
    }
    if (p == 6) {
      // Rarely a file includes itself, which nests to the limit.
      s += percent(rng) < 5 ? "#include \"f" + std::to_string(index) + ".c\"\n" : "#include \"missing.h\"\n";
      continue;
    }
    if (p == 7 && percent(rng) < 3) {
      s += percent(rng) < 50 ? "#include nothing\n" : "#include \"open";
      continue;
    }
    int words = percent(rng) % 12;
    for (int w = 0; w < words; ++w) {
      int k = pick(rng);
      if (k == static_cast<int>(std::size(kWords)) - 1) {
        s.push_back('\0');
      } else {
        s += kWords[k];
      }
      s.push_back(percent(rng) < 80 ? ' ' : '\t');
    }
    s.push_back('\n');
  }
  if (!s.empty() && percent(rng) < 10) s.pop_back();  // no line end at the end
  return s;
}

struct Case {
  std::vector<std::string> args;
  std::map<std::string, ModelFile> files;
  long list_limit = -1;
};

Case random_case(std::mt19937& rng, bool large) {
  std::uniform_int_distribution<int> percent(0, 99);
  Case c;
  int files = 1 + percent(rng) % (large ? 6 : 30);
  for (int i = 0; i < files; ++i) {
    std::size_t lines = large && i == 0 ? 30000 : static_cast<std::size_t>(percent(rng) % 40);
    ModelFile f{random_source(rng, i, files, lines), -1};
    if (percent(rng) < 3) f.fail_after = percent(rng) * static_cast<long>(f.data.size() / 100 + 1);
    std::string name = "f" + std::to_string(i) + ".c";
    c.files[std::string(qz::kDefaultIncludePath) + name] = f;
    c.files[name] = f;
  }
  std::vector<std::string> args{"qz"};
  std::vector<std::string> switches;
  if (percent(rng) < 40) switches.push_back("-s");
  if (percent(rng) < 20) switches.push_back("-r");
  if (percent(rng) < 20) switches.push_back("-l");
  if (percent(rng) < 20) switches.push_back("-q");
  if (percent(rng) < 60) switches.push_back("-oout.lst");
  static const char* const kInclude[] = {"-i", "-is", "-il"};
  if (percent(rng) < 60) switches.push_back(kInclude[percent(rng) % 3]);
  if (percent(rng) < 40) switches.push_back("-w" + std::to_string(30 + percent(rng)));
  if (percent(rng) < 30) switches.push_back("-t" + std::to_string(1 + percent(rng) % 8));
  if (percent(rng) < 30) {
    switches.push_back("-fnames");
    std::string names;
    int n = percent(rng) % 40;
    for (int i = 0; i < n; ++i) {
      int k = percent(rng) % (files + 2);
      names += (k < files ? "f" + std::to_string(k) + ".c" : "none.c") + "\n";
    }
    ModelFile list{names, -1};
    if (percent(rng) < 10) list.fail_after = static_cast<long>(names.size() / 2);
    if (percent(rng) < 95) c.files["names"] = list;
  }
  if (percent(rng) < 10) c.list_limit = percent(rng) * 40L;
  int tops = 1 + percent(rng) % (large ? 4 : 60);
  for (int i = 0; i < tops; ++i) {
    int k = percent(rng) % (files + 1);
    args.push_back(k < files ? "f" + std::to_string(k) + ".c" : "gone.c");
    if (!switches.empty() && percent(rng) < 10) args.push_back(switches[static_cast<std::size_t>(percent(rng)) % switches.size()]);
  }
  // Switches stand anywhere; the last argument may be one.
  for (const std::string& s : switches) args.insert(args.begin() + 1 + percent(rng) % static_cast<int>(args.size()), s);
  c.args = args;
  return c;
}

qz_test::QzResult run_case(const Case& c, const qz::Threading& threading) {
  qz::MemoryFileSystem fs;
  for (const auto& [name, f] : c.files) fs.add(name, f.data, f.fail_after);
  if (c.list_limit >= 0) fs.limit_writes("out.lst", c.list_limit);
  qz_test::QzResult r;
  qz::StringSink out(&r.console);
  qz::StringSink err(&r.err);
  r.status = qz::run_qz(c.args, fs, out, err, threading);
  auto it = fs.written.find("out.lst");
  r.list_made = it != fs.written.end();
  if (r.list_made) r.list = it->second;
  return r;
}

std::string shown(const Case& c) {
  std::string s;
  for (const std::string& a : c.args) s += a + " ";
  return s;
}

// The run on one thread, held to the model.
qz_test::QzResult as_model_on_one_thread(const Case& c) {
  qz::Threading one;
  one.workers = 1;
  qz_test::BothRuns both =
      qz_test::run_both(c.files, c.args, INT_MAX, "out.lst", c.list_limit, false, one);
  EXPECT_EQ(qz_test::differences_with_failed_writes(both, "out.lst", c.list_limit), "") << shown(c);
  return both.got;
}

void expect_same(const qz_test::QzResult& a, const qz_test::QzResult& b, const Case& c) {
  ASSERT_EQ(a.status, b.status) << shown(c);
  ASSERT_EQ(a.console, b.console) << shown(c);
  ASSERT_EQ(a.err, b.err) << shown(c);
  ASSERT_EQ(a.list_made, b.list_made) << shown(c);
  ASSERT_EQ(a.list, b.list) << shown(c);
}

// Thousands of runs: each on one thread, and on 2 and 5 workers with the
// default bounds and with bounds of a few bytes, which make every worker
// ahead wait at each chunk and the one being written wait for the writer.
TEST(Pipeline, ManyFilesAsTheModelAndAsOneThread) {
  std::mt19937 rng(20261222);
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
  const int kRuns = 400;  // the sanitizers are many times slower
#else
  const int kRuns = 1500;
#endif
  // Some with several recording threads, which the workers' batches feed
  // each with its own share of the names; one with no memory budget, where
  // the table leaves the files ahead only the least room, and every seven
  // new names of a shard sorted on the side.
  const qz::Threading kForms[] = {{2, std::size_t{32} << 20, std::size_t{8} << 20, 2},
                                  {5, 1, 1},
                                  {5, std::size_t{32} << 20, std::size_t{8} << 20, 3, 0, 7},
                                  {3, 4096, 1}};
  for (int i = 0; i < kRuns; ++i) {
    Case c = random_case(rng, false);
    qz_test::QzResult one = as_model_on_one_thread(c);
    if (testing::Test::HasFailure()) return;
    for (const qz::Threading& form : kForms) {
      expect_same(one, run_case(c, form), c);
      if (testing::Test::HasFatalFailure()) return;
    }
  }
}

// Units larger than a chunk, so the one being written streams through in
// pieces while the units behind it wait.
TEST(Pipeline, LargeUnitsStreamInPieces) {
  std::mt19937 rng(7);
  for (int i = 0; i < 6; ++i) {
    Case c = random_case(rng, true);
    qz_test::QzResult one = as_model_on_one_thread(c);
    if (testing::Test::HasFailure()) return;
    for (const qz::Threading& form : {qz::Threading{4, 1 << 16, 1 << 14, 2}, qz::Threading{}}) {
      expect_same(one, run_case(c, form), c);
      if (testing::Test::HasFatalFailure()) return;
    }
  }
}

}  // namespace

namespace {

// A companion's run in today's reading: the code after "// don't" is read,
// which qz's own reading hides inside a character literal; the listing is
// the same in both.
TEST(Pipeline, TodaysReadingChosenInTheSettings) {
  qz::MemoryFileSystem fs;
  fs.add("a.c", "// don't\nint alpha = 1; /* a/*.c */ beta;\n// two \\\n gamma\ndelta\n");
  struct Read {
    std::string output;
    std::vector<std::vector<qz::LineNumber>> lines;  // of don, alpha, beta, gamma, delta
  };
  auto run_as = [&](qz::Reading reading) {
    Read r;
    std::string console, err_text;
    qz::StringSink out(&console), err(&err_text);
    auto run = std::make_unique<qz::Run>(fs, out);
    run->settings.reading = reading;
    EXPECT_EQ(qz::run_qz(*run, {"qz", "a.c"}, err), 0);
    for (const char* name : {"don", "alpha", "beta", "gamma", "delta"}) r.lines.push_back(run->symbols.find(name));
    r.output = console.substr(0, console.find("alpha"));
    return r;
  };
  Read today = run_as(qz::Reading::kC);
  using Lines = std::vector<std::vector<qz::LineNumber>>;
  EXPECT_EQ(today.lines, (Lines{{}, {2}, {2}, {}, {5}}));
  // qz's reading: "don" and nothing else until the next apostrophe, none.
  Read own = run_as(qz::Reading::kQz);
  EXPECT_EQ(own.lines, (Lines{{1}, {}, {}, {}, {}}));
  EXPECT_EQ(today.output, own.output);  // the listing, up to the report
}

}  // namespace
