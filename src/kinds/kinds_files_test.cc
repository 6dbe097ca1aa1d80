// The kinds joined to qz's own occurrences: every identifier a run records
// has a classified token at its place, with the same name, over random
// multi-file runs with inclusion, forced breaks, CRs, tabs and long names.

#include "kinds/kinds_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "run/line_map.h"
#include "run/occurrences.h"
#include "run/run.h"
#include "support/memory_io.h"
#include "companion/tool_io.h"
#include "where/where.h"

namespace {

using qz::Kind;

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
  qz::WorkerPool pool(2);
  qz::UsageReport r = qz::usage_report(kinds, names.size(), false, pool);
  // run, tag, member, unused_var, x: defined, used nowhere; the parameter
  // is left out. helper is declared, so it is not from outside.
  EXPECT_EQ(r.defined_unused, (std::vector<std::string>{"member", "run", "tag", "unused_var", "x"}));
  EXPECT_EQ(r.used_undefined, (std::vector<std::string>{"EXTERNAL_MACRO"}));

  // A macro used only in file-scope statements is used; one never named
  // again is not.
  fs.add("m.c", "#define DECL(n) extern int n\nDECL(a);\nDECL(b);\n#define SPARE 1\n");
  std::vector<std::string> m_names{"m.c"};
  qz::RunKinds m_kinds(fs, m_names);
  r = qz::usage_report(m_kinds, m_names.size(), false, pool);
  auto listed = [&](const std::string& n) {
    return std::find(r.defined_unused.begin(), r.defined_unused.end(), n) != r.defined_unused.end();
  };
  EXPECT_FALSE(listed("DECL"));
  EXPECT_TRUE(listed("SPARE"));
}

TEST(RunKinds, WhereKindsWorkedByHand) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
  };
  const std::string bump = "int bump(void) { return count++ + LIMIT; }";
  const Case cases[] = {
      // The header is listed after line 1 of a.c, so its line comes first.
      {{"-il", "-K", "count", "a.c"}, 0,
       "a.h:1:externvar:extern int count;\na.c:2:variable:int count;\na.c:3:use:" + bump + "\n"},
      // Definitions, then declarations, then the rest.
      {{"-il", "-d", "count", "a.c"}, 0, "a.c:2:int count;\na.h:1:extern int count;\na.c:3:" + bump + "\n"},
      {{"-il", "-k", "d", "bump", "a.c"}, 0, "a.c:3:" + bump + "\n"},
      {{"-il", "-kp", "-K", "bump", "a.c"}, 0, "a.h:2:prototype:int bump(void);\n"},
      {{"-il", "-k", "c", "bump", "a.c"}, 1, ""},
      // A listing number has no kind.
      {{"-il", "-K", "-n", "2", "a.c"}, 0, "a.h:1:-:extern int count;\n"},
      // In JSON the kind is a field before the text, null for a listing number.
      {{"-il", "-K", "--json", "bump", "a.c"}, 0,
       "{\"identifier\":\"bump\",\"file\":\"a.h\",\"line\":2,\"column\":5,\"listing\":3,\"kind\":\"prototype\","
       "\"text\":\"int bump(void);\"}\n"
       "{\"identifier\":\"bump\",\"file\":\"a.c\",\"line\":3,\"column\":5,\"listing\":5,\"kind\":\"function\","
       "\"text\":\"" + bump + "\"}\n"},
      {{"-il", "--json", "-K", "-n", "2", "a.c"}, 0,
       "{\"identifier\":null,\"file\":\"a.h\",\"line\":1,\"column\":null,\"listing\":2,\"kind\":null,"
       "\"text\":\"extern int count;\"}\n"},
      {{"-il", "--unused", "a.c"}, 0, "bump\n"},
      {{"-il", "--undefined", "a.c"}, 0, "LIMIT\n"},
      {{"-il", "--unused", "--undefined", "a.c"}, 0, "unused bump\nundefined LIMIT\n"},
      {{"-il", "-k", "Q", "bump", "a.c"}, 2, ""},
  };
  for (const Case& c : cases) {
    qz::MemoryFileSystem fs;
    fs.add("a.c", "#include \"a.h\"\nint count;\n" + bump + "\n");
    fs.add("a.h", "extern int count;\nint bump(void);\n");
    std::vector<std::string> argv{"qz-where"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::string out_text, err_text;
    qz::StringSink out(&out_text);
    qz::StringSink err(&err_text);
    int status = qz::qz_where(argv, fs, out, err);
    EXPECT_EQ(status, c.status) << c.args.back() << " " << err_text;
    EXPECT_EQ(out_text, c.out) << c.args[1] << " " << c.args[2];
  }
}

// -d: of a name defined many ways, the function first, then the type, the
// file-scope variable, the member, the parameter and the local, then the
// declaration and the uses; each rank in listing order.
TEST(RunKinds, DefinitionsOrderedByWhatAReaderWants) {
  qz::MemoryFileSystem fs;
  fs.add("a.c",
         "struct pos { int at; };\n"             // 1 member
         "int use_at(int at) { return at; }\n"  // 2 parameter (first place), use
         "int at(void);\n"                       // 3 prototype
         "typedef long at_t;\n"
         "static int at(void) { int at = 0; return at; }\n"  // 5 function, local
         "struct at { int x; };\n"               // 6 struct tag
         "long at_v, at;\n");                    // 7 file-scope variable
  std::vector<std::string> argv{"qz-where", "-d", "-K", "at", "a.c"};
  std::string out_text, err_text;
  qz::StringSink out(&out_text);
  qz::StringSink err(&err_text);
  EXPECT_EQ(qz::qz_where(argv, fs, out, err), 0) << err_text;
  EXPECT_EQ(out_text,
            "a.c:5:function:static int at(void) { int at = 0; return at; }\n"
            "a.c:6:struct:struct at { int x; };\n"
            "a.c:7:variable:long at_v, at;\n"
            "a.c:1:member:struct pos { int at; };\n"
            "a.c:2:parameter:int use_at(int at) { return at; }\n"
            "a.c:3:prototype:int at(void);\n");
}

// A macro #defined in a header of the run defines its argument in the file
// that calls it.
TEST(RunKinds, DefinitionsMadeByAHeadersMacro) {
  qz::MemoryFileSystem fs;
  fs.add("a.c", "#include \"locks.h\"\nstatic DEFINE_SPINLOCK(big_lock);\nvoid f(void) { spin_lock(&big_lock); }\n");
  fs.add("locks.h", "#define DEFINE_SPINLOCK(x) spinlock_t x = __SPIN_LOCK_UNLOCKED(x)\n");
  std::vector<std::string> argv{"qz-where", "-il", "-d", "-K", "big_lock", "a.c"};
  std::string out_text, err_text;
  qz::StringSink out(&out_text);
  qz::StringSink err(&err_text);
  EXPECT_EQ(qz::qz_where(argv, fs, out, err), 0) << err_text;
  EXPECT_EQ(out_text,
            "a.c:2:variable:static DEFINE_SPINLOCK(big_lock);\n"
            "a.c:3:use:void f(void) { spin_lock(&big_lock); }\n");
}

// Files classified side by side share the run's macros: each macro is
// worked out once, by whichever piece asks first.
TEST(RunKinds, MacrosOfTheRunSharedByThePool) {
  qz::MemoryFileSystem fs;
  fs.add("m.h", "#define DEF(x) int x\n#define DEF2(x) DEF(x)\n#define PASTE(x) long x##_count\n");
  std::vector<std::string> names{"m.h"};
  std::vector<std::string> want;
  for (int f = 0; f < 12; ++f) {
    std::string n = std::to_string(f);
    std::string file = "f";
    file += n;
    file += ".c";
    std::string text = "DEF2(v";
    text.append(n).append(");\nDEF(w").append(n).append(");\nPASTE(p").append(n).append(");\n");
    fs.add(file, text);
    names.push_back(file);
    want.push_back(std::string("v").append(n));
    want.push_back(std::string("w").append(n));
  }
  std::sort(want.begin(), want.end());
  qz::RunKinds kinds(fs, names);
  qz::WorkerPool pool(4);
  qz::UsageReport r = qz::usage_report(kinds, names.size(), false, pool);
  // v and w are variables nobody uses; the macros are used by their calls;
  // p is the stem of a pasted name, no name of its own.
  EXPECT_EQ(r.defined_unused, want);
  EXPECT_TRUE(r.used_undefined.empty()) << r.used_undefined.front();
  for (std::size_t f = 1; f < names.size(); ++f) {
    ASSERT_EQ(kinds.of(static_cast<uint32_t>(f)).made.size(), 1u) << names[f];
    EXPECT_EQ(kinds.of(static_cast<uint32_t>(f)).made[0].name,
              std::string("p").append(std::to_string(f - 1)).append("_count"));
  }
}

TEST(RunKinds, DefinitionRankTable) {
  // Each row ranks strictly after the one before it; kinds in a row tie.
  const std::vector<std::vector<Kind>> rows = {
      {Kind::kFunction},
      {Kind::kMacro},
      {Kind::kTypedef, Kind::kStruct, Kind::kUnion, Kind::kEnum},
      {Kind::kVariable, Kind::kEnumerator},
      {Kind::kMember},
      {Kind::kParameter},
      {Kind::kLocal},
      {Kind::kLabel, Kind::kMacroParam},
      {Kind::kPrototype, Kind::kExtern},
      {Kind::kOther, Kind::kCall, Kind::kMemberAccess, Kind::kMacroBody, Kind::kCondition, Kind::kUndef},
  };
  int before = -1;
  std::size_t seen = 0;
  for (const auto& row : rows) {
    int rank = qz::definition_rank(row[0], false);
    EXPECT_GT(rank, before) << qz::kind_info(row[0]).name;
    for (Kind k : row) EXPECT_EQ(qz::definition_rank(k, false), rank) << qz::kind_info(k).name;
    before = rank;
    seen += row.size();
  }
  EXPECT_EQ(seen, qz::kKindCount);
  // A static definition in the asking file comes before any function; a
  // declaration or use stays where it was.
  for (Kind k : {Kind::kVariable, Kind::kFunction, Kind::kLocal}) {
    EXPECT_LT(qz::definition_rank(k, true), qz::definition_rank(Kind::kFunction, false));
  }
  EXPECT_EQ(qz::definition_rank(Kind::kPrototype, true), qz::definition_rank(Kind::kPrototype, false));
  EXPECT_EQ(qz::definition_rank(Kind::kCall, true), qz::definition_rank(Kind::kCall, false));
}

}  // namespace
