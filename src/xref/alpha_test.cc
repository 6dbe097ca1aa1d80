// The alphabetical index, and the fast paths of the symbol table and the
// index checked against the plain algorithms: insertion into sorted lists
// with the head test, the tail test and the walk; chains made by front
// insertion and searched from the head.

#include "xref/alpha.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/out_stream.h"
#include "support/memory_io.h"
#include "xref/symbols.h"

#include "support/model/run.h"
#include "support/table_rig.h"

namespace {

using qz::BlockRef;
using Names = std::vector<std::string>;

using IndexRig = qz_test::TableRig;

TEST(AlphaListIndex, UnderscoreThenEachLetterUpperBeforeLower) {
  EXPECT_EQ(qz::alpha_list_index('_'), 0);
  for (int k = 0; k < 26; ++k) {
    for (char c : {static_cast<char>('A' + k), static_cast<char>('a' + k)})
      EXPECT_EQ(qz::alpha_list_index(static_cast<unsigned char>(c)), qz_model::list_of(c)) << c;
  }
  // Worked by hand: 2 * 24 + 1 = 49 for 'Y', and 2 * 25 + 2 = 52 for 'z', the last list.
  EXPECT_EQ(qz::alpha_list_index('Y'), 49);
  EXPECT_EQ(qz::alpha_list_index('z'), 52);
}

TEST(AlphaIndex, WorkedInsertionOrder) {
  IndexRig rig;
  int line = 1;
  for (const char* n : {"alpha", "ab", "azure", "a_b", "am", "aX"}) rig.record(n, line++);
  rig.finish();
  // The second byte decides first: 'X' (0x58), '_' (0x5F), then 'b' (0x62), so upper case precedes
  // the underscore and the underscore precedes lower case.
  EXPECT_EQ(rig.list(2), (Names{"aX", "a_b", "ab", "alpha", "am", "azure"}));
  for (int l = 0; l < qz::AlphaIndex::kLists; ++l) {
    if (l == 2) continue;
    EXPECT_TRUE(rig.alpha->members(l).empty()) << l;
  }
}

TEST(AlphaIndex, ReportOrderWhateverTheArrival) {
  // This is list order, not plain byte order: "_exit" leads although '_' is above 'A' to 'Z' in
  // ASCII, and "aB" comes before "Beta" because list 2 precedes list 3.
  const Names order = {"_exit", "Apple", "aB", "a_", "ab", "apple", "Beta", "b", "Zeta", "zeta"};
  std::mt19937 rng(53);
  for (int round = 0; round < 50; ++round) {
    Names arrival = order;
    std::shuffle(arrival.begin(), arrival.end(), rng);
    IndexRig rig;
    for (const std::string& n : arrival) rig.record(n, 1);
    rig.finish();
    EXPECT_EQ(rig.all(), order) << testing::PrintToString(arrival);
    EXPECT_EQ(rig.list(0), Names{"_exit"});
    EXPECT_EQ(rig.list(51), Names{"Zeta"});
    EXPECT_EQ(rig.list(52), Names{"zeta"});
  }
}

TEST(AlphaIndex, SingleMemberList) {
  IndexRig rig;
  rig.record("q", 3);
  rig.finish();
  EXPECT_EQ(rig.list(qz::alpha_list_index('q')), Names{"q"});
}

// --- The plain algorithms, as a reference for the fast paths. ---

// The bucket and the list of a name, as the model gives them.
int plain_hash(const std::string& name) { return qz_model::bucket_of(name); }
int plain_list(char c) { return qz_model::list_of(c); }

// Byte-wise, a name that ends first being the smaller.
bool less(const std::string& a, const std::string& b) {
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    // Compared as unsigned, since a signed char would put bytes from 0x80 up before the ASCII
    // ones.
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

// Keeps symbols as indices into idents, with -1 ending both the hash chains and the sorted lists.
// Indices stay valid when idents grows, where pointers to its elements would not.
struct PlainTable {
  struct Ident {
    std::string name;
    int hash_next = -1;
    int alpha_next = -1;
    std::vector<int32_t> lines;
  };
  struct Bucket {
    int head = -1;
    int chain_length = 0;
  };
  struct List {
    int head = -1;
    int tail = -1;
  };
  std::vector<Ident> idents;
  Bucket buckets[749];
  List lists[53];

  // Links identifier id into its sorted list. Its entry must already be in idents, and its name
  // must not be in the list yet, which record ensures by searching the chain first.
  void alpha_insert(int id) {
    const std::string& name = idents[static_cast<std::size_t>(id)].name;
    List& l = lists[plain_list(name[0])];
    auto at = [&](int k) -> Ident& { return idents[static_cast<std::size_t>(k)]; };
    if (l.head < 0) {
      l.head = l.tail = id;
      at(id).alpha_next = -1;
    } else if (less(name, at(l.head).name)) {
      at(id).alpha_next = l.head;
      l.head = id;
    } else if (less(at(l.tail).name, name)) {
      at(l.tail).alpha_next = id;
      at(id).alpha_next = -1;
      l.tail = id;
    } else {
      int before = l.head;
      int cur = at(l.head).alpha_next;
      // The walk needs no test for -1: the tail is not less than name, so it stops there at the
      // latest. A list of one never gets here, because a different name is either below the head
      // or above the tail.
      while (less(at(cur).name, name)) {
        before = cur;
        cur = at(cur).alpha_next;
      }
      at(before).alpha_next = id;
      at(id).alpha_next = cur;
    }
  }

  // Each occurrence adds its line, even one equal to the line before, so the reference lists keep
  // repeats.
  void record(const std::string& name, int32_t line) {
    Bucket& b = buckets[plain_hash(name)];
    for (int id = b.head; id >= 0; id = idents[static_cast<std::size_t>(id)].hash_next) {
      if (idents[static_cast<std::size_t>(id)].name == name) {
        idents[static_cast<std::size_t>(id)].lines.push_back(line);
        return;
      }
    }
    int id = static_cast<int>(idents.size());
    // The new entry takes the old head as its successor before head moves to it, and it has to
    // exist before alpha_insert reads its name.
    idents.push_back(Ident{name, b.head, -1, {line}});
    b.head = id;
    ++b.chain_length;
    alpha_insert(id);
  }
};

// Names that share long prefixes, lengths from 1 to 65, many past 8
// characters, and names that are prefixes of one another.
Names random_names(std::mt19937& rng, std::size_t count) {
  static const std::string kFirst = "_ABCXYZabcxyz";
  static const std::string kRest = "0123456789ABZ_abz";
  auto pick = [&](const std::string& from) { return from[rng() % from.size()]; };
  Names stems;
  for (int s = 0; s < 6; ++s) {
    std::string stem(1, pick(kFirst));
    // A stem has 1 to 64 characters. Names that agree on their first 17 bytes have equal keys, so
    // only tail_before can order them.
    std::size_t len = rng() % 64;
    for (std::size_t i = 0; i < len; ++i) stem += pick(kRest);
    stems.push_back(stem);
  }
  Names names;
  while (names.size() < count) {
    std::string n;
    switch (rng() % 4) {
      case 0: {  // a fresh name of any length
        n = std::string(1, pick(kFirst));
        std::size_t len = rng() % 65;
        for (std::size_t i = 0; i < len; ++i) n += pick(kRest);
        break;
      }
      // Three draws in four land here, which makes shared prefixes and repeated names common.
      default: {  // a stem cut somewhere, with a short tail
        const std::string& stem = stems[rng() % stems.size()];
        n = stem.substr(0, 1 + rng() % stem.size());
        std::size_t tail = rng() % 4;
        for (std::size_t i = 0; i < tail; ++i) n += pick(kRest);
        break;
      }
    }
    // A whole stem of 64 with a tail of 3 would reach 67 characters.
    if (n.size() > 65) n.resize(65);
    names.push_back(n);
  }
  return names;
}

TEST(FastPaths, SameOrderAndStatisticsAsThePlainAlgorithms) {
  std::mt19937 rng(1749);
  for (int round = 0; round < 150; ++round) {
    Names pool = random_names(rng, 1 + rng() % 400);
    IndexRig rig;
    PlainTable plain;
    int32_t line = 1;
    std::size_t occurrences = 1 + rng() % 2000;
    for (std::size_t k = 0; k < occurrences; ++k) {
      // Drawing from the pool with repetition gives names several lines, enough at times to fill
      // more than one reference block.
      const std::string& n = pool[rng() % pool.size()];
      rig.record(n, line);
      plain.record(n, line);
      // A step of 0, 1 or 2 lets successive occurrences fall on the same line.
      line += static_cast<int32_t>(rng() % 3);
      if (line == 0) line = 1;
    }
    rig.finish();

    ASSERT_EQ(rig.table->unique_symbols, static_cast<int32_t>(plain.idents.size())) << round;
    // The chains show only their heads and lengths.
    for (int b = 0; b < 749; ++b) {
      const qz::HashBucket& fast = rig.table->hash_table[b];
      ASSERT_EQ(fast.chain_length, plain.buckets[b].chain_length) << "bucket " << b;
      const int head = plain.buckets[b].head;
      // An empty bucket is expected to show an empty head name. Otherwise the head is the name
      // added last, as chains grow at the front.
      ASSERT_EQ(rig.head(b), head < 0 ? "" : plain.idents[static_cast<std::size_t>(head)].name) << "bucket " << b;
    }
    for (int l = 0; l < 53; ++l) {
      Names plain_list_names;
      for (int id = plain.lists[l].head; id >= 0; id = plain.idents[static_cast<std::size_t>(id)].alpha_next)
        plain_list_names.push_back(plain.idents[static_cast<std::size_t>(id)].name);
      ASSERT_EQ(rig.list(l), plain_list_names) << "list " << l << " round " << round;
    }
    for (const PlainTable::Ident& ident : plain.idents) {
      EXPECT_EQ(qz::hash_index(ident.name.c_str()), plain_hash(ident.name)) << ident.name;
      BlockRef id = rig.find(ident.name);
      ASSERT_NE(id, 0u) << ident.name;
      std::vector<int32_t> lines;
      BlockRef last = 0;
      for (BlockRef r = rig.table->identifiers[id].first_ref; r != 0; r = rig.table->references[r].next) {
        const qz::ReferenceBlock& block = rig.table->references[r];
        // Only the last block of a chain may be partly filled: seven lines make a block of 5 and
        // then a block of 2.
        if (block.next != 0) {
          EXPECT_EQ(block.count, 5);
        }
        for (int k = 0; k < block.count; ++k) lines.push_back(block.lines[k]);
        // Slots beyond count must read as zero, so in that block of 2 slots 2 to 4 are checked.
        for (int k = block.count; k < 5; ++k) EXPECT_EQ(block.lines[k], 0);
        last = r;
      }
      // The walk ends on the final block, which last_ref must name.
      EXPECT_EQ(rig.table->identifiers[id].last_ref, last);
      ASSERT_EQ(lines, ident.lines) << ident.name;
    }
  }
}

TEST(FastPaths, OneCrowdedListInEveryArrivalOrder) {
  // Thousands of names of one first character: ascending, descending and
  // shuffled arrival all give the plain insertion order.
  std::mt19937 rng(8);
  Names names;
  // Names have 1 to 12 bytes, so bytes 1 to 16 cover everything after the first and the keys alone
  // tell different names apart.
  for (int i = 0; i < 3000; ++i) {
    std::string n = "a";
    std::size_t len = rng() % 12;
    for (std::size_t k = 0; k < len; ++k) n += "0Aa_z"[rng() % 5];
    names.push_back(n);
  }
  std::sort(names.begin(), names.end());
  // Short names are drawn repeatedly. Removing the repeats, which unique finds only in sorted
  // input, makes the final size comparison hold.
  names.erase(std::unique(names.begin(), names.end()), names.end());
  for (int arrival = 0; arrival < 3; ++arrival) {
    // In the plain table ascending arrival always appends at the tail and descending arrival
    // always goes before the head, while the shuffled one also needs the walk.
    Names in = names;
    if (arrival == 1) std::reverse(in.begin(), in.end());
    if (arrival == 2) std::shuffle(in.begin(), in.end(), rng);
    IndexRig rig;
    PlainTable plain;
    for (const std::string& n : in) {
      rig.record(n, 1);
      plain.record(n, 1);
    }
    rig.finish();
    Names expected;
    for (int id = plain.lists[2].head; id >= 0; id = plain.idents[static_cast<std::size_t>(id)].alpha_next)
      expected.push_back(plain.idents[static_cast<std::size_t>(id)].name);
    EXPECT_EQ(rig.list(2), expected) << "arrival " << arrival;
    // Guards the reference itself: a link lost in the plain list would shorten expected.
    EXPECT_EQ(expected.size(), names.size());
  }
}

}  // namespace
