// The symbol table: bucket numbers, chain heads and lengths, reference
// blocks of five, case-sensitive names, and line numbers past 16 bits,
// down to a whole run of 70,000 lines.

#include "xref/symbols.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/memory_run.h"
#include "support/table_rig.h"
#include "xref/alpha.h"
#include "xref/report.h"
#include "xref/shards.h"

namespace {

using qz::BlockRef;
using Lines = std::vector<qz::LineNumber>;

using qz_test::TableRig;

TEST(HashIndex, Examples) {
  struct Case {
    const char* name;
    int bucket;
  };
  for (const Case& c : std::vector<Case>{{"i", 105},
                                         {"main", 726},
                                         {"count", 196},
                                         {"abyqr", 561},  // v = 32768 exactly
                                         {"src", 6},
                                         {"max", 6},
                                         {"total", 0x4E},
                                         {"x", 0x78},
                                         {"_exit", 0x262},
                                         {"Total", 0x27D}}) {
    EXPECT_EQ(qz::hash_index(c.name), c.bucket) << c.name;
  }
}

TEST(SymbolTable, SharedBucketHeadIsTheNewestIdentifier) {
  TableRig rig;
  rig.record("src", 1);
  EXPECT_EQ(rig.head(6), "src");
  rig.record("max", 2);
  rig.record("src", 2);
  EXPECT_EQ(rig.table->hash_table[6].chain_length, 2);
  EXPECT_EQ(rig.head(6), "max");  // a repeat of src does not move it to the head
  EXPECT_EQ(rig.table->unique_symbols, 2);
  EXPECT_EQ(rig.lines(rig.find("src")), (Lines{1, 2}));
}

// The lookup of one name, as the companions use it: every number over the
// blocks of five, in order, repeats kept, also after the index has grown.
TEST(SymbolTable, FindGivesEveryReferenceInOrder) {
  TableRig rig;
  EXPECT_TRUE(rig.table->find("x").empty());
  std::vector<qz::LineNumber> expected;
  for (int32_t line = 1; line <= 12; ++line) {
    rig.record("x", line / 2 + 1);
    expected.push_back(line / 2 + 1);
    // Enough names between to grow the lookup index past its first size.
    for (int k = 0; k < 400; ++k) {
      std::string name = std::to_string(line * 1000 + k);
      name.insert(name.begin(), 'n');
      rig.record(name.c_str(), line);
    }
  }
  rig.record("X", 99);
  EXPECT_EQ(rig.table->find("x"), expected);
  EXPECT_EQ(rig.table->find("X"), (std::vector<qz::LineNumber>{99}));
  EXPECT_EQ(rig.table->find("n5007"), (std::vector<qz::LineNumber>{5}));
  EXPECT_TRUE(rig.table->find("y").empty());
  EXPECT_TRUE(rig.table->find("").empty());
}

TEST(SymbolTable, ReferenceBlocksOfFive) {
  TableRig rig;
  for (int32_t line = 1; line <= 5; ++line) rig.record("x", line);
  BlockRef id = rig.find("x");
  ASSERT_NE(id, 0u);
  const qz::IdentifierBlock& b = rig.table->identifiers[id];
  EXPECT_EQ(b.first_ref, b.last_ref);
  EXPECT_EQ(rig.table->references[b.first_ref].count, 5);
  EXPECT_EQ(rig.table->references[b.first_ref].next, 0u);

  rig.record("x", 6);  // the sixth makes a second block
  const qz::ReferenceBlock& first = rig.table->references[b.first_ref];
  ASSERT_NE(first.next, 0u);
  EXPECT_EQ(rig.table->identifiers[id].last_ref, first.next);
  const qz::ReferenceBlock& second = rig.table->references[first.next];
  EXPECT_EQ(second.count, 1);
  EXPECT_EQ(second.lines[0], 6);
  for (int k = 1; k < 5; ++k) EXPECT_EQ(second.lines[k], 0);
  EXPECT_EQ(second.next, 0u);

  for (int32_t line = 7; line <= 11; ++line) rig.record("x", line);
  EXPECT_EQ(rig.lines(id), (Lines{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
  EXPECT_EQ(rig.table->references[rig.table->identifiers[id].last_ref].count, 1);  // a third block
  EXPECT_EQ(rig.table->unique_symbols, 1);
}

TEST(SymbolTable, RepeatsOnOneLineAreKept) {
  TableRig rig;
  for (int k = 0; k < 3; ++k) rig.record("y", 7);
  BlockRef id = rig.find("y");
  const qz::ReferenceBlock& r = rig.table->references[rig.table->identifiers[id].first_ref];
  EXPECT_EQ(r.count, 3);
  EXPECT_EQ(std::vector<int32_t>(r.lines, r.lines + 5), (std::vector<int32_t>{7, 7, 7, 0, 0}));
}

TEST(SymbolTable, NamesAreCaseSensitiveAndKeptWhole) {
  TableRig rig;
  rig.record("Total", 4);
  rig.record("total", 4);
  rig.record("total", 6);
  const std::string long65(65, 'q');
  const std::string a = std::string(32, 'a') + "X";
  const std::string b = std::string(32, 'a') + "Y";
  rig.record(long65, 8);
  rig.record(a, 9);
  rig.record(b, 9);
  EXPECT_EQ(rig.table->unique_symbols, 5);
  EXPECT_EQ(rig.lines(rig.find("Total")), (Lines{4}));
  EXPECT_EQ(rig.lines(rig.find("total")), (Lines{4, 6}));
  ASSERT_NE(rig.find(long65), 0u);
  EXPECT_EQ(rig.table->identifiers[rig.find(long65)].length, 65u);
  EXPECT_NE(rig.find(a), rig.find(b));
}

TEST(SymbolTable, LineNumbersPastSixteenBits) {
  TableRig rig;
  for (int32_t line : {32767, 32768, 65535, 65536, 70000, 2000000}) rig.record("big", line);
  EXPECT_EQ(rig.lines(rig.find("big")), (Lines{32767, 32768, 65535, 65536, 70000, 2000000}));
}

// Past 2^31 and 2^32 a number is stored whole: a block holds the high
// bits its numbers share, and a number with other high bits starts a block.
TEST(SymbolTable, LineNumbersPastThirtyTwoBits) {
  TableRig rig;
  const Lines lines = {1,           2147483647,  2147483648,  4294967295, 4294967296,
                       4294967296,  4294967297,  8589934592,  1000000000000000000};
  for (qz::LineNumber line : lines) rig.record("big", line);
  BlockRef id = rig.find("big");
  EXPECT_EQ(rig.lines(id), lines);
  std::vector<int> counts;
  for (BlockRef r = rig.table->identifiers[id].first_ref; r != 0; r = rig.table->references[r].next)
    counts.push_back(rig.table->references[r].count);
  EXPECT_EQ(counts, (std::vector<int>{4, 3, 1, 1}));
}

// The report prints every stored number whole, past 2^32 and 18 digits.
TEST(Report, NumbersPastThirtyTwoBitsPrintWhole) {
  TableRig rig;
  qz::ShardedTable table;
  table.init(&rig.console);
  for (qz::LineNumber line : Lines{9999, 10000, 99999999, 100000000, 4294967296, 1000000000000000000})
    table.record_reference("x", 1, line);
  qz::WorkerPool pool(1);
  table.alpha_finish(pool);
  qz::Settings settings;
  std::string top;
  qz::LineNumber listing_line = 1;
  qz::Pages pages;
  pages.settings = &settings;
  pages.console = &rig.console;
  pages.top_file_name = &top;
  pages.listing_line = &listing_line;
  qz::print_report(pages, settings, table, pool);
  rig.console.flush();
  EXPECT_EQ(rig.text, qz_test::page_header("", 78, 1) + "\nx" + std::string(32, ' ') +
                          ": 9999 10000 99999999 100000000 4294967296 1000000000000000000 \n\n");
}

// The report's chunks are made by whichever threads there are, the writing
// one among them: with no helper at all (a pool of one thread) and with
// several, over more chunks than are made ahead at once, the text is the
// same, and each entry shows its own numbers in place.
TEST(Report, SameTextWithOrWithoutHelpers) {
  TableRig rig;
  qz::ShardedTable table;
  table.init(&rig.console);
  const int kNames = 70000;
  for (int i = 0; i < kNames; ++i) {
    const std::string name = 'n' + std::to_string(1000000 + i);
    for (int k = 0; k <= i % 13; ++k) table.record_reference(name.c_str(), 8, i * 16 + k);
  }
  qz::WorkerPool sort_pool(1);
  table.alpha_finish(sort_pool);
  qz::Settings settings;
  std::string top;
  qz::LineNumber listing_line = 1;
  auto report = [&](unsigned threads) {
    std::string text;
    qz::StringSink sink(&text);
    qz::OutStream out(&sink);
    qz::Pages pages;
    pages.settings = &settings;
    pages.console = &out;
    pages.top_file_name = &top;
    pages.listing_line = &listing_line;
    qz::WorkerPool pool(threads);
    qz::print_report(pages, settings, table, pool);
    out.flush();
    return text;
  };
  const std::string alone = report(1);
  EXPECT_EQ(report(5), alone);
  // Entry 54321's line, whole: 54321 % 13 + 1 = 8 numbers from 869136.
  const std::string entry = "n1054321" + std::string(25, ' ') +
                            ": 869136 869137 869138 869139 869140 869141 869142 869143 \n";
  EXPECT_NE(alone.find(entry), std::string::npos);
}

// The arena never hands out a reference that wraps to the null link: past
// the last chunk that references can name, allocation fails, and the table
// ends the run with the allocation's message.
TEST(RecordArena, LastChunkThenFailure) {
  qz::RecordArena arena(qz::RecordArena::kMaxChunks - 1);
  std::vector<BlockRef> refs;
  for (std::size_t i = 0; i < qz::RecordArena::kChunkBytes / 4096; ++i) {
    BlockRef r = arena.allocate(4096);
    ASSERT_NE(r, 0u);
    ASSERT_EQ(r >> qz::RecordArena::kOffsetBits, qz::RecordArena::kMaxChunks - 1);
    arena.address(r)[4095] = 'x';
    refs.push_back(r);
  }
  EXPECT_THROW(arena.allocate(8), std::bad_alloc);

  TableRig rig;
  rig.table = std::make_unique<qz::SymbolTable>(qz::RecordArena::kMaxChunks - 1);
  rig.table->init(rig.alpha.get(), &rig.console);
  int status = 0;
  int made = 0;
  try {
    for (;; ++made) rig.record("identifier_" + std::to_string(made), made + 1);
  } catch (const qz::ExitRequest& e) {
    status = e.status;
  }
  EXPECT_EQ(status, 1);
  EXPECT_GT(made, 1000);
  rig.console.flush();
  EXPECT_TRUE(rig.text == "\nERROR: Unable to allocate identifier block\n" ||
              rig.text == "\nERROR: Unable to allocate identifier name block\n" ||
              rig.text == "\nERROR: Unable to allocate reference block\n")
      << rig.text;
  EXPECT_EQ(rig.lines(rig.find("identifier_0")), Lines{1});
  EXPECT_EQ(rig.lines(rig.find("identifier_" + std::to_string(made - 1))), Lines{made});
}

// Pages of the listing of one top-level file of n lines: 58 on the first,
// 59 on each later one.
int pages_for(int n) { return n <= 58 ? 1 : 1 + (n - 58 + 59 - 1) / 59; }

std::string marked_name(int line) {
  std::string name = "n";
  name += std::to_string(line);
  return name;
}

TEST(WholeRun, SeventyThousandLinesNumberedAndReportedAtFullWidth) {
  // s.c has 3 lines, so every line of big.c has a listing number 3 above
  // its own: both pass 32767 and 65535, at different lines.
  const std::vector<int> marked = {32764, 32765, 32767, 32768, 65532, 65533, 65535, 65536, 70000};
  std::string big;
  std::size_t next = 0;
  for (int line = 1; line <= 70000; ++line) {
    if (next < marked.size() && marked[next] == line) {
      big += marked_name(line);
      ++next;
    }
    big += '\n';
  }
  qz::MemoryFileSystem fs;
  fs.add("s.c", "s\n\n\n");
  fs.add("big.c", big);
  qz_test::RunResult r = qz_test::run_in_memory({"s.c", "big.c"}, fs);
  ASSERT_EQ(r.status, 0);

  using qz_test::pad4;
  for (int line : marked) {
    std::string listed = "\n";
    listed += pad4(line + 3) + " " + pad4(line) + ": " + marked_name(line) + "\n";
    EXPECT_NE(r.console.find(listed), std::string::npos) << listed;
  }
  EXPECT_NE(r.console.find("\n70003 70000: n70000\n"), std::string::npos);
  EXPECT_NE(r.console.find("\n65536 65533: n65533\n"), std::string::npos);
  EXPECT_NE(r.console.find("\n32768 32765: n32765\n"), std::string::npos);

  std::string report = qz_test::page_header("", 78, 1 + pages_for(70000) + 1) + "\n";
  for (int line : marked) {
    std::string name = marked_name(line);
    report += name + std::string(33 - name.size(), ' ') + ": " + std::to_string(line + 3) + " \n";
  }
  report += "\ns" + std::string(32, ' ') + ":    1 \n\n";
  report += "\nUnique    Symbols: 10\n";
  const std::size_t at = r.console.rfind('\f');
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(r.console.substr(at), report);
}

// Names of a token batch are compared a word at a time, with whatever
// follows each name in its entry: only the name's own bytes count, at every
// length around a word's end.
TEST(SymbolTable, BatchNamesMatchOnTheirOwnBytesOnly) {
  TableRig rig;
  const std::string stem = "abcdefghijklmnopqrstuvwxyz0123456789";
  qz::LineNumber line = 0;
  for (std::size_t n : {std::size_t{1}, std::size_t{7}, std::size_t{8}, std::size_t{9}, std::size_t{16},
                        std::size_t{17}, std::size_t{24}, std::size_t{33}}) {
    for (char after : {'\0', 'Q', stem[n]}) {
      std::string entry = stem.substr(0, n);
      entry += after;
      entry += std::string(80, after);
      ++line;
      rig.table->record_batch_reference(entry.data(), static_cast<uint32_t>(n), line,
                                        qz::lookup_hash(entry.data(), static_cast<uint32_t>(n)));
    }
    // One name differing in its last byte only is another identifier.
    std::string other = stem.substr(0, n - 1) + "_" + std::string(80, 'Q');
    ++line;
    rig.table->record_batch_reference(other.data(), static_cast<uint32_t>(n), line,
                                      qz::lookup_hash(other.data(), static_cast<uint32_t>(n)));
    EXPECT_EQ(rig.lines(rig.find(stem.substr(0, n))), (Lines{line - 3, line - 2, line - 1})) << n;
    EXPECT_EQ(rig.lines(rig.find(other.substr(0, n))), (Lines{line})) << n;
  }
  EXPECT_EQ(rig.table->unique_symbols, 16);
}

}  // namespace
