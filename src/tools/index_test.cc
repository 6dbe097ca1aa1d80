// The kept index: its files read back as written, every damaged form told
// with a reason, and (with runs of qz) its answers held to a run without it.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tools/answers.h"
#include "tools/index_build.h"
#include "tools/index_format.h"
#include "tools/index_lookup.h"

namespace {

namespace fsys = std::filesystem;

// The values straddle 127 and 128, where a second byte becomes necessary, and end with the largest
// 64-bit number. A successful read must also leave p just past the bytes used, since fields are
// read one after another.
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
    // With its last byte held back the number has no end, and get_varint must refuse it. One-byte
    // values are skipped, as nothing would be left to read.
    if (s.size() > 1) {
      EXPECT_FALSE(qz::get_varint(p, p + s.size() - 1, got)) << v;
    }
  }
  // Each 0xff announces a further byte, while 64 bits at seven a byte fill ten at most, so this
  // run can be no number.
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
  // One past the last listing line: 9 still belongs to main.c, 10 belongs to nothing.
  c.line_end = 10;
  std::string count, max;
  qz::Place prev;
  qz::Place p1{3, 3, 5, 1, 1, 'v'};
  qz::Place p2{6, 6, 12, 0, 4, '?'};
  qz::Place p3{6, 6, 20, 0, 4, '?'};
  qz::Place p4{9, 8, 70, 0, 6, 'c'};  // behind a forced break: recorded under the next line
  // Each place is encoded against the one before it, so the calls must follow listing order and
  // pass the right predecessor; the first starts from an empty Place.
  qz::PlaceEncoder::put(count, p1, prev, true);
  qz::PlaceEncoder::put(count, p2, p1, true);
  qz::PlaceEncoder::put(count, p3, p2, true);
  qz::PlaceEncoder::put(count, p4, p3, true);
  qz::Place m1{4, 4, 9, 1, 7, '?'};  // a line the segments do not tell: kept whole
  qz::PlaceEncoder::put(max, m1, qz::Place{}, false);
  // The names are given unsorted, yet must read back in byte order: MAX, a, count. The name a has
  // no places at all.
  c.encoded = {{"count", count}, {"MAX", max}, {"a", std::string()}};
  return c;
}

// Renders a place as recorded/shown, file:line:column and kind, so p4 becomes "9/8 f0:6:70 c" and
// a mismatch prints readably.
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
  // A name that is absent is no failure: find() returns true and adds nothing. The names tried
  // fall before the first stored name, between two, after the last, and one letter short of or
  // beyond "count".
  for (const char* none : {"", "b", "coun", "counts", "zzz", "A"}) {
    ASSERT_TRUE(r.find(none, places, &why)) << none;
    EXPECT_TRUE(places.empty()) << none;
  }
  std::vector<std::string_view> names;
  ASSERT_TRUE(r.names(names, &why));
  EXPECT_EQ(names, (std::vector<std::string_view>{"MAX", "a", "count"}));
  uint32_t file;
  qz::LineNumber line;
  ASSERT_TRUE(qz::locate_in(r.segments(), r.line_end(), 5, file, line));
  EXPECT_EQ(file, 0u);
  EXPECT_EQ(line, 3);
  EXPECT_FALSE(qz::locate_in(r.segments(), r.line_end(), 10, file, line));
}

TEST(IndexFormat, AManifestReadsBackAsWritten) {
  qz::Manifest m;
  m.generation = 7;
  m.made_ns = 123456789;
  m.switches = {"-is", "-t4", "-w78"};
  m.operands = {"a.c", "-x.c"};
  m.names_file = "names";
  m.unopened = {"gone.c"};
  // The second pack's base of 10 continues the first one; with 11 the manifest is refused below.
  m.packs = {{"pack-1", 0, 11, 2, 99}, {"pack-2", 10, 4, 1, 98}};
  qz::Manifest back;
  std::string why;
  ASSERT_TRUE(qz::read_manifest(qz::write_manifest(m), back, &why)) << why;
  EXPECT_EQ(back.generation, 7u);
  EXPECT_EQ(back.made_ns, 123456789);
  EXPECT_EQ(back.switches, m.switches);
  EXPECT_EQ(back.operands, m.operands);
  EXPECT_EQ(back.names_file, "names");
  EXPECT_EQ(back.unopened, m.unopened);
  ASSERT_EQ(back.packs.size(), 2u);
  EXPECT_EQ(back.packs[1].file, "pack-2");
  EXPECT_EQ(back.packs[1].base, 10);
  EXPECT_EQ(back.packs[1].header_checksum, 98u);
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
}

// Every damaged form of a pack: the reason, and never a crash. Each byte
// flipped anywhere is found by a checksum.
TEST(IndexFormat, DamagedPacksAreToldWithTheirReason) {
  const std::string good = qz::write_pack(sample_pack());
  // Takes a pack through every reading step and returns the first reason met, or "read" when all
  // succeed. Going on past open() matters because damage in the places or names may show only when
  // they are looked up.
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
  // With 2 in this byte the reader must speak of a newer format, although the checksums no longer
  // fit either.
  future[8] = 2;
  // A sound index file of the other sort, which must be told apart from a file that is no index.
  std::string manifest = qz::write_manifest(qz::Manifest{});
  struct Case {
    std::string bytes;
    std::string why;
  };
  // A cut at 20 bytes falls inside the header. The longer cuts leave the header whole, so the size
  // it states gives them away.
  const Case cases[] = {
      {"", "not a qz index (its first bytes are not an index's)"},
      {"int main(void) { return 0; }\n", "not a qz index (its first bytes are not an index's)"},
      {good.substr(0, 20), "truncated (the header is cut short)"},
      {good.substr(0, good.size() - 1), "truncated (shorter than its header says)"},
      {good.substr(0, 200), "truncated (shorter than its header says)"},
      {good + "x", "damaged (longer than its header says)"},
      {future, "made by a newer qz-index (a format this one cannot read)"},
      {manifest, "not an index pack"},
  };
  for (const Case& c : cases) EXPECT_EQ(reason(c.bytes), c.why) << c.bytes.size();
  // One bit is flipped in one byte at a time. Which reason comes out depends on where the byte
  // lies, so only its opening words are checked, but no flip may pass as "read".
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
  // The tab, quotes and backslash stay as they are in the plain and column forms and are escaped
  // in JSON.
  qz::Answer a{"count", "src/a.c", 12, 5, 40, "\tint count; /* \"x\" \\ */"};
  qz::write_answer(out, a, qz::AnswerForm::kPlain);
  qz::write_answer(out, a, qz::AnswerForm::kColumn);
  qz::write_answer(out, a, qz::AnswerForm::kJson);
  qz::Answer n{"", "b.h", 3, 0, 7, std::string_view("caf\xc3\xa9 \xe9\x01", 8)};
  qz::write_answer(out, n, qz::AnswerForm::kColumn);
  qz::write_answer(out, n, qz::AnswerForm::kJson);
  // The text is compared only after finish(), so that nothing is still waiting in the stream.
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

}  // namespace
