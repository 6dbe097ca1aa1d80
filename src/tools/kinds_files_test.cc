// The kinds joined to qz's own occurrences: every identifier a run records
// has a classified token at its place, with the same name, over random
// multi-file runs with inclusion, forced breaks, CRs, tabs and long names.

#include "tools/kinds_files.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "run/line_map.h"
#include "run/occurrences.h"
#include "run/run.h"
#include "support/memory_io.h"
#include "tools/tool_io.h"

namespace {

struct Seen {
  std::string name;
  uint32_t file;
  uint32_t line;
  uint32_t column;
};

class Collect final : public qz::OccurrenceSink {
 public:
  void take(const qz::Occurrence* o, std::size_t n) override {
    for (std::size_t i = 0; i < n; ++i) {
      seen.push_back({std::string(o[i].name), o[i].file, static_cast<uint32_t>(o[i].file_line), o[i].column});
    }
  }
  std::vector<Seen> seen;
};

std::string random_text(std::mt19937& rng, int files) {
  const std::string pieces[] = {
      "int ", "alpha", " beta", "(", ")", "{", "}", ";", "\n", "\t", "\r\n", " = ", "0x1F", "12ab",
      "/* c */", "\"s\"", "'c'", "//", "'", "#define M(a) a\n", "#if X\n", "#endif\n", "struct s { int m; } v;\n",
      "static int f(int p) { return p; }\n", std::string(70, 'L'), "#include \"h1.h\"\n", "typedef long t_t;\n",
      "x->y", ".z", "goto out;\nout:\n"};
  std::string text;
  int n = static_cast<int>(rng() % 80);
  for (int i = 0; i < n; ++i) {
    const std::string& p = pieces[rng() % std::size(pieces)];
    if (p.find("#include") != std::string::npos && files == 0) continue;
    text += p;
  }
  return text;
}

TEST(RunKinds, EveryOccurrenceHasItsToken) {
  std::mt19937 rng(2201);
  int joined = 0;
  for (int round = 0; round < 60; ++round) {
    qz::MemoryFileSystem fs;
    fs.add("h1.h", random_text(rng, 0));
    std::vector<std::string> args{"qz", "-il", round % 2 ? "-w40" : "-w254", round % 3 ? "-r" : "-t4"};
    for (int f = 0; f < 3; ++f) {
      std::string name = std::to_string(f);
      name.insert(0, 1, 'f').append(".c");
      fs.add(name, random_text(rng, 1));
      args.push_back(name);
    }
    std::string err_text;
    qz::StringSink err(&err_text);
    qz::Run run(fs, err);
    qz::LineMap map;
    qz::NullSink discard;
    Collect sink;
    run.line_map = &map;
    run.output_sink = &discard;
    run.occurrences = &sink;
    int status = qz::run_qz(run, args, err);
    if (status != 0) continue;  // a malformed include ends the run: nothing to join
    qz::RunKinds kinds(fs, map.names());
    ++joined;
    std::vector<std::set<std::pair<uint32_t, uint32_t>>> places(map.names().size());
    for (const Seen& s : sink.seen) {
      const qz::FileKinds& fk = kinds.of(s.file);
      const qz::KindToken* t = fk.at(s.line, s.column);
      ASSERT_NE(t, nullptr) << s.name << " at " << map.names()[s.file] << ":" << s.line << ":" << s.column
                            << " round " << round;
      EXPECT_EQ(t->length, s.name.size()) << s.name;
      places[s.file].emplace(s.line, s.column);
    }
    // And no token more: every token of a file is recorded (reserved words
    // only with -r), however often the file was included.
    bool reserved_too = args[3] == "-r";
    for (uint32_t f = 0; f < map.names().size(); ++f) {
      std::set<std::pair<uint32_t, uint32_t>> tokens;
      for (const qz::KindToken& t : kinds.of(f).tokens) {
        if (reserved_too || !t.reserved) tokens.emplace(t.line, t.column);
      }
      EXPECT_EQ(tokens, places[f]) << map.names()[f] << " round " << round;
    }
  }
  EXPECT_GT(joined, 30);
}

TEST(RunKinds, UsageReport) {
  qz::MemoryFileSystem fs;
  fs.add("a.c",
         "#include \"a.h\"\n"
         "static int unused_var;\n"
         "int used_var;\n"
         "int run(int param) { return used_var + helper(param) + EXTERNAL_MACRO; }\n");
  fs.add("a.h", "int helper(int);\n#define SHOWN 1\nstruct tag { int member; };\nint x = SHOWN;\n");
  std::vector<std::string> names{"a.c", "a.h"};
  qz::RunKinds kinds(fs, names);
  qz::UsageReport r = qz::usage_report(kinds, names.size(), false);
  // run, tag, member, unused_var, x: defined, used nowhere; the parameter
  // is left out. helper is declared, so it is not from outside.
  EXPECT_EQ(r.defined_unused, (std::vector<std::string>{"member", "run", "tag", "unused_var", "x"}));
  EXPECT_EQ(r.used_undefined, (std::vector<std::string>{"EXTERNAL_MACRO"}));
}

}  // namespace
