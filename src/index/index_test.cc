// The kept index: its files read back as written, every damaged form told
// with a reason, and (with runs of qz) its answers held to a run without it.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>
#include <tuple>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/file_system.h"
#include "base/mapped_file.h"
#include "support/memory_io.h"
#include "companion/answers.h"
#include "index/index_build.h"
#include "index/index_format.h"
#include "index/index_lookup.h"
#include "index/index_query.h"
#include "where/index_where.h"
#include "where/where.h"
#include "index_fuzz_input.h"

namespace {

namespace fsys = std::filesystem;

TEST(IndexFormat, VarintsReadBackAndRefuseOverruns) {
  for (uint64_t v : {uint64_t{0}, uint64_t{1}, uint64_t{127}, uint64_t{128}, uint64_t{300},
                     uint64_t{1} << 35, ~uint64_t{0}}) {
    std::string s;
    qz::put_varint(s, v);
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    uint64_t got = 0;
    ASSERT_TRUE(qz::get_varint(p, p + s.size(), got)) << v;
    EXPECT_EQ(got, v);
    EXPECT_EQ(p, reinterpret_cast<const unsigned char*>(s.data()) + s.size());
    p = reinterpret_cast<const unsigned char*>(s.data());
    if (s.size() > 1) {
      EXPECT_FALSE(qz::get_varint(p, p + s.size() - 1, got)) << v;
    }
  }
  std::string eleven(11, '\xff');
  const auto* p = reinterpret_cast<const unsigned char*>(eleven.data());
  uint64_t got;
  EXPECT_FALSE(qz::get_varint(p, p + eleven.size(), got));
}

// A pack made by hand: two files, a header's lines in the middle of a
// unit's, places told by the segments and places that are not.
qz::PackContents sample_pack() {
  qz::PackContents c;
  c.units = {{"main.c", false, true, 1, 0}, {"gone.c", true, false, 1, 0}};
  qz::FileRecord main_c{"main.c", true, true, true, 1, 2, 30, 40, 50};
  qz::FileRecord defs{"defs.h", true, true, true, 1, 3, 10, 41, 51};
  qz::FileRecord gone{"gone.c", false, false, true, 0, 0, 0, 0, 0};
  c.files = {main_c, defs, gone};
  // Listing 1-2: main.c 1-2; 3-4: defs.h 1-2; 5-9: main.c 3-7.
  c.segments = {{1, 1, 0}, {3, 1, 1}, {5, 3, 0}};
  c.line_end = 10;
  std::string count, max;
  qz::Place prev;
  qz::Place p1{3, 3, 5, 1, 1, 'v'};
  qz::Place p2{6, 6, 12, 0, 4, '?'};
  qz::Place p3{6, 6, 20, 0, 4, '?'};
  qz::Place p4{9, 8, 70, 0, 6, 'c'};  // behind a forced break: recorded under the next line
  qz::PlaceEncoder::put(count, p1, prev, true);
  qz::PlaceEncoder::put(count, p2, p1, true);
  qz::PlaceEncoder::put(count, p3, p2, true);
  qz::PlaceEncoder::put(count, p4, p3, true);
  qz::Place m1{4, 4, 9, 1, 7, '?'};  // a line the segments do not tell: kept whole
  qz::PlaceEncoder::put(max, m1, qz::Place{}, false);
  c.encoded = {{"count", count}, {"MAX", max}, {"a", std::string()}};
  // The definitions table: count's definition (p1, a variable) alone.
  std::string count_definitions;
  qz::PlaceEncoder::put(count_definitions, p1, prev, true);
  c.encoded_definitions = {{"count", count_definitions}};
  return c;
}

std::vector<std::string> shown(const std::vector<qz::Place>& places) {
  std::vector<std::string> out;
  for (const qz::Place& p : places) {
    out.push_back(std::to_string(p.recorded_line) + "/" + std::to_string(p.shown_line) + " f" +
                  std::to_string(p.file) + ":" + std::to_string(p.file_line) + ":" + std::to_string(p.column) +
                  " " + p.kind);
  }
  return out;
}

TEST(IndexFormat, APackReadsBackAsWritten) {
  std::string bytes = qz::write_pack(sample_pack());
  qz::PackReader r;
  std::string why;
  ASSERT_TRUE(r.open(bytes, &why)) << why;
  ASSERT_TRUE(r.load_tables(&why)) << why;
  EXPECT_EQ(r.line_end(), 10);
  ASSERT_EQ(r.units().size(), 2u);
  EXPECT_EQ(r.units()[1].name, "gone.c");
  EXPECT_TRUE(r.units()[1].from_names_file);
  EXPECT_FALSE(r.units()[1].opened);
  ASSERT_EQ(r.files().size(), 3u);
  EXPECT_EQ(r.files()[1].name, "defs.h");
  EXPECT_EQ(r.files()[1].mtime_ns, 41);
  EXPECT_EQ(r.files()[1].content_hash, 51u);
  std::vector<qz::Place> places;
  ASSERT_TRUE(r.find("count", places, &why)) << why;
  EXPECT_EQ(shown(places), (std::vector<std::string>{"3/3 f1:1:5 v", "6/6 f0:4:12 ?", "6/6 f0:4:20 ?",
                                                     "9/8 f0:6:70 c"}));
  places.clear();
  ASSERT_TRUE(r.find("MAX", places, &why));
  EXPECT_EQ(shown(places), (std::vector<std::string>{"4/4 f1:7:9 ?"}));
  places.clear();
  for (const char* none : {"", "b", "coun", "counts", "zzz", "A"}) {
    ASSERT_TRUE(r.find(none, places, &why)) << none;
    EXPECT_TRUE(places.empty()) << none;
  }
  std::vector<std::string_view> names;
  ASSERT_TRUE(r.names(names, &why));
  EXPECT_EQ(names, (std::vector<std::string_view>{"MAX", "a", "count"}));
  // Definitions alone: count's one, none of MAX's.
  places.clear();
  ASSERT_TRUE(r.find("count", places, &why, true)) << why;
  EXPECT_EQ(shown(places), (std::vector<std::string>{"3/3 f1:1:5 v"}));
  places.clear();
  ASSERT_TRUE(r.find("MAX", places, &why, true)) << why;
  EXPECT_TRUE(places.empty());
  uint32_t file;
  qz::LineNumber line;
  ASSERT_TRUE(qz::locate_in(r.segments(), r.line_end(), 5, file, line));
  EXPECT_EQ(file, 0u);
  EXPECT_EQ(line, 3);
  EXPECT_FALSE(qz::locate_in(r.segments(), r.line_end(), 10, file, line));
}

// The offsets of every 16th line a pack keeps, worked out by hand: a line
// begins the text or follows a line end with a byte after it.
TEST(IndexFormat, LineGroupStarts) {
  auto times = [](int n, const std::string& line) {
    std::string s;
    for (int i = 0; i < n; ++i) s += line;
    return s;
  };
  struct Case {
    std::string text;
    std::vector<uint32_t> starts;
  };
  const Case cases[] = {
      {"", {0, 0}},
      {"a", {0, 1}},
      {"a\n", {0, 2}},
      {"a\nb", {0, 3}},
      {times(16, "x\n"), {0, 32}},  // no 17th line: nothing follows the last line end
      {times(16, "x\n") + "y", {0, 32, 33}},
      {times(17, "x\n"), {0, 32, 34}},
      {times(33, "ab\n"), {0, 48, 96, 99}},
      {"\n\n" + times(15, "\n"), {0, 16, 17}},
  };
  for (const Case& c : cases) EXPECT_EQ(qz::line_group_starts(c.text), c.starts) << c.text;
}

// A pack of 1,000 names, more than the fence's stretches of 256: every
// name is found at the edges of the stretches, names between them are not,
// and a prefix runs across an edge.
TEST(IndexFormat, NamesFoundAcrossTheFencesStretches) {
  qz::PackContents c = sample_pack();
  c.encoded.clear();
  c.encoded_definitions.clear();
  auto name = [](int i) {
    char n[8];
    std::snprintf(n, sizeof n, "n%04d", i);
    return std::string(n);
  };
  for (int i = 0; i < 1000; ++i) {
    std::string bytes;
    qz::PlaceEncoder::put(bytes, qz::Place{1, 1, static_cast<uint32_t>(1 + i), 0, 1, 'v'}, qz::Place{}, true);
    c.encoded.emplace_back(name(i), bytes);
  }
  std::string file = qz::write_pack(std::move(c));
  qz::PackReader r;
  std::string why;
  ASSERT_TRUE(r.open(file, &why)) << why;
  for (int i : {0, 1, 254, 255, 256, 257, 511, 512, 513, 767, 768, 998, 999}) {
    std::vector<qz::Place> places;
    ASSERT_TRUE(r.find(name(i), places, &why)) << why;
    EXPECT_EQ(shown(places), (std::vector<std::string>{"1/1 f0:1:" + std::to_string(1 + i) + " v"})) << i;
  }
  for (const std::string& none : {std::string("a"), std::string("n"), name(255) + "x", name(256) + "0",
                                   std::string("n1000"), std::string("z")}) {
    std::vector<qz::Place> places;
    ASSERT_TRUE(r.find(none, places, &why)) << why;
    EXPECT_TRUE(places.empty()) << none;
  }
  std::vector<std::string_view> names;
  ASSERT_TRUE(r.names_with_prefix("n02", 0, names, &why)) << why;
  ASSERT_EQ(names.size(), 100u);
  EXPECT_EQ(names.front(), "n0200");
  EXPECT_EQ(names.back(), "n0299");
  names.clear();
  ASSERT_TRUE(r.names_with_prefix("n0999", 0, names, &why)) << why;
  EXPECT_EQ(names, (std::vector<std::string_view>{"n0999"}));
}

// A pack's line starts read back by file, and a damaged table is a reason.
TEST(IndexFormat, LineStartsReadBackAndDamageIsTold) {
  struct Case {
    std::vector<std::vector<uint32_t>> kept;
    uint32_t file;
    bool ok;
    std::vector<uint32_t> starts;
    std::string why;
  };
  const Case cases[] = {
      {{{0, 40, 90}, {}, {0, 5}}, 0, true, {0, 40, 90}, ""},
      {{{0, 40, 90}, {}, {0, 5}}, 1, true, {}, ""},
      {{{0, 40, 90}, {}, {0, 5}}, 2, true, {0, 5}, ""},
      {{{0, 40, 90}}, 2, true, {}, ""},  // files past the table's end keep none
      {{{0, 40, 30}}, 0, false, {}, "damaged (a bad table of line starts)"},
      {{{7}}, 0, false, {}, "damaged (a bad table of line starts)"},
      {{{0, 5}}, 3, false, {}, "damaged (a bad table)"},  // no such file
  };
  for (const Case& c : cases) {
    qz::PackContents contents = sample_pack();
    contents.line_starts = c.kept;
    std::string bytes = qz::write_pack(std::move(contents));
    qz::PackReader r;
    std::string why;
    ASSERT_TRUE(r.open(bytes, &why) && r.load_places_tables(&why)) << why;
    std::vector<uint32_t> starts;
    EXPECT_EQ(r.line_starts(c.file, starts, &why), c.ok) << c.file;
    if (c.ok) {
      EXPECT_EQ(starts, c.starts) << c.file;
    } else {
      EXPECT_EQ(why, c.why) << c.file;
    }
  }
}

TEST(IndexFormat, AManifestReadsBackAsWritten) {
  qz::Manifest m;
  m.generation = 7;
  m.made_ns = 123456789;
  m.switches = {"-is", "-t4", "-w78"};
  m.operands = {"a.c", "-x.c"};
  m.names_file = "names";
  m.unopened = {"gone.c"};
  m.tree = "../..";
  m.reading = 1;
  m.macros_digest = 0x0123456789abcdefu;
  // Two packs, each with its two filters (whole 64-byte blocks).
  for (auto [file, base, end, units, sum] : {std::tuple<const char*, int, int, int, int>{"pack-1", 0, 11, 2, 99},
                                             std::tuple<const char*, int, int, int, int>{"pack-2", 10, 4, 1, 98}}) {
    qz::PackEntry e;
    e.file = file;
    e.base = base;
    e.line_end = end;
    e.units = static_cast<uint64_t>(units);
    e.header_checksum = static_cast<uint64_t>(sum);
    e.filter = std::string(128, static_cast<char>(sum));
    e.definitions_filter = std::string(64, 'd');
    m.packs.push_back(e);
  }
  qz::Manifest back;
  std::string why;
  ASSERT_TRUE(qz::read_manifest(qz::write_manifest(m), back, &why)) << why;
  EXPECT_EQ(back.generation, 7u);
  EXPECT_EQ(back.made_ns, 123456789);
  EXPECT_EQ(back.switches, m.switches);
  EXPECT_EQ(back.operands, m.operands);
  EXPECT_EQ(back.names_file, "names");
  EXPECT_EQ(back.unopened, m.unopened);
  EXPECT_EQ(back.tree, "../..");
  EXPECT_EQ(back.reading, 1);
  EXPECT_EQ(back.macros_digest, 0x0123456789abcdefu);
  ASSERT_EQ(back.packs.size(), 2u);
  EXPECT_EQ(back.packs[1].file, "pack-2");
  EXPECT_EQ(back.packs[1].base, 10);
  EXPECT_EQ(back.packs[1].header_checksum, 98u);
  // The filters are found where they stand, not copied.
  const std::string written = qz::write_manifest(m);
  ASSERT_TRUE(qz::read_manifest(written, back, &why)) << why;
  EXPECT_EQ(written.substr(back.packs[1].filter_at, back.packs[1].filter_size), std::string(128, 'b'));
  EXPECT_EQ(written.substr(back.packs[1].definitions_filter_at, back.packs[1].definitions_filter_size),
            std::string(64, 'd'));
  qz::Manifest ragged = m;
  ragged.packs[0].filter.pop_back();
  EXPECT_FALSE(qz::read_manifest(qz::write_manifest(ragged), back, &why));
  // Packs must follow one another and be plain names in the folder.
  for (const char* bad : {"../x", ".hidden", ""}) {
    qz::Manifest worse = m;
    worse.packs[0].file = bad;
    EXPECT_FALSE(qz::read_manifest(qz::write_manifest(worse), back, &why)) << bad;
  }
  qz::Manifest gap = m;
  gap.packs[1].base = 11;
  EXPECT_FALSE(qz::read_manifest(qz::write_manifest(gap), back, &why));
  EXPECT_EQ(why, "damaged (a bad table)");
  // Two readings are known.
  qz::Manifest unknown = m;
  unknown.reading = 2;
  EXPECT_FALSE(qz::read_manifest(qz::write_manifest(unknown), back, &why));
  EXPECT_EQ(why, "damaged (a bad table)");
}

// Every damaged form of a pack: the reason, and never a crash. Each byte
// flipped anywhere is found by a checksum.
TEST(IndexFormat, DamagedPacksAreToldWithTheirReason) {
  const std::string good = qz::write_pack(sample_pack());
  auto reason = [](const std::string& bytes) {
    qz::PackReader r;
    std::string why;
    if (!r.open(bytes, &why)) return why;
    std::vector<qz::Place> places;
    if (!r.load_tables(&why) || !r.find("count", places, &why) || !r.find("MAX", places, &why)) return why;
    std::vector<std::string_view> names;
    if (!r.names(names, &why)) return why;
    return std::string("read");
  };
  EXPECT_EQ(reason(good), "read");
  std::string future = good;
  future[8] = static_cast<char>(qz::kIndexVersion + 1);
  // An index of the format before this one, whose places have no kinds.
  std::string older = good;
  older[8] = static_cast<char>(qz::kIndexVersion - 1);
  std::string manifest = qz::write_manifest(qz::Manifest{});
  struct Case {
    std::string bytes;
    std::string why;
  };
  const Case cases[] = {
      {"", "not a qz index (its first bytes are not an index's)"},
      {"int main(void) { return 0; }\n", "not a qz index (its first bytes are not an index's)"},
      {good.substr(0, 20), "truncated (the header is cut short)"},
      {good.substr(0, good.size() - 1), "truncated (shorter than its header says)"},
      {good.substr(0, 200), "truncated (shorter than its header says)"},
      {good + "x", "damaged (longer than its header says)"},
      {future, "made by a newer qz-index (a format this one cannot read)"},
      {older, "made by an older qz-index (a format this one no longer reads)"},
      {manifest, "not an index pack"},
  };
  for (const Case& c : cases) EXPECT_EQ(reason(c.bytes), c.why) << c.bytes.size();
  for (std::size_t i = 0; i < good.size(); ++i) {
    std::string bad = good;
    bad[i] = static_cast<char>(bad[i] ^ 0x20);
    std::string why = reason(bad);
    EXPECT_NE(why, "read") << i;
    EXPECT_TRUE(why.starts_with("damaged") || why.starts_with("not ") || why.starts_with("truncated") ||
                why.starts_with("made by") || why.starts_with("of an unknown"))
        << i << ": " << why;
  }
}

TEST(Answers, TheThreeForms) {
  std::string text;
  class Sink final : public qz::ByteSink {
   public:
    explicit Sink(std::string* t) : t_(t) {}
    bool write_block(const char* b, std::size_t n) override {
      t_->append(b, n);
      return true;
    }
    std::string* t_;
  } sink(&text);
  qz::OutStream out(&sink);
  qz::Answer a{"count", "src/a.c", 12, 5, 40, "\tint count; /* \"x\" \\ */"};
  qz::write_answer(out, a, qz::AnswerForm::kPlain);
  qz::write_answer(out, a, qz::AnswerForm::kColumn);
  qz::write_answer(out, a, qz::AnswerForm::kJson);
  qz::Answer n{"", "b.h", 3, 0, 7, std::string_view("caf\xc3\xa9 \xe9\x01", 8)};
  qz::write_answer(out, n, qz::AnswerForm::kColumn);
  qz::write_answer(out, n, qz::AnswerForm::kJson);
  out.finish();
  EXPECT_EQ(text,
            "src/a.c:12:\tint count; /* \"x\" \\ */\n"
            "src/a.c:12:5:\tint count; /* \"x\" \\ */\n"
            "{\"identifier\":\"count\",\"file\":\"src/a.c\",\"line\":12,\"column\":5,\"listing\":40,"
            "\"text\":\"\\tint count; /* \\\"x\\\" \\\\ */\"}\n"
            "b.h:3:1:caf\xc3\xa9 \xe9\x01\n"
            "{\"identifier\":null,\"file\":\"b.h\",\"line\":3,\"column\":null,\"listing\":7,"
            "\"text\":\"caf\xc3\xa9 \\u00e9\\u0001\"}\n");
}

// Tables that contradict themselves behind right checksums (the writer
// checks nothing, so each is written as a damaged index would read): every
// one is refused by the reader's own checks, never read past its tables.
TEST(IndexFormat, TablesWrongBehindRightChecksums) {
  struct Case {
    const char* what;
    std::function<void(qz::PackContents&)> spoil;
    const char* why;
  };
  const Case cases[] = {
      {"a segment naming a file past the table", [](qz::PackContents& c) { c.segments[1].file = 3; },
       "damaged (a bad table)"},
      {"segments out of order", [](qz::PackContents& c) { c.segments[2].listing_line = 2; },
       "damaged (a bad table)"},
      {"a segment past the pack's end", [](qz::PackContents& c) { c.segments[2].listing_line = 11; },
       "damaged (a bad table)"},
      {"a unit past the pack's end", [](qz::PackContents& c) { c.units[0].first_line = 11; }, "damaged (a bad table)"},
      {"a place naming a file past the table",
       [](qz::PackContents& c) {
         std::string max;
         qz::PlaceEncoder::put(max, qz::Place{4, 4, 9, 3, 7, 'v'}, qz::Place{}, false);
         c.encoded[1].second = max;
       },
       "damaged (a bad list of places)"},
      {"a place past the pack's end",
       [](qz::PackContents& c) {
         std::string max;
         qz::PlaceEncoder::put(max, qz::Place{12, 12, 9, 1, 7, 'v'}, qz::Place{}, false);
         c.encoded[1].second = max;
       },
       "damaged (a bad list of places)"},
  };
  for (const Case& c : cases) {
    qz::PackContents contents = sample_pack();
    c.spoil(contents);
    const std::string bytes = qz::write_pack(contents);
    qz::PackReader r;
    std::string why;
    ASSERT_TRUE(r.open(bytes, &why)) << c.what << ": " << why;
    std::vector<qz::Place> places;
    bool read = r.load_tables(&why) && r.find("MAX", places, &why);
    EXPECT_FALSE(read) << c.what;
    EXPECT_EQ(why, c.why) << c.what;
  }
}

// --- Whole indexes, made by runs of qz over files on disk ---

// A fresh folder of the test's own (absolute, so that file names are the
// same from anywhere), removed afterwards.
struct Tree {
  std::string root;
  Tree() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process's number too: two builds may run the same test at once.
    root = (fsys::temp_directory_path() /
            ("qz-index-" + std::string(info->name()) + "-" + std::to_string(::getpid()))).string();
    fsys::remove_all(root);
    fsys::create_directories(root);
  }
  ~Tree() { fsys::remove_all(root); }
  std::string path(const std::string& name) const { return root + "/" + name; }
  void write(const std::string& name, const std::string& text) const {
    fsys::create_directories(fsys::path(path(name)).parent_path());
    std::ofstream out(path(name), std::ios::binary | std::ios::trunc);
    out << text;
  }
  std::string index() const { return path(".qz-index"); }
};

struct Result {
  int status = -1;
  std::string out;
  std::string err;
  bool operator==(const Result& o) const { return status == o.status && out == o.out; }
};

std::ostream& operator<<(std::ostream& os, const Result& r) {
  return os << "status " << r.status << "\n" << r.out << "---- err\n" << r.err;
}

// qz-where's answers from a run of qz.
Result from_run(const std::vector<std::string>& args) {
  Result r;
  std::vector<std::string> argv{"qz-where"};
  argv.insert(argv.end(), args.begin(), args.end());
  qz::RealFileSystem fs;
  qz::StringSink out(&r.out), err(&r.err);
  r.status = qz::qz_where(argv, fs, out, err);
  return r;
}

// qz-where's answers from the index in folder.
Result from_index(const std::string& folder, const std::vector<qz::IndexQuery>& queries,
                  qz::AnswerForm form = qz::AnswerForm::kPlain) {
  Result r;
  qz::IndexRequest req;
  req.queries = queries;
  req.folder = folder;
  req.form = form;
  qz::StringSink out(&r.out), err(&r.err);
  r.status = qz::where_from_index(req, out, err);
  return r;
}

// One name asked of the index by kind: -k letters (none: every kind),
// -K with show, -d with first, from the place at (--at) when given.
Result ask_by_kind(const std::string& folder, const std::string& name, const std::string& letters, bool show,
                   bool first = false, const std::string& at = "") {
  qz::IndexRequest req;
  req.queries = {{qz::IndexQuery::Type::kName, name, 0, name}};
  req.folder = folder;
  req.show_kind = show;
  req.kinds.definitions_first = first;
  char bad = '\0';
  if (!letters.empty()) {
    EXPECT_TRUE(qz::read_kind_choice(letters, req.kinds, bad));
  }
  if (!at.empty()) {
    EXPECT_EQ(qz::read_asking_place(at, req.at), "");
  }
  Result r;
  qz::StringSink out(&r.out), err(&r.err);
  r.status = qz::where_from_index(req, out, err);
  return r;
}

// Asked as qz-where asks: cut to the 65 characters the scanner keeps.
qz::IndexQuery name_query(const std::string& name) {
  return {qz::IndexQuery::Type::kName, name.substr(0, 65), 0, name};
}
qz::IndexQuery number_query(qz::LineNumber n) {
  return {qz::IndexQuery::Type::kNumber, "", n, std::to_string(n)};
}

// Makes the index of the switches and files in folder; returns the status.
int make(const std::string& folder, const std::vector<std::string>& switches, const std::vector<std::string>& files,
         std::string* err_text = nullptr) {
  std::vector<std::string> args{"qz-index", "-x", folder};
  args.insert(args.end(), switches.begin(), switches.end());
  args.insert(args.end(), files.begin(), files.end());
  std::string out, err;
  qz::StringSink out_sink(&out), err_sink(&err);
  int status = qz::qz_index(args, out_sink, err_sink);
  if (err_text != nullptr) *err_text = err;
  return status;
}

int update(const std::string& folder, std::string* err_text = nullptr) {
  std::string out, err;
  qz::StringSink out_sink(&out), err_sink(&err);
  int status = qz::qz_index({"qz-index", "-x", folder, "-u"}, out_sink, err_sink);
  if (err_text != nullptr) *err_text = err;
  return status;
}

// A random tree of sources: identifiers of every length up to past the cut,
// tabs, comments and strings, CR LF line ends, lines long enough to break,
// local includes of higher-numbered headers (some missing), files without a
// last line end, empty files.
struct RandomTree {
  std::mt19937& rng;
  const Tree& tree;
  int files;
  int pick(int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); }
  std::string name(int f) const { return tree.path(leaf(f)); }
  std::string source(int f) {
    std::string text;
    int count = pick(5) == 0 ? 0 : 1 + pick(10);
    for (int i = 0; i < count; ++i) {
      std::string line;
      if (pick(6) == 0 && f + 1 < files + 2) {
        line = "#include \"" + name(f + 1 + pick(files + 1 - f)) + "\"";
      } else {
        // Now and then a line of C whose names have kinds other than a use.
        if (pick(4) == 0) {
          static const char* const kFragments[] = {
              "#define id1(id2) id3", "struct id4 { int id5; };", "int id6(int id7) { id8(id0); }",
              "typedef int id2;", "enum id3 { id4, id5 };", "id6: id7->id8 = id0.id1;", "extern int id2(void);",
              "#if id3", "#undef id4", "static int id5 = id6;"};
          line += kFragments[pick(10)];
          line += pick(2) == 0 ? " " : "";
        }
        for (int w = pick(8); w > 0; --w) {
          switch (pick(7)) {
            case 0: line += std::string(static_cast<std::size_t>(1 + pick(70)), static_cast<char>('a' + pick(3))); break;
            case 1: line += "\t"; break;
            case 2: line += "/* not_me */"; break;
            case 3: line += "\"nor_me\""; break;
            case 4: line += "int"; break;
            case 5: line += std::string(1, static_cast<char>('\x01' + pick(3))); break;
            default: line.append("id").append(std::to_string(pick(9))); break;
          }
          line += pick(3) == 0 ? "" : " ";
        }
      }
      text += line;
      bool last = i + 1 == count;
      if (!(last && pick(3) == 0)) text += pick(4) == 0 ? "\r\n" : "\n";
    }
    return text;
  }
  std::string leaf(int f) const {
    std::string n = "f";
    n += std::to_string(f);
    n += f % 3 == 0 ? ".c" : ".h";
    return n;
  }
  void write_all() {
    for (int f = 0; f < files; ++f) tree.write(leaf(f), source(f));
  }
  std::vector<std::string> switches() {
    std::vector<std::string> s;
    switch (pick(4)) {
      case 0: s.push_back("-il"); break;
      case 1: s.push_back("-i"); break;
      case 2: s.push_back("-is"); break;
      default: break;
    }
    if (pick(2) == 0) s.push_back("-w" + std::to_string(31 + pick(224)));
    if (pick(2) == 0) s.push_back("-t" + std::to_string(2 + pick(9)));
    if (pick(3) == 0) s.push_back("-r");
    // System includes are looked for under the tree.
    s.push_back("-p" + tree.root + "/");
    return s;
  }
};

std::string joined(const std::vector<std::string>& v) {
  std::string s;
  for (const std::string& a : v) s += a + " ";
  return s;
}

// Every question the index answers, asked of it and of a run: each
// identifier the sources may hold, each listing number and one past them.
void expect_same_answers(const std::string& folder, const std::vector<std::string>& switches,
                         const std::vector<std::string>& files, const std::string& shown) {
  std::vector<std::string> names{"int", "nowhere", "not_me", std::string(65, 'a'), std::string(66, 'a')};
  for (int i = 0; i < 9; ++i) names.push_back("id" + std::to_string(i));
  for (char c : {'a', 'b', 'c'}) {
    for (int n : {1, 2, 7, 31, 32, 33, 64}) names.push_back(std::string(static_cast<std::size_t>(n), c));
  }
  for (const std::string& n : names) {
    std::vector<std::string> args = switches;
    args.insert(args.end(), {"-e", n});
    args.insert(args.end(), files.begin(), files.end());
    Result run = from_run(args);
    Result index = from_index(folder, {name_query(n)});
    EXPECT_EQ(index, run) << shown << " identifier " << n;
  }
  // The other forms, patterns and every occurrence, a run's and the index's.
  struct Form {
    std::vector<std::string> args;
    qz::AnswerForm form;
    bool every;
  };
  for (const Form& f : {Form{{"-c"}, qz::AnswerForm::kColumn, false}, Form{{"--json", "-a"}, qz::AnswerForm::kJson, true},
                        Form{{"-a"}, qz::AnswerForm::kPlain, true}}) {
    for (const char* pattern : {"id*", "[ab]*", "?"}) {
      std::vector<std::string> args = switches;
      args.insert(args.end(), f.args.begin(), f.args.end());
      args.insert(args.end(), {"-g", pattern, "-e", "id3", "-n", "2"});
      args.insert(args.end(), files.begin(), files.end());
      Result run = from_run(args);
      qz::IndexRequest req;
      req.queries = {{qz::IndexQuery::Type::kPattern, pattern, 0, pattern}, name_query("id3"), number_query(2)};
      req.folder = folder;
      req.form = f.form;
      req.every = f.every;
      Result index;
      qz::StringSink out(&index.out), err(&index.err);
      index.status = qz::where_from_index(req, out, err);
      EXPECT_EQ(index, run) << shown << " " << joined(f.args) << " -g " << pattern;
    }
  }
  // The kinds: printed, kept by letters, definitions first, every place or
  // each line once; patterns, names and a listing number together.
  for (const std::vector<std::string>& kind_args :
       std::vector<std::vector<std::string>>{{"-K"}, {"-kd"}, {"-d", "-K"}, {"-k", "fcMo", "-a", "-K"},
                                             {"-d", "-a"}, {"-kvzm", "-d", "-K"}, {"-d", "-K", "--json"}}) {
    std::vector<std::string> args = switches;
    args.insert(args.end(), kind_args.begin(), kind_args.end());
    args.insert(args.end(), {"-g", "id*", "-e", "int", "-e", "id2", "-n", "3"});
    args.insert(args.end(), files.begin(), files.end());
    Result run = from_run(args);
    qz::IndexRequest req;
    req.queries = {{qz::IndexQuery::Type::kPattern, "id*", 0, "id*"}, name_query("int"), name_query("id2"),
                   number_query(3)};
    req.folder = folder;
    for (std::size_t a = 0; a < kind_args.size(); ++a) {
      const std::string& k = kind_args[a];
      char bad = '\0';
      if (k == "-K") req.show_kind = true;
      if (k == "--json") req.form = qz::AnswerForm::kJson;
      if (k == "-d") req.kinds.definitions_first = true;
      if (k == "-a") req.every = true;
      if (k == "-k") {
        ASSERT_TRUE(qz::read_kind_choice(kind_args[++a], req.kinds, bad));
      } else if (k.size() > 2 && k.starts_with("-k")) {
        ASSERT_TRUE(qz::read_kind_choice(k.substr(2), req.kinds, bad));
      }
    }
    Result index;
    qz::StringSink out(&index.out), err(&index.err);
    index.status = qz::where_from_index(req, out, err);
    EXPECT_EQ(index, run) << shown << " " << joined(kind_args);
  }
  for (qz::LineNumber n = 1; n < 400; ++n) {
    std::vector<std::string> args = switches;
    args.insert(args.end(), {"-n", std::to_string(n)});
    args.insert(args.end(), files.begin(), files.end());
    Result run = from_run(args);
    Result index = from_index(folder, {number_query(n)});
    EXPECT_EQ(index, run) << shown << " number " << n;
    if (run.status == 1) break;
  }
}


TEST(IndexAnswers, AsARunGivesThemOverRandomTrees) {
  std::mt19937 rng(2121);
  for (int round = 0; round < 10; ++round) {
    Tree tree;
    RandomTree gen{rng, tree, 3 + static_cast<int>(rng() % 6)};
    gen.write_all();
    std::vector<std::string> switches = gen.switches();
    std::vector<std::string> files;
    std::string names_text;
    for (int f = 0; f < gen.files; f += 1 + gen.pick(2)) {
      if (gen.pick(2) == 0) {
        files.push_back(gen.name(f));
      } else {
        names_text += gen.name(f) + "\n";
      }
    }
    names_text += tree.path("missing.c") + "\n";
    tree.write("names", names_text);
    std::vector<std::string> with_names = files;
    with_names.push_back("-f" + tree.path("names"));
    // missing.c is named and cannot be read: the index is made, status 2.
    std::string err;
    ASSERT_EQ(make(tree.index(), switches, with_names, &err), 2);
    EXPECT_TRUE(err.ends_with("\nqz-index: cannot read " + tree.path("missing.c") + ": No such file or directory\n"))
        << err;
    expect_same_answers(tree.index(), switches, with_names, joined(switches) + joined(with_names));
  }
}

// Edits, additions and removals, then an update: the answers of a fresh
// index and of a run.
TEST(IndexUpdate, AnswersAsAFreshIndexAfterRandomChanges) {
  std::mt19937 rng(2122);
  for (int round = 0; round < 8; ++round) {
    Tree tree;
    RandomTree gen{rng, tree, 4 + static_cast<int>(rng() % 5)};
    gen.write_all();
    std::vector<std::string> switches = gen.switches();
    std::string names_text;
    for (int f = 0; f < gen.files; ++f) names_text += gen.name(f) + "\n";
    tree.write("names", names_text);
    std::vector<std::string> files{"-f" + tree.path("names")};
    ASSERT_EQ(make(tree.index(), switches, files), 0);
    for (int step = 0; step < 3; ++step) {
      for (int change = 1 + gen.pick(3); change > 0; --change) {
        int f = gen.pick(gen.files + 2);
        switch (gen.pick(5)) {
          case 0:  // a file removed: its includes fail now
            fsys::remove(gen.name(f));
            break;
          case 1: {  // a file dropped from the Names file, or one added
            names_text = gen.pick(2) == 0 ? names_text.substr(names_text.find('\n') + 1)
                                          : names_text + gen.name(f) + "\n";
            tree.write("names", names_text);
            break;
          }
          default:  // an edit (also of a header that was missing)
            tree.write(gen.leaf(f), gen.source(f));
            break;
        }
      }
      // A top-level file removed makes the status 2, as a run's.
      int status = 0;
      for (std::size_t at = 0; at < names_text.size(); at = names_text.find('\n', at) + 1) {
        if (!fsys::exists(names_text.substr(at, names_text.find('\n', at) - at))) status = 2;
      }
      std::string err;
      ASSERT_EQ(update(tree.index(), &err), status) << err;
      std::string fresh = tree.path("fresh-index");
      fsys::remove_all(fresh);
      ASSERT_EQ(make(fresh, switches, files), status);
      std::string shown = "round " + std::to_string(round) + " step " + std::to_string(step);
      for (int i = 0; i < 9; ++i) {
        std::string n = "id" + std::to_string(i);
        EXPECT_EQ(from_index(tree.index(), {name_query(n)}), from_index(fresh, {name_query(n)})) << shown << n;
      }
      expect_same_answers(tree.index(), switches, files, shown);
    }
  }
}

// An update reads again only the packs whose files changed.
TEST(IndexUpdate, OnlyChangedPacksAreMadeAgain) {
  Tree tree;
  std::string names;
  // Large enough files that they fill several packs.
  std::string big(qz::kPackSourceBytes / 2, ' ');
  for (int f = 0; f < 6; ++f) {
    std::string n = "u" + std::to_string(f) + ".c";
    tree.write(n, "int unit" + std::to_string(f) + ";\n" + big + "\nint shared;\n");
    names += tree.path(n) + "\n";
  }
  tree.write("names", names);
  ASSERT_EQ(make(tree.index(), {}, {"-f" + tree.path("names")}), 0);
  auto packs = [&] {
    std::vector<std::string> p;
    for (const std::string& e : qz::folder_entries(tree.index())) {
      if (e.starts_with("pack-")) p.push_back(e);
    }
    std::sort(p.begin(), p.end());
    return p;
  };
  std::vector<std::string> before = packs();
  ASSERT_EQ(before.size(), 3u);
  tree.write("u3.c", "int unit3;\nint more;\n" + big + "\nint shared;\n");
  ASSERT_EQ(update(tree.index()), 0);
  std::vector<std::string> after = packs();
  // The old packs stay one generation for lookups in flight; the pack of
  // u2 and u3 is made again in two pieces (a quarter of a pack each at
  // most), the other two are kept as they were.
  ASSERT_EQ(after.size(), 5u);
  EXPECT_EQ(std::count(after.begin(), after.end(), before[0]), 1);
  EXPECT_EQ(std::count(after.begin(), after.end(), before[2]), 1);
  Result r = from_index(tree.index(), {name_query("shared")});
  EXPECT_EQ(r.status, 0);
  std::string expected;
  for (int f = 0; f < 6; ++f) {
    expected += tree.path("u" + std::to_string(f) + ".c") + ":" + (f == 3 ? "4" : "3") + ":int shared;\n";
  }
  EXPECT_EQ(r.out, expected);
  // The next update changes nothing and drops the packs no manifest names.
  ASSERT_EQ(update(tree.index()), 0);
  EXPECT_EQ(packs().size(), 4u);
  EXPECT_EQ(from_index(tree.index(), {name_query("shared")}).out, expected);
}

TEST(IndexFiles, ACrashBetweenWritingAndRenamingLeavesTheOldIndex) {
  Tree tree;
  tree.write("a.c", "int alpha;\n");
  ASSERT_EQ(make(tree.index(), {}, {tree.path("a.c")}), 0);
  Result old = from_index(tree.index(), {name_query("alpha")});
  ASSERT_EQ(old.out, tree.path("a.c") + ":1:int alpha;\n");
  tree.write("a.c", "\n\nint alpha, beta;\n");
  qz::IndexRecipe recipe;
  recipe.folder = tree.index();
  qz::StringSink err(nullptr);
  std::string err_text;
  qz::StringSink err_sink(&err_text);
  ASSERT_EQ(qz::make_index(recipe, true, err_sink, true), 0) << err_text;
  // The new pack is written, the manifest not renamed: the old answers,
  // with the warning that the file changed.
  Result r = from_index(tree.index(), {name_query("alpha")});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, tree.path("a.c") + ":1:\n");
  EXPECT_EQ(r.err, "qz-where: " + tree.path("a.c") +
                       " changed since the index was made, so its lines may have moved: run 'qz-index -x " +
                       tree.index() + " -u'\n");
  EXPECT_EQ(from_index(tree.index(), {name_query("beta")}).status, 1);
  ASSERT_EQ(update(tree.index()), 0);
  r = from_index(tree.index(), {name_query("alpha"), name_query("beta")});
  EXPECT_EQ(r.out, tree.path("a.c") + ":3:int alpha, beta;\n" + tree.path("a.c") + ":3:int alpha, beta;\n");
  EXPECT_EQ(r.err, "");
}

// A lookup that opened the index before an update answers from the old
// index whole; one opened after, from the new.
TEST(IndexFiles, ALookupDuringAnUpdateReadsTheOldIndex) {
  Tree tree;
  tree.write("a.c", "int alpha;\n");
  ASSERT_EQ(make(tree.index(), {}, {tree.path("a.c")}), 0);
  qz::IndexReader before;
  std::string why;
  ASSERT_TRUE(before.open(tree.index(), &why)) << why;
  for (int i = 0; i < 3; ++i) {
    tree.write("a.c", std::string(static_cast<std::size_t>(i + 1), '\n') + "int alpha;\n");
    ASSERT_EQ(update(tree.index()), 0);
  }
  std::vector<qz::IndexPlace> places;
  ASSERT_TRUE(before.find("alpha", places, &why)) << why;
  ASSERT_EQ(places.size(), 1u);
  EXPECT_EQ(places[0].file_line, 1);
  qz::IndexReader after;
  ASSERT_TRUE(after.open(tree.index(), &why)) << why;
  places.clear();
  ASSERT_TRUE(after.find("alpha", places, &why)) << why;
  ASSERT_EQ(places.size(), 1u);
  EXPECT_EQ(places[0].file_line, 4);
  // Lookups while updates run: each sees one index whole.
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::thread reader([&] {
    while (!stop) {
      qz::IndexReader r;
      std::string w;
      std::vector<qz::IndexPlace> p;
      if (!r.open(tree.index(), &w) || !r.find("alpha", p, &w) || p.size() != 1) ++bad;
    }
  });
  for (int i = 0; i < 6; ++i) {
    tree.write("a.c", std::string(static_cast<std::size_t>(i % 3), '\n') + "int alpha;\n");
    ASSERT_EQ(update(tree.index()), 0);
  }
  stop = true;
  reader.join();
  EXPECT_EQ(bad, 0);
}

// Every bad index: one message naming the file and why, status 2, nothing
// printed.
TEST(IndexFiles, BadIndexesAreToldNeverRead) {
  Tree tree;
  tree.write("a.c", "int alpha;\n");
  ASSERT_EQ(make(tree.index(), {}, {tree.path("a.c")}), 0);
  std::string manifest_path = tree.index() + "/manifest";
  std::string pack_name;
  for (const std::string& e : qz::folder_entries(tree.index())) {
    if (e.starts_with("pack-")) pack_name = e;
  }
  std::string pack_path = tree.index() + "/" + pack_name;
  auto read = [](const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  };
  const std::string manifest = read(manifest_path), pack = read(pack_path);
  std::string future = manifest;
  future[8] = 9;
  std::string older = manifest;
  older[8] = 1;
  std::string flipped = pack;
  flipped[flipped.size() - 3] ^= 1;
  struct Case {
    std::string file;
    std::string bytes;
    std::string err;
  };
  const Case cases[] = {
      {manifest_path, manifest.substr(0, 30), "the index " + manifest_path + " is truncated (the header is cut short)"},
      {manifest_path, manifest.substr(0, manifest.size() - 2),
       "the index " + manifest_path + " is truncated (shorter than its header says)"},
      {manifest_path, "#include <stdio.h>\n", "the index " + manifest_path + " is not a qz index (its first bytes are not an index's)"},
      {manifest_path, future, "the index " + manifest_path + " is made by a newer qz-index (a format this one cannot read)"},
      {manifest_path, older,
       "the index " + manifest_path + " is made by an older qz-index (a format this one no longer reads)"},
      {manifest_path, pack, "the index " + manifest_path + " is not an index manifest"},
      {pack_path, pack.substr(0, pack.size() / 2), "the index pack " + pack_path + " is truncated (shorter than its header says)"},
      {pack_path, flipped, "the index pack " + pack_path + " is damaged (a block's checksum is wrong)"},
      {pack_path, manifest, "the index pack " + pack_path + " is not an index pack"},
  };
  for (const Case& c : cases) {
    tree.write(c.file.substr(tree.root.size() + 1), c.bytes);
    Result r = from_index(tree.index(), {name_query("alpha")});
    EXPECT_EQ(r.status, 2) << c.err;
    EXPECT_EQ(r.out, "") << c.err;
    EXPECT_EQ(r.err, "qz-where: " + c.err + "\n");
    tree.write("x", "");
    tree.write(manifest_path.substr(tree.root.size() + 1), manifest);
    tree.write(pack_path.substr(tree.root.size() + 1), pack);
  }
  // A pack replaced by another good pack: not the one the manifest names.
  tree.write("b.c", "int beta;\n");
  ASSERT_EQ(make(tree.path("other"), {}, {tree.path("b.c")}), 0);
  for (const std::string& e : qz::folder_entries(tree.path("other"))) {
    if (e.starts_with("pack-")) tree.write(pack_path.substr(tree.root.size() + 1), read(tree.path("other/" + e)));
  }
  Result r = from_index(tree.index(), {name_query("alpha")});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "qz-where: the index pack " + pack_path + " is not the one the manifest names (replaced or damaged)\n");
  fsys::remove(pack_path);
  r = from_index(tree.index(), {name_query("alpha")});
  EXPECT_EQ(r.err, "qz-where: cannot read the index pack " + pack_path + ": No such file or directory\n");
  fsys::remove(manifest_path);
  r = from_index(tree.index(), {name_query("alpha")});
  EXPECT_EQ(r.err, "qz-where: cannot read the index " + manifest_path + ": No such file or directory\n");
  // An update of a bad index refuses, naming it.
  tree.write(manifest_path.substr(tree.root.size() + 1), future);
  std::string err;
  EXPECT_EQ(update(tree.index(), &err), 2);
  EXPECT_EQ(err, "qz-index: the index " + manifest_path +
                     " is made by a newer qz-index (a format this one cannot read): make it afresh\n");
}

TEST(IndexWhere, FormsPatternsAndChangedFiles) {
  Tree tree;
  tree.write("a.c", "int mutex_lock(int m);\r\nvoid f(void) { mutex_lock(1); mutex_unlock(1); }\n");
  tree.write("b.c", "int mutex_init;\n\tmutex_lock(2);\n");
  std::string a = tree.path("a.c"), b = tree.path("b.c");
  ASSERT_EQ(make(tree.index(), {}, {a, b}), 0);
  Result r = from_index(tree.index(), {{qz::IndexQuery::Type::kPattern, "mutex_*", 0, "mutex_*"}}, qz::AnswerForm::kColumn);
  EXPECT_EQ(r.status, 0);
  // Sorted identifiers, each with its places in listing order.
  EXPECT_EQ(r.out, b + ":1:5:int mutex_init;\n" +
                       a + ":1:5:int mutex_lock(int m);\n" + a + ":2:16:void f(void) { mutex_lock(1); mutex_unlock(1); }\n" +
                       b + ":2:2:\tmutex_lock(2);\n" +
                       a + ":2:31:void f(void) { mutex_lock(1); mutex_unlock(1); }\n");
  r = from_index(tree.index(), {name_query("mutex_init"), number_query(3)}, qz::AnswerForm::kJson);
  EXPECT_EQ(r.out, "{\"identifier\":\"mutex_init\",\"file\":\"" + b +
                       "\",\"line\":1,\"column\":5,\"listing\":3,\"text\":\"int mutex_init;\"}\n"
                       "{\"identifier\":null,\"file\":\"" + b +
                       "\",\"line\":1,\"column\":null,\"listing\":3,\"text\":\"int mutex_init;\"}\n");
  EXPECT_EQ(from_index(tree.index(), {{qz::IndexQuery::Type::kPattern, "spin_*", 0, "spin_*"}}).status, 1);
  // A file changed since: its lines are printed with the warning, once.
  tree.write("b.c", "\nint mutex_init;\n\tmutex_lock(2);\n");
  r = from_index(tree.index(), {name_query("mutex_lock")});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, a + ":1:int mutex_lock(int m);\n" + a + ":2:void f(void) { mutex_lock(1); mutex_unlock(1); }\n" +
                       b + ":2:int mutex_init;\n");
  EXPECT_EQ(r.err, "qz-where: " + b + " changed since the index was made, so its lines may have moved: run 'qz-index -x " +
                       tree.index() + " -u'\n");
}

// Lines read at the offsets the index keeps are the lines a whole read
// gives: at the edges of the groups of 16 lines, the last line without a
// line end, and a file with CRs (whose offsets are not kept) read whole.
TEST(IndexWhere, LinesReadAtTheirOffsets) {
  Tree tree;
  const std::vector<int> hits{1, 16, 17, 32, 33, 40};
  std::string big;
  for (int i = 1; i <= 40; ++i) {
    bool hit = std::find(hits.begin(), hits.end(), i) != hits.end();
    big += hit ? "int x" + std::to_string(i) + " = hit;\n" : "int y;\n";
  }
  big.pop_back();
  tree.write("big.c", big);
  tree.write("crlf.c", "int a;\r\nint b = hit;\r\n");
  std::string a = tree.path("big.c"), c = tree.path("crlf.c");
  ASSERT_EQ(make(tree.index(), {}, {a, c}), 0);
  Result r = from_index(tree.index(), {name_query("hit")});
  std::string expected;
  for (int i : hits) expected += a + ":" + std::to_string(i) + ":int x" + std::to_string(i) + " = hit;\n";
  expected += c + ":2:int b = hit;\n";
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(r.err, "");
  // Line 17 after 14 + 14 * 7 + 15 bytes, line 33 after 15 + 14 * 7 + 15
  // more, and the size; none for the file with CRs.
  qz::IndexReader index;
  std::string why;
  ASSERT_TRUE(index.open(tree.index(), &why)) << why;
  std::vector<qz::IndexPlace> places;
  ASSERT_TRUE(index.find("hit", places, &why)) << why;
  ASSERT_EQ(places.size(), hits.size() + 1);
  std::vector<std::vector<uint32_t>> starts;
  ASSERT_TRUE(index.line_starts({{places[0].pack, places[0].file_index}, {places.back().pack, places.back().file_index}},
                                starts, &why))
      << why;
  EXPECT_EQ(starts, (std::vector<std::vector<uint32_t>>{{0, 127, 255, 326}, {}}));
  // The offsets no longer fit a file of the same size and time: it is read whole.
  struct stat st;
  ASSERT_EQ(::stat(a.c_str(), &st), 0);
  std::string moved = big;
  std::swap(moved[125], moved[126]);  // line 16 ends a byte early, line 17 begins so
  tree.write("big.c", moved);
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, a.c_str(), times, 0), 0);
  r = from_index(tree.index(), {name_query("hit")});
  std::string line17 = a + ":17:int x17 = hit;\n";
  expected.replace(expected.find(line17), line17.size(), a + ":17:;int x17 = hit;\n");
  expected.replace(expected.find("x16 = hit;"), 10, "x16 = hit");
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(r.err, "");
  // Line 17 alone: its group is read apart, from a byte that no longer
  // follows a line end.
  r = from_index(tree.index(), {name_query("x17")});
  EXPECT_EQ(r.out, a + ":17:;int x17 = hit;\n");
  EXPECT_EQ(r.err, "");
}

// Every saved input of the index reader's fuzz target, read as the target
// reads it: each ends with an answer or a reason.
// The kinds the index keeps, worked out by hand from the rules of the
// table: each place's kind, the letters kept, definitions first; and the
// kinds of an edited file after an update.
TEST(IndexWhere, TheKindsOfThePlaces) {
  Tree tree;
  const std::string lines[] = {"int grow(int n);", "#define LIMIT grow(1)", "int grow(int n) { return n + LIMIT; }",
                               "int use(void) { return grow(2); }"};
  tree.write("a.c", lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\n" + lines[3] + "\n");
  std::string a = tree.path("a.c");
  ASSERT_EQ(make(tree.index(), {}, {a}), 0);
  auto ask = [&](const std::string& letters, bool first, bool show) {
    qz::IndexRequest req;
    req.queries = {name_query("grow")};
    req.folder = tree.index();
    req.show_kind = show;
    req.kinds.definitions_first = first;
    char bad = '\0';
    if (!letters.empty()) {
      EXPECT_TRUE(qz::read_kind_choice(letters, req.kinds, bad));
    }
    Result r;
    qz::StringSink out(&r.out), err(&r.err);
    r.status = qz::where_from_index(req, out, err);
    return r;
  };
  auto line = [&](int n, const std::string& kind) {
    return a + ":" + std::to_string(n) + ":" + (kind.empty() ? "" : kind + ":") + lines[n - 1] + "\n";
  };
  struct Case {
    std::string letters;
    bool first;
    bool show;
    int status;
    std::string out;
  };
  const Case cases[] = {
      {"", false, true, 0, line(1, "prototype") + line(2, "macrobody") + line(3, "function") + line(4, "call")},
      {"", true, true, 0, line(3, "function") + line(1, "prototype") + line(2, "macrobody") + line(4, "call")},
      {"", true, false, 0, line(3, "") + line(1, "") + line(2, "") + line(4, "")},
      {"d", false, false, 0, line(3, "")},
      {"cp", true, true, 0, line(1, "prototype") + line(4, "call")},
      {"U", false, true, 1, ""},
  };
  for (const Case& c : cases) {
    Result r = ask(c.letters, c.first, c.show);
    EXPECT_EQ(r.status, c.status) << c.letters;
    EXPECT_EQ(r.out, c.out) << c.letters << c.first << c.show;
    EXPECT_EQ(r.err, "");
  }
  // The prototype made a definition: the updated index tells it so.
  tree.write("a.c", "int grow(int n) { return n; }\n" + lines[1] + "\n" + lines[2] + "\n" + lines[3] + "\n");
  ASSERT_EQ(update(tree.index()), 0);
  Result r = ask("d", false, true);
  EXPECT_EQ(r.out, a + ":1:function:int grow(int n) { return n; }\n" + line(3, "function"));
}

// A call of a macro #defined in a file of another pack defines what the
// macro's body says; when only that macro changes, the pack of the call is
// classified again, though none of its files changed.
TEST(IndexUpdate, AMacroOfAnotherPackClassifiesItsCalls) {
  Tree tree;
  std::string big(qz::kPackSourceBytes / 2, ' ');
  const std::string call = "static DECLARE_THING(t);";
  tree.write("h.h", "#define DECLARE_THING(n) struct thing n\n" + big + "\n");
  tree.write("pad.c", big + "\n");
  tree.write("a.c", call + "\nint f(void) { return t.x; }\n");
  tree.write("names", tree.path("h.h") + "\n" + tree.path("pad.c") + "\n" + tree.path("a.c") + "\n");
  ASSERT_EQ(make(tree.index(), {}, {"-f" + tree.path("names")}), 0);
  std::size_t packs = 0;
  for (const std::string& e : qz::folder_entries(tree.index())) packs += e.starts_with("pack-") ? 1 : 0;
  ASSERT_EQ(packs, 2u);
  auto definitions = [&] { return ask_by_kind(tree.index(), "t", "d", true); };
  const std::string variable = tree.path("a.c") + ":1:variable:" + call + "\n";
  EXPECT_EQ(definitions().out, variable);
  // Now the macro is a statement that defines nothing.
  tree.write("h.h", "#define DECLARE_THING(n) thing_init(n)\n" + big + "\n");
  ASSERT_EQ(update(tree.index()), 0);
  Result r = definitions();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  tree.write("h.h", "#define DECLARE_THING(n) struct thing n\n" + big + "\n");
  ASSERT_EQ(update(tree.index()), 0);
  EXPECT_EQ(definitions().out, variable);
}

// A name a macro call pastes together (no token spells it) is among the
// index's definitions, at the argument's place; the plain places stay the
// report's references, as a run's are.
TEST(IndexWhere, NamesMadeByMacroCalls) {
  Tree tree;
  tree.write("attrs.h",
             "#define DEVICE_ATTR_RO(_name) struct device_attribute dev_attr_##_name = { 0 }\n"
             "#define DEFINE_SHOW(__name) static int __name ## _open(void) { return 0; }\n");
  const std::string lines[] = {"extern struct device_attribute dev_attr_foo;", "static DEVICE_ATTR_RO(foo);",
                               "DEFINE_SHOW(stats);", "void *p = &dev_attr_foo;",
                               "int f(void) { return stats_open(); }"};
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  tree.write("drv.c", text);
  ASSERT_EQ(make(tree.index(), {}, {tree.path("attrs.h"), tree.path("drv.c")}), 0);
  auto ask = [&](const std::string& name, const std::string& letters) {
    Result r = ask_by_kind(tree.index(), name, letters, !letters.empty());
    EXPECT_EQ(r.err, "");
    return r.out;
  };
  auto line = [&](int n, const std::string& kind) {
    return tree.path("drv.c") + ":" + std::to_string(n) + ":" + (kind.empty() ? "" : kind + ":") + lines[n - 1] + "\n";
  };
  EXPECT_EQ(ask("dev_attr_foo", "d"), line(2, "variable"));
  EXPECT_EQ(ask("dev_attr_foo", "dx"), line(1, "externvar") + line(2, "variable"));
  EXPECT_EQ(ask("stats_open", "f"), line(3, "function"));
  EXPECT_EQ(ask("dev_attr_foo", ""), line(1, "") + line(4, ""));
  EXPECT_EQ(ask("stats_open", ""), line(5, ""));
}

// qz-where --at through the index ranks as a run does (the run's cases
// are in where_test): the asking file is matched to the indexed one by
// its name with "./" taken out, or by being the same file.
TEST(IndexWhere, DefinitionsRankedForTheAskingPlace) {
  Tree tree;
  tree.write("a.h", "struct s { int count; };\n");
  tree.write("a.c",
             "int count;\n"
             "void work(void)\n"
             "{\n"
             "\tstruct s *p = 0;\n"
             "\tp->count++;\n"
             "}\n"
             "static int helper(int count)\n"
             "{\n"
             "\treturn count + 1;\n"
             "}\n");
  ASSERT_EQ(make(tree.index(), {}, {tree.path("a.h"), tree.path("a.c")}), 0);
  const std::string member = tree.path("a.h") + ":1:struct s { int count; };\n",
                    variable = tree.path("a.c") + ":1:int count;\n",
                    parameter = tree.path("a.c") + ":7:static int helper(int count)\n";
  struct Case {
    std::string at;
    std::string out;
  };
  const Case cases[] = {
      {"", variable + member + parameter},
      {tree.path("a.c") + ":9", parameter + variable + member},
      {tree.root + "/./a.c:9:9", parameter + variable + member},
      {tree.path("a.c") + ":5:5", member + variable + parameter},
  };
  for (const Case& c : cases) {
    Result r = ask_by_kind(tree.index(), "count", "d", false, true, c.at);
    EXPECT_EQ(r.status, 0) << c.at;
    EXPECT_EQ(r.out, c.out) << c.at;
    EXPECT_EQ(r.err, "") << c.at;
  }
}

TEST(IndexFuzzRegressions, SavedInputsAreReadCleanly) {
  const fsys::path fuzz = fsys::path(QZ_GOLDEN_DIR) / ".." / ".." / "fuzz";
  int read = 0;
  for (const char* sub : {"index_regressions", "index_corpus"}) {
    for (const auto& e : fsys::directory_iterator(fuzz / sub)) {
      std::ifstream in(e.path(), std::ios::binary);
      std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      qz_fuzz::read_index_input(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
      ++read;
      // Each is of the format read now (fuzz/index_seeds remakes them): an
      // input refused at the header reaches nothing behind it.
      ASSERT_FALSE(bytes.empty()) << e.path();
      const bool manifest = (bytes[0] & 1) != 0;
      std::string_view file = std::string_view(bytes).substr(1);
      qz::ContainerReader container;
      std::string why;
      bool opened = container.open(file, manifest ? qz::FileKind::kManifest : qz::FileKind::kPack, &why, false);
      EXPECT_TRUE(opened || why.starts_with("damaged")) << e.path() << ": " << why;
      if (std::string(sub) != "index_corpus") continue;
      // A seed is a whole index file: it reads back entirely.
      if (manifest) {
        qz::Manifest m;
        EXPECT_TRUE(qz::read_manifest(file, m, &why, (bytes[0] & 2) != 0)) << e.path() << ": " << why;
      } else {
        qz::PackReader pack;
        std::vector<qz::Place> places;
        EXPECT_TRUE(pack.open(file, &why, (bytes[0] & 2) != 0) && pack.load_tables(&why) &&
                    pack.find("main", places, &why))
            << e.path() << ": " << why;
        EXPECT_FALSE(places.empty()) << e.path();
      }
    }
  }
  EXPECT_GT(read, 0);
}

TEST(IndexCommand, UsageErrorsHelpAndVersion) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err_start;
  };
  const Case cases[] = {
      {{}, 2, "qz-index: no source file (name one, or a Names file with -f)\nTry 'qz-index --help'"},
      {{"-z", "a.c"}, 2, "qz-index: unknown option '-z'"},
      {{"-l", "a.c"}, 2, "qz-index: '-l' refused"},
      {{"-t11", "a.c"}, 2, "qz-index: invalid switch '-t11': Error in switch t."},
      {{"-x"}, 2, "qz-index: option requires an argument -- 'x'"},
      {{"--index=", "a.c"}, 2, "qz-index: empty index folder name"},
      {{"-u", "a.c"}, 2, "qz-index: -u takes no files nor switches: the index keeps its own"},
      {{"-u", "-il"}, 2, "qz-index: -u takes no files nor switches"},
      {{"-f", "a.c"}, 2, "qz-index: -f needs the name of a Names file"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"qz-index"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::string out, err;
    qz::StringSink out_sink(&out), err_sink(&err);
    EXPECT_EQ(qz::qz_index(args, out_sink, err_sink), c.status) << joined(c.args);
    EXPECT_EQ(out, "") << joined(c.args);
    EXPECT_EQ(err.substr(0, c.err_start.size()), c.err_start) << joined(c.args);
  }
  std::string out, err;
  qz::StringSink out_sink(&out), err_sink(&err);
  EXPECT_EQ(qz::qz_index({"qz-index", "--help", "-z"}, out_sink, err_sink), 0);
  EXPECT_EQ(out.substr(0, 17), "Usage: qz-index [");
  out.clear();
  EXPECT_EQ(qz::qz_index({"qz-index", "--version"}, out_sink, err_sink), 0);
  EXPECT_EQ(out.substr(0, 14), "qz-index (qz) ");
}

// Names a run could mistake (a switch, a line end), the run's messages,
// a Names file that cannot be read, and a fatal error of the run.
TEST(IndexCommand, AwkwardNamesAndFailedRuns) {
  Tree tree;
  tree.write("-x.c", "int dash;\n");
  tree.write("a\nb.c", "int newline;\n");
  tree.write("c.c", "int dash, newline;\n#include \"none.h\"\n");
  std::string dash = tree.path("-x.c"), nl = tree.path("a\nb.c"), c = tree.path("c.c");
  std::string err;
  // A relative name beginning with '-' is a file after "--".
  std::vector<std::string> args{"qz-index", "-x", tree.index(), "-il", "--", "-x.c", nl, c};
  std::string out;
  qz::StringSink out_sink(&out), err_sink(&err);
  fsys::path here = fsys::current_path();
  fsys::current_path(tree.root);
  int status = qz::qz_index(args, out_sink, err_sink);
  Result r = from_index(tree.index(), {name_query("dash"), name_query("newline")});
  fsys::current_path(here);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(err, "\nERROR: Unable to open input file: none.h\n");
  // The name with a newline is shown as ls -b shows it: the answer stays one line.
  EXPECT_EQ(r.out, "-x.c:1:int dash;\n" + c + ":1:int dash, newline;\n" + tree.path("a\\nb.c") +
                       ":1:int newline;\n" + c + ":1:int dash, newline;\n");
  // The Names file gone: qz's message, no index written.
  err.clear();
  EXPECT_EQ(make(tree.path("idx2"), {}, {"-f" + tree.path("none")}, &err), 2);
  EXPECT_EQ(err, "\nERROR: Unable to open Names file - " + tree.path("none") + "\n");
  // A first build that fails leaves no folder behind, not even its lock.
  EXPECT_FALSE(fsys::exists(tree.path("idx2")));
  EXPECT_FALSE(fsys::exists(tree.path("idx2/manifest")));
  // A fatal error of a run: its message, and the index stays as it was.
  tree.write("bad.c", "#include nothing\n");
  ASSERT_EQ(make(tree.path("idx3"), {}, {c}), 0);
  tree.write("idx3-names", tree.path("bad.c") + "\n");
  err.clear();
  EXPECT_EQ(make(tree.path("idx3"), {}, {"-f" + tree.path("idx3-names")}, &err), 2);
  EXPECT_EQ(err, "Error scanning #INCLUDE fileid(2): n\nqz-index: the run of qz failed, so the index was not written\n");
  EXPECT_EQ(from_index(tree.path("idx3"), {name_query("dash")}).out, c + ":1:int dash, newline;\n");
}

// Found from a folder below the one it was made in: relative names are
// shown from here, absolute ones as they are.
TEST(IndexWhere, FoundFromAFolderBelow) {
  Tree tree;
  tree.write("src/deep/a.c", "int alpha;\n");
  tree.write("b.c", "int alpha;\n");
  fsys::path here = fsys::current_path();
  fsys::current_path(tree.root);
  std::string out, err;
  qz::StringSink out_sink(&out), err_sink(&err);
  int made = qz::qz_index({"qz-index", "src/deep/a.c", tree.path("b.c")}, out_sink, err_sink);
  fsys::current_path(tree.path("src/deep"));
  Result r = from_index("", {name_query("alpha")});
  fsys::current_path(here);
  ASSERT_EQ(made, 0) << err;
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "../../src/deep/a.c:1:int alpha;\n" + tree.path("b.c") + ":1:int alpha;\n");
  EXPECT_EQ(r.err, "");
}


// --- The query interface the servers and qz-where share ---

// A place as one line: FILE:LINE:COLUMN:LETTER:STATE:TEXT.
std::string shown(const std::vector<qz::KeptPlace>& places) {
  std::string s;
  for (const qz::KeptPlace& p : places) {
    s += p.path + ":" + std::to_string(p.line) + ":" + std::to_string(p.column) + ":" + p.letter + ":" +
         std::to_string(static_cast<int>(p.state)) + ":" + p.text + "\n";
  }
  return s;
}

// The tree of QueryInterface: a.c including b.h, made with -il from the
// tree's folder so that the names are relative.
struct QueryTree {
  Tree tree;
  fsys::path here = fsys::current_path();
  QueryTree() {
    tree.write("a.c", "#include \"b.h\"\nint count;\nint main(void) { return count + twice(2); }\n");
    tree.write("b.h", "#define twice(x) ((x) * 2)\r\nextern int count;\n");
    tree.write("sub/.keep", "");
    fsys::current_path(tree.root);
  }
  ~QueryTree() { fsys::current_path(here); }
};

// Worked out by hand from the kinds' rules: the places of a name with
// their kinds and texts, definitions and declarations apart, asked from a
// folder below the tree (so each path leads up to it).
TEST(IndexQuery, PlacesDefinitionsAndFilesFromBelowTheTree) {
  QueryTree q;
  std::string err;
  ASSERT_EQ(make(".qz-index", {"-il"}, {"a.c"}, &err), 0) << err;
  fsys::current_path(q.tree.path("sub"));
  qz::KeptIndex index;
  std::string why;
  ASSERT_TRUE(index.open("", &why)) << why;
  EXPECT_EQ(index.tree(), "../");
  std::vector<qz::KeptPlace> got;
  const int fresh = static_cast<int>(qz::TextState::kFresh);
  const std::string f = ":" + std::to_string(fresh) + ":";
  ASSERT_TRUE(index.places("count", qz::PlaceSet::kAll, true, got, &why)) << why;
  EXPECT_EQ(shown(got), "../b.h:2:12:x" + f + "extern int count;\n" +
                        "../a.c:2:5:v" + f + "int count;\n" +
                        "../a.c:3:25:o" + f + "int main(void) { return count + twice(2); }\n");
  EXPECT_EQ(got[0].file, "b.h");
  EXPECT_EQ(got[0].kind, qz::Kind::kExtern);
  // The listing numbers of a run: b.h's lines stand after a.c's first.
  EXPECT_EQ(got[0].listing, 3);
  EXPECT_EQ(got[1].listing, 4);
  ASSERT_TRUE(index.definitions("count", got, &why));
  EXPECT_EQ(shown(got), "../a.c:2:5:v" + f + "int count;\n");
  ASSERT_TRUE(index.places("count", qz::PlaceSet::kDeclarations, false, got, &why));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].path, "../b.h");
  EXPECT_EQ(got[0].state, qz::TextState::kNotAsked);
  EXPECT_EQ(got[0].text, "");
  ASSERT_TRUE(index.places("nowhere", qz::PlaceSet::kAll, true, got, &why));
  EXPECT_TRUE(got.empty());
  // A file's places by line and column, named as the index or from here.
  for (const char* name : {"b.h", "../b.h"}) {
    ASSERT_TRUE(index.file_places(name, qz::PlaceSet::kDefinitions, true, got, &why)) << why;
    EXPECT_EQ(shown(got), "../b.h:1:9:M" + f + "#define twice(x) ((x) * 2)\n" +
                          "../b.h:1:15:D" + f + "#define twice(x) ((x) * 2)\n") << name;
  }
  ASSERT_TRUE(index.file_places("a.c", qz::PlaceSet::kAll, false, got, &why));
  std::string names;
  for (const qz::KeptPlace& p : got) names += p.name + "@" + std::to_string(p.line) + "." + std::to_string(p.column) + " ";
  EXPECT_EQ(names, "count@2.5 main@3.5 count@3.25 twice@3.33 ");
  ASSERT_TRUE(index.file_places("nosuch.c", qz::PlaceSet::kAll, false, got, &why));
  EXPECT_TRUE(got.empty());
  std::vector<qz::KeptFile> files;
  ASSERT_TRUE(index.files(files, &why));
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].file + " " + files[0].path + " " + std::to_string(files[0].top_level), "a.c ../a.c 1");
  EXPECT_EQ(files[1].file + " " + files[1].path + " " + std::to_string(files[1].top_level), "b.h ../b.h 0");
  EXPECT_EQ(files[1].size, 46u);
  EXPECT_TRUE(index.holds_file("b.h"));
  EXPECT_TRUE(index.holds_file("../a.c"));
  EXPECT_FALSE(index.holds_file("c.c"));
  EXPECT_FALSE(index.holds_file(".qz-index/manifest"));
}

// Names by prefix, substring and pattern, with and without case, bounded.
TEST(IndexQuery, NamesMatchedAndBounded) {
  QueryTree q;
  ASSERT_EQ(make(".qz-index", {"-il"}, {"a.c"}), 0);
  // A second pack, so that a bound is kept across packs.
  q.tree.write("c.c", "int counter, main;\n");
  ASSERT_EQ(make("two", {}, {"a.c", "c.c"}), 0);
  // Worked out from the names of each index: the first holds count, main,
  // twice and x (b.h is listed with -il), the second count, counter, main
  // and twice.
  struct Case {
    qz::NameMatch how;
    const char* text;
    bool ignore_case;
    std::size_t limit;
    const char* one;
    bool one_incomplete;
    const char* two;
    bool two_incomplete;
  };
  const Case cases[] = {
      {qz::NameMatch::kPrefix, "co", false, 100, "count ", false, "count counter ", false},
      {qz::NameMatch::kPrefix, "", false, 2, "count main ", true, "count counter ", true},
      {qz::NameMatch::kPrefix, "", false, 0, "count main twice x ", false, "count counter main twice ", false},
      {qz::NameMatch::kPrefix, "CO", false, 100, "", false, "", false},
      {qz::NameMatch::kPrefix, "CO", true, 1, "count ", false, "count ", true},
      {qz::NameMatch::kSubstring, "ou", false, 100, "count ", false, "count counter ", false},
      {qz::NameMatch::kSubstring, "I", true, 100, "main twice ", false, "main twice ", false},
      {qz::NameMatch::kSubstring, "ai", false, 1, "main ", false, "main ", false},
      {qz::NameMatch::kSubstring, "x", false, 100, "x ", false, "", false},
      {qz::NameMatch::kPattern, "*n*", false, 100, "count main ", false, "count counter main ", false},
      {qz::NameMatch::kPattern, "[mt]*", false, 1, "main ", true, "main ", true},
      {qz::NameMatch::kExact, "main", false, 100, "main ", false, "main ", false},
      {qz::NameMatch::kExact, "MAIN", true, 100, "main ", false, "main ", false},
  };
  for (const char* folder : {".qz-index", "two"}) {
    const bool one = std::string(folder) == ".qz-index";
    qz::KeptIndex index;
    std::string why;
    ASSERT_TRUE(index.open(folder, &why)) << why;
    for (const Case& c : cases) {
      qz::NameSearch search{c.how, c.text, c.ignore_case, c.limit};
      qz::NameList list;
      ASSERT_TRUE(index.names(search, list, &why)) << why;
      std::string got;
      for (const std::string& n : list.names) got += n + " ";
      EXPECT_EQ(got, one ? c.one : c.two) << folder << " " << c.text;
      EXPECT_EQ(list.incomplete, one ? c.one_incomplete : c.two_incomplete) << folder << " " << c.text;
    }
  }
}

// After an update, refresh() takes up the new generation; until then, and
// for an answer under way, the old one answers whole.
TEST(IndexQuery, RefreshAfterAnUpdateNeverTearsAnAnswer) {
  QueryTree q;
  ASSERT_EQ(make(".qz-index", {"-il"}, {"a.c"}), 0);
  qz::KeptIndex index;
  std::string why;
  ASSERT_TRUE(index.open(".qz-index", &why)) << why;
  bool changed = true;
  ASSERT_TRUE(index.refresh(&why, &changed));
  EXPECT_FALSE(changed);
  const std::string old_a = "int count;\nint main(void) { return count + twice(2); }\n";
  const std::string new_a = "\n\nint count;\nint main(void) { return count + twice(2); }\n";
  // The lines of count in a.c in each version, as "line line ".
  const std::string old_lines = "2 3 ", new_lines = "4 5 ";
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0}, asked{0};
  std::thread reader([&] {
    std::vector<qz::KeptPlace> got;
    std::string reason;
    while (!stop) {
      if (!index.places("count", qz::PlaceSet::kAll, false, got, &reason)) {
        ++torn;
        continue;
      }
      std::string lines;
      for (const qz::KeptPlace& p : got) {
        if (p.file == "a.c") lines += std::to_string(p.line) + " ";
      }
      if (lines != old_lines && lines != new_lines) ++torn;
      ++asked;
    }
  });
  for (int round = 0; round < 6; ++round) {
    q.tree.write("a.c", "#include \"b.h\"\n" + (round % 2 == 0 ? new_a : old_a));
    // Each edit changes a.c's size: the update sees it whatever the times say.
    ASSERT_EQ(update(".qz-index"), 0);
    ASSERT_TRUE(index.refresh(&why, &changed)) << why;
    EXPECT_TRUE(changed);
    EXPECT_EQ(index.generation(), static_cast<uint64_t>(round + 1));
  }
  stop = true;
  reader.join();
  EXPECT_EQ(torn, 0);
  EXPECT_GT(asked, 0);
  std::vector<qz::KeptPlace> got;
  ASSERT_TRUE(index.places("count", qz::PlaceSet::kDefinitions, true, got, &why));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].line, 2);
  EXPECT_EQ(got[0].state, qz::TextState::kFresh);
  // A damaged manifest: refresh fails and the generation held answers on.
  q.tree.write(".qz-index/manifest", "not an index");
  EXPECT_FALSE(index.refresh(&why, &changed));
  EXPECT_NE(why.find("not a qz index"), std::string::npos) << why;
  ASSERT_TRUE(index.places("count", qz::PlaceSet::kDefinitions, false, got, &why));
  EXPECT_EQ(got.size(), 1u);
}

// The answers of the interface against a run's over random trees: every
// place (a run's -a -c) and the definitions (a run's -a -c -kd), each with
// its line's text.
TEST(IndexQuery, AnswersAsARunGivesThem) {
  std::mt19937 rng(2123);
  for (int round = 0; round < 6; ++round) {
    Tree tree;
    RandomTree gen{rng, tree, 3 + static_cast<int>(rng() % 5)};
    gen.write_all();
    std::vector<std::string> switches = gen.switches();
    std::vector<std::string> files;
    for (int f = 0; f < gen.files; f += 1 + gen.pick(2)) files.push_back(gen.name(f));
    ASSERT_EQ(make(tree.index(), switches, files), 0);
    qz::KeptIndex index;
    std::string why;
    ASSERT_TRUE(index.open(tree.index(), &why)) << why;
    for (int i = 0; i < 9; ++i) {
      std::string name = "id" + std::to_string(i);
      for (bool definitions : {false, true}) {
        std::vector<std::string> args = switches;
        args.insert(args.end(), {"-a", "-c", "-e", name});
        if (definitions) args.push_back("-kd");
        args.insert(args.end(), files.begin(), files.end());
        Result run = from_run(args);
        std::vector<qz::KeptPlace> got;
        ASSERT_TRUE(index.places(name, definitions ? qz::PlaceSet::kDefinitions : qz::PlaceSet::kAll, true, got, &why));
        std::string lines;
        for (const qz::KeptPlace& p : got) {
          lines += p.path + ":" + std::to_string(p.line) + ":" + std::to_string(p.column) + ":" +
                   qz::listed_text(p.text) + "\n";
        }
        EXPECT_EQ(lines, run.out) << joined(args);
      }
    }
  }
}


// --- What users hit: an edit missed, a hang, a tree read from the wrong folder ---

std::string read_file(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> pack_names(const std::string& folder) {
  std::vector<std::string> p;
  for (const std::string& e : qz::folder_entries(folder)) {
    if (e.starts_with("pack-")) p.push_back(e);
  }
  std::sort(p.begin(), p.end());
  return p;
}

// Edits made a day after the time a.c was stamped with, so that the time
// alone never looks close to the run: what the update must see, and what
// it must leave alone.
TEST(IndexUpdate, EditsWhoseTimesSayNothing) {
  using std::chrono::hours;
  struct Case {
    const char* what;
    std::string text;  // a.c's new bytes; empty: left as they are
    int mtime_hours;   // a.c's new time, from the old one (0: put back)
    bool chmod;        // its mode changed (the change time moves, nothing else)
    bool seen;         // the update makes the pack again
  };
  const Case cases[] = {
      {"same size, time put back (cp -p, touch -r)", "int gamma;\n", 0, false, true},
      {"same size, another old time", "int gamma;\n", -5, false, true},
      {"same bytes, mode changed", "", 0, true, false},
      {"untouched", "", 0, false, false},
  };
  for (const Case& c : cases) {
    Tree tree;
    tree.write("a.c", "int alpha;\n");
    const fsys::file_time_type old_time = fsys::last_write_time(tree.path("a.c")) - hours(24);
    fsys::last_write_time(tree.path("a.c"), old_time);
    ASSERT_EQ(make(tree.index(), {}, {tree.path("a.c")}), 0);
    std::vector<std::string> before = pack_names(tree.index());
    if (!c.text.empty()) tree.write("a.c", c.text);
    if (c.chmod) fsys::permissions(tree.path("a.c"), fsys::perms::owner_exec, fsys::perm_options::add);
    fsys::last_write_time(tree.path("a.c"), old_time + hours(c.mtime_hours));
    std::string err;
    ASSERT_EQ(update(tree.index(), &err), 0) << c.what << err;
    std::vector<std::string> after = pack_names(tree.index());
    EXPECT_EQ(after != before, c.seen) << c.what;
    std::string name = c.text.empty() ? "alpha" : "gamma";
    Result r = from_index(tree.index(), {name_query(name), name_query(c.text.empty() ? "gamma" : "alpha")});
    EXPECT_EQ(r.out, tree.path("a.c") + ":1:int " + name + ";\n") << c.what;
    EXPECT_EQ(r.err, "") << c.what;
  }
}

// Relative names are read from the tree the index was made in, whatever
// the folder qz-where or qz-index -u is run from.
TEST(IndexFiles, TheTreeIsFoundFromAnyFolder) {
  Tree tree;
  tree.write("a.c", "int alpha;\n");
  tree.write("sub/deep/.keep", "");
  tree.write("elsewhere/.keep", "");
  fsys::path here = fsys::current_path();
  fsys::current_path(tree.root);
  std::string out, err;
  qz::StringSink out_sink(&out), err_sink(&err);
  ASSERT_EQ(qz::qz_index({"qz-index", "a.c"}, out_sink, err_sink), 0) << err;
  // -x from a folder beside the tree: the file is reached through the tree.
  fsys::current_path(tree.path("elsewhere"));
  Result r = from_index("../.qz-index", {name_query("alpha")});
  EXPECT_EQ(r.out, "../a.c:1:int alpha;\n");
  EXPECT_EQ(r.err, "");
  r = from_index(tree.index(), {name_query("alpha")});
  EXPECT_EQ(r.out, tree.path("a.c") + ":1:int alpha;\n");
  EXPECT_EQ(r.err, "");
  // -u from a folder below: the index above is brought up to date, and
  // nothing is made here.
  tree.write("a.c", "\nint alpha, beta;\n");
  fsys::current_path(tree.path("sub/deep"));
  err.clear();
  int status = qz::qz_index({"qz-index", "-u"}, out_sink, err_sink);
  r = from_index("", {name_query("beta")});
  bool made_here = fsys::exists(".qz-index");
  fsys::current_path(tree.path("elsewhere"));
  // No index here or above (the temporary folder's parents hold none).
  std::string lonely = tree.path("elsewhere");
  int none = qz::qz_index({"qz-index", "-x", lonely + "/.qz-index", "-u"}, out_sink, err_sink);
  bool made_lonely = fsys::exists(lonely + "/.qz-index");
  fsys::current_path(here);
  EXPECT_EQ(status, 0) << err;
  EXPECT_FALSE(made_here);
  EXPECT_EQ(r.out, "../../a.c:2:int alpha, beta;\n");
  EXPECT_EQ(none, 2);
  EXPECT_FALSE(made_lonely);
  EXPECT_NE(err.find("qz-index: no index at " + lonely + "/.qz-index"), std::string::npos) << err;
}

// A file that is not regular where the manifest or a pack should be: the
// bad-index message and status 2 from qz-where and from an update, never
// a wait on a FIFO that no one writes.
TEST(IndexFiles, AFifoInTheIndexIsRefusedWithoutWaiting) {
  Tree tree;
  tree.write("a.c", "int alpha;\n");
  ASSERT_EQ(make(tree.index(), {}, {tree.path("a.c")}), 0);
  const std::string manifest = tree.index() + "/manifest";
  const std::string pack = tree.index() + "/" + pack_names(tree.index()).at(0);
  const std::string manifest_bytes = read_file(manifest);
  for (const std::string& victim : {pack, manifest}) {
    fsys::remove(victim);
    ASSERT_EQ(::mkfifo(victim.c_str(), 0600), 0);
    const std::string what = victim == manifest ? "the index " : "the index pack ";
    Result r = from_index(tree.index(), {name_query("alpha")});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "qz-where: cannot read " + what + victim + ": not a regular file\n");
    std::string err;
    EXPECT_EQ(update(tree.index(), &err), 2);
    EXPECT_NE(err.find(victim), std::string::npos) << err;
    EXPECT_NE(err.find("not a regular file"), std::string::npos) << err;
    fsys::remove(victim);
    if (victim == pack) {
      // The pack as it was, for the manifest's turn.
      ASSERT_EQ(make(tree.index(), {}, {tree.path("a.c")}), 0);
    }
  }
}

// An update over a pack with a damaged block makes the pack afresh (the
// whole index when the damage is in the pack's own tables), says so, and
// leaves an index that answers.
TEST(IndexUpdate, ADamagedPackIsMadeAfresh) {
  struct Case {
    int lines;  // of a.c: one block of pack, or several (the tables in the first)
    const char* told;
  };
  for (const Case& c : {Case{2, ": the index is made afresh"}, Case{600, ": it is made afresh"}}) {
    Tree tree;
    std::string text, expected;
    for (int i = 1; i <= c.lines; ++i) {
      text += "int alpha" + std::to_string(i) + ";\n";
      if (i == c.lines) expected = tree.path("a.c") + ":" + std::to_string(i) + ":int alpha" + std::to_string(i) + ";\n";
    }
    tree.write("a.c", text);
    ASSERT_EQ(make(tree.index(), {}, {tree.path("a.c")}), 0);
    const std::string pack = tree.index() + "/" + pack_names(tree.index()).at(0);
    std::string bytes = read_file(pack);
    ASSERT_EQ(bytes.size() > 3 * 4096, c.lines > 2);
    // A byte of the names' filter (section 7 of the section table after the
    // 48-byte header: its offset, then its length), far from the tables.
    uint64_t filter_at = 0;
    std::memcpy(&filter_at, bytes.data() + 48 + 7 * 16, 8);
    ASSERT_LT(filter_at + 1, bytes.size());
    bytes[filter_at + 1] = static_cast<char>(bytes[filter_at + 1] ^ 0x10);
    tree.write(pack.substr(tree.root.size() + 1), bytes);
    const std::string last = "alpha" + std::to_string(c.lines);
    ASSERT_EQ(from_index(tree.index(), {name_query(last)}).status, 2);
    std::string err;
    EXPECT_EQ(update(tree.index(), &err), 0) << c.lines;
    EXPECT_EQ(err, "qz-index: the index pack " + pack + " is damaged (a block's checksum is wrong)" + c.told + "\n");
    Result r = from_index(tree.index(), {name_query(last)});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, expected);
  }
}

// A top-level file that cannot be read: the index of the others is made,
// with status 2 and a message naming it, as qz and qz-where give.
TEST(IndexCommand, AFileNamedThatCannotBeRead) {
  Tree tree;
  tree.write("a.c", "int alpha;\n");
  std::string err;
  EXPECT_EQ(make(tree.index(), {}, {tree.path("nosuch.c"), tree.path("a.c")}, &err), 2);
  EXPECT_TRUE(err.ends_with("qz-index: cannot read " + tree.path("nosuch.c") + ": No such file or directory\n")) << err;
  Result r = from_index(tree.index(), {name_query("alpha")});
  EXPECT_EQ(r.out, tree.path("a.c") + ":1:int alpha;\n");
  EXPECT_EQ(r.status, 2);
  // The help shows -f as it is taken: its value attached.
  std::string out;
  qz::StringSink out_sink(&out), err_sink(&err);
  ASSERT_EQ(qz::qz_index({"qz-index", "--help"}, out_sink, err_sink), 0);
  EXPECT_EQ(out.find("-f NAMES"), std::string::npos) << out;
  EXPECT_NE(out.find("-fNAMES"), std::string::npos) << out;
}


// A header tried in vain and made later: the next update finds it (the
// run noted the name it could not open).
TEST(IndexUpdate, AHeaderMadeAfterTheIndexIsFound) {
  QueryTree q;
  q.tree.write("a.c", "#include \"c.h\"\nint alpha;\n");
  std::string err;
  ASSERT_EQ(make(".qz-index", {"-il"}, {"a.c"}, &err), 0);
  EXPECT_EQ(err, "\nERROR: Unable to open input file: c.h\n");
  EXPECT_EQ(from_index(".qz-index", {name_query("beta")}).status, 1);
  q.tree.write("c.h", "int beta;\n");
  ASSERT_EQ(update(".qz-index", &err), 0) << err;
  Result r = from_index(".qz-index", {name_query("beta"), name_query("alpha")});
  EXPECT_EQ(r.out, "c.h:1:int beta;\na.c:2:int alpha;\n");
  EXPECT_EQ(r.err, "");
}

// Listing numbers across packs: 2,100 one-line files fill two packs (at
// most kPackUnits files each); the last line of the first pack, the first
// of the second, and one past the end.
TEST(IndexWhere, ListingNumbersAtTheEdgesOfPacks) {
  Tree tree;
  std::string names;
  // shared is declared in the first pack and defined in the second.
  auto text = [](int f) {
    std::string t = "int v" + std::to_string(f) + ";";
    if (f == 1) t += " int shared(int);";
    if (f == 2100) t += " int shared(int x) { return x; }";
    return t;
  };
  for (int f = 1; f <= 2100; ++f) {
    std::string n = "u";
    n += std::to_string(f);
    n += ".c";
    tree.write(n, text(f) + "\n");
    names += tree.path(n) + "\n";
  }
  tree.write("names", names);
  ASSERT_EQ(make(tree.index(), {}, {"-f" + tree.path("names")}), 0);
  ASSERT_EQ(pack_names(tree.index()).size(), 2u);
  static_assert(qz::kPackUnits == 2048);
  // Each file gives one numbered line: listing number n is file u<n>.c.
  for (qz::LineNumber n : {qz::LineNumber{1}, qz::LineNumber{2048}, qz::LineNumber{2049}, qz::LineNumber{2100}}) {
    Result r = from_index(tree.index(), {number_query(n)});
    EXPECT_EQ(r.status, 0) << n << r.err;
    EXPECT_EQ(r.out, tree.path("u" + std::to_string(n) + ".c") + ":1:" + text(static_cast<int>(n)) + "\n") << n;
  }
  // The definition alone comes from the pack that defines it; with the
  // prototypes, the pack that only declares it is read too.
  const std::string prototype = tree.path("u1.c") + ":1:prototype:" + text(1) + "\n";
  const std::string definition = tree.path("u2100.c") + ":1:function:" + text(2100) + "\n";
  EXPECT_EQ(ask_by_kind(tree.index(), "shared", "d", true).out, definition);
  EXPECT_EQ(ask_by_kind(tree.index(), "shared", "dp", true).out, prototype + definition);
  EXPECT_EQ(ask_by_kind(tree.index(), "shared", "p", true).out, prototype);
  // The first pack's filter of the names it defines leaves shared out.
  qz::MappedFile first;
  std::string why;
  ASSERT_TRUE(first.open(tree.index() + "/" + pack_names(tree.index())[0], &why)) << why;
  qz::PackReader pack;
  std::string_view filters[2];
  ASSERT_TRUE(pack.open(first.bytes(), &why) && pack.filter(false, filters[0], &why) &&
              pack.filter(true, filters[1], &why))
      << why;
  const uint64_t h = qz::hash_bytes("shared");
  EXPECT_TRUE(qz::filter_may_hold(filters[0].substr(qz::filter_block_at(h, filters[0].size()), 64), h));
  EXPECT_FALSE(qz::filter_may_hold(filters[1].substr(qz::filter_block_at(h, filters[1].size()), 64), h));
  Result past = from_index(tree.index(), {number_query(2101)});
  EXPECT_EQ(past.status, 1);
  EXPECT_EQ(past.err, "qz-where: no listing line 2101 (the listing has 2100 numbered lines)\n");
}


// The reading an index was made with is kept, and an update reads as the
// index was made: its answers equal a fresh index's of the same reading.
TEST(IndexUpdate, KeepsTheReadingItWasMadeWith) {
  Tree tree;
  const std::string text = "// don't\nint hidden;\n/* a /* b */ int after;\n";
  tree.write("a.c", text);
  ASSERT_EQ(make(tree.index(), {"--reading=qz"}, {tree.path("a.c")}), 0);
  tree.write("a.c", "\n" + text);
  std::string err;
  ASSERT_EQ(update(tree.index(), &err), 0) << err;
  qz::Manifest m;
  std::string why;
  ASSERT_TRUE(qz::read_manifest(read_file(tree.index() + "/manifest"), m, &why)) << why;
  EXPECT_EQ(m.reading, static_cast<uint8_t>(qz::Reading::kQz));
  ASSERT_EQ(make(tree.path("fresh"), {"--reading=qz"}, {tree.path("a.c")}), 0);
  ASSERT_EQ(make(tree.path("today"), {}, {tree.path("a.c")}), 0);
  for (const char* name : {"hidden", "after", "t"}) {
    Result updated = from_index(tree.index(), {name_query(name)});
    EXPECT_EQ(updated, from_index(tree.path("fresh"), {name_query(name)})) << name;
  }
  // The two readings differ on this file, so the comparison means something.
  EXPECT_NE(from_index(tree.path("today"), {name_query("after")}).out + from_index(tree.path("today"), {name_query("t")}).out,
            from_index(tree.path("fresh"), {name_query("after")}).out + from_index(tree.path("fresh"), {name_query("t")}).out);
}

}  // namespace
