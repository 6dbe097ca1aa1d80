// Runs over many top-level files, read by several threads, held to the plain
// model of a whole run and to the same run on one thread: random sources with
// includes, every switch, read failures, fatal #include errors, failing list
// writes, a Names file that fails, and bounds so small that the files ahead
// of the one written wait all the time.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "../fuzz/expected_run.h"
#include "support/memory_io.h"
#include "run/run.h"

namespace {

using qz_fuzz::ModelFile;

constexpr const char* kWriteError = "\nERROR: Write error on list output file - out.lst\n";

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

struct Result {
  int status = -1;
  std::string console;
  std::string err;
  std::string list;
  bool list_made = false;
};

Result run_case(const Case& c, const qz::Threading& threading) {
  qz::MemoryFileSystem fs;
  for (const auto& [name, f] : c.files) fs.add(name, f.data, f.fail_after);
  if (c.list_limit >= 0) fs.limit_writes("out.lst", c.list_limit);
  Result r;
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

void expect_as_model(const Case& c, const Result& got) {
  qz_fuzz::ModelResult want = qz_fuzz::ModelRun(c.files, 1 << 30).run(c.args);
  ASSERT_EQ(got.err, "") << shown(c);
  ASSERT_EQ(got.list_made, want.list_made) << shown(c);
  if (c.list_limit >= 0 && want.list.size() > static_cast<std::size_t>(c.list_limit)) {
    // The writes fail part-way: the file holds a beginning of the listing and
    // the console ends with the write error, after what the model wrote.
    const std::string error = kWriteError;
    ASSERT_EQ(got.status, 1) << shown(c);
    ASSERT_GE(got.console.size(), error.size()) << shown(c);
    ASSERT_EQ(got.console.substr(got.console.size() - error.size()), error) << shown(c);
    std::string before = got.console.substr(0, got.console.size() - error.size());
    ASSERT_EQ(want.console.compare(0, before.size(), before), 0) << shown(c);
    ASSERT_EQ(want.list.compare(0, got.list.size(), got.list), 0) << shown(c);
    return;
  }
  ASSERT_EQ(got.status, want.status) << shown(c);
  ASSERT_EQ(got.console, want.console) << shown(c);
  ASSERT_EQ(got.list, want.list) << shown(c);
}

void expect_same(const Result& a, const Result& b, const Case& c) {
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
  const qz::Threading kForms[] = {{2, std::size_t{32} << 20, std::size_t{8} << 20},
                                  {5, 1, 1},
                                  {5, std::size_t{32} << 20, std::size_t{8} << 20},
                                  {3, 4096, 1}};
  for (int i = 0; i < kRuns; ++i) {
    Case c = random_case(rng, false);
    Result one = run_case(c, {1, 0, 0});
    expect_as_model(c, one);
    if (testing::Test::HasFatalFailure()) return;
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
    Result one = run_case(c, {1, 0, 0});
    expect_as_model(c, one);
    if (testing::Test::HasFatalFailure()) return;
    for (const qz::Threading& form : {qz::Threading{4, 1 << 16, 1 << 14}, qz::Threading{}}) {
      expect_same(one, run_case(c, form), c);
      if (testing::Test::HasFatalFailure()) return;
    }
  }
}

}  // namespace
