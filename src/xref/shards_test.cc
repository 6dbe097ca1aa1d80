// The table in any number of shards, recorded through the recorder with
// and without its threads, holds what the single table holds: chains'
// heads and lengths, the merged alphabetical order, each name's lines; and
// a recording thread that runs out of memory ends the run cleanly. Whole
// runs past the thresholds of the threads are held to the model in
// model_run_test.cc.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "support/memory_io.h"
#include "base/exit.h"
#include "xref/recorder.h"
#include "xref/shards.h"

namespace {

// Random names from the identifier alphabet, with many sharing beginnings
// longer than the sort's 17-byte keys, and every first character.
std::string random_name(std::mt19937& rng) {
  static const char kFirst[] = "_ABCXYZabcmxyz";
  static const char kRest[] = "0189AZ_az";
  std::string n(1, kFirst[rng() % (sizeof kFirst - 1)]);
  if (rng() % 4 == 0) n += "common_prefix_of_names_";
  std::size_t len = rng() % 12;
  for (std::size_t k = 0; k < len; ++k) n += kRest[rng() % (sizeof kRest - 1)];
  return n;
}

// The same occurrences recorded into one table and into a sharded table
// through the recorder, with and without recording threads.
TEST(LargeTable, AnyNumberOfShardsHoldsTheSingleTable) {
  std::mt19937 rng(749);
  std::vector<std::string> pool;
  for (int i = 0; i < 5000; ++i) pool.push_back(random_name(rng));
  std::vector<std::pair<std::string, int32_t>> occurrences;
  int32_t line = 1;
  for (int i = 0; i < 60000; ++i) {
    occurrences.emplace_back(pool[rng() % pool.size()], line);
    line += static_cast<int32_t>(rng() % 3);
  }
  std::string console_text;
  qz::StringSink sink(&console_text);
  qz::OutStream console(&sink);
  qz::WorkerPool workers(4);

  qz::ShardedTable single;
  single.init(&console);
  std::map<std::string, std::vector<qz::LineNumber>> lines_of;
  for (const auto& [name, at] : occurrences) {
    single.record_reference(name.c_str(), static_cast<uint32_t>(name.size()), at);
    lines_of[name].push_back(at);
  }
  single.alpha_finish(workers);
  for (const auto& [name, lines] : lines_of) ASSERT_EQ(single.find(name), lines) << name;

  for (unsigned shards : {1u, 2u, 3u, 8u}) {
    // Without threads; threaded; threaded with every 37 new identifiers of
    // a shard sorted on the side while recording goes on.
    for (int form = 0; form < 3; ++form) {
      const bool threaded = form != 0;
      qz::ShardedTable table;
      table.set_shards(shards);
      table.init(&console);
      {
        // Threaded from the first batch on, or from part-way through.
        qz::Recorder recorder(table, console, threaded, shards == 3 ? 2000 : 0, form == 2 ? 37 : 0);
        qz::TokenBatch* batch = nullptr;
        int in_batch = 0;
        for (const auto& [name, at] : occurrences) {
          if (batch == nullptr) {
            batch = recorder.acquire();
            batch->base = 100;
          }
          char text[qz::TokenBatch::kText] = {};
          name.copy(text, name.size());
          batch->add(table, text, static_cast<uint32_t>(name.size()), at - 100);
          // Batches of many sizes, from a single name to a full one.
          if (batch->full() || ++in_batch == 1 + static_cast<int>(at % 700)) {
            recorder.submit(batch);
            batch = nullptr;
            in_batch = 0;
          }
        }
        if (batch != nullptr) recorder.submit(batch);
        // A batch filled and then dropped records nothing.
        qz::TokenBatch* dropped = recorder.acquire();
        char text[qz::TokenBatch::kText] = "dropped_name";
        dropped->add(table, text, 12, 1);
        recorder.discard(dropped);
        recorder.finish();
      }
      table.alpha_finish(workers);
      // The lookup freed, as a run frees it before the report: names are
      // then found in the ordered lists.
      if (form == 2) table.release_lookup();
      std::string what = std::to_string(shards) + (threaded ? " shards, threaded" : " shards") +
                         (form == 2 ? ", sorted runs" : "");
      ASSERT_EQ(table.shard_count(), shards);
      ASSERT_EQ(table.unique_symbols(), single.unique_symbols()) << what;
      for (int b = 0; b < qz::SymbolTable::kBuckets; ++b) {
        const qz::HashBucket& want = single.bucket(b);
        const qz::HashBucket& got = table.bucket(b);
        ASSERT_EQ(got.chain_length, want.chain_length) << what << ", bucket " << b;
        if (want.chain_length != 0) {
          ASSERT_STREQ(table.shard(table.shard_of_bucket(b)).identifiers[got.head].name,
                       single.shard(0).identifiers[want.head].name)
              << what << ", bucket " << b;
        }
      }
      for (int l = 0; l < qz::AlphaIndex::kLists; ++l) {
        ASSERT_EQ(table.members(l).size(), single.members(l).size()) << what << ", list " << l;
        for (std::size_t i = 0; i < table.members(l).size(); ++i) {
          ASSERT_STREQ(table.identifier(table.members(l)[i]).name, single.identifier(single.members(l)[i]).name)
              << what << ", list " << l;
        }
      }
      for (const std::string& name : pool) ASSERT_EQ(table.find(name), single.find(name)) << what << ", " << name;
      ASSERT_TRUE(table.find("dropped_name").empty()) << what;
      for (const std::string& absent : {std::string(), std::string(70, 'a'), std::string("9x"), pool[0] + "q"}) {
        ASSERT_TRUE(table.find(absent).empty()) << what << ", " << absent;
      }
    }
  }
  // A name never recorded, and texts that no token can be, have no lines.
  EXPECT_TRUE(single.find("never_recorded_name").empty());
  EXPECT_TRUE(single.find("").empty());
  EXPECT_TRUE(single.find(std::string(70, 'a')).empty());
  EXPECT_FALSE(single.find(occurrences.front().first).empty());
}

// What an index gathers may be cut out at any point and given back sorted
// or not, in any order: the merged lists are the one order of the names.
TEST(SortedRuns, AnyMixOfRunsAndUnsortedSegmentsMergesToTheOneOrder) {
  std::mt19937 rng(53);
  std::string console_text;
  qz::StringSink sink(&console_text);
  qz::OutStream console(&sink);
  qz::WorkerPool workers(3);
  for (int round = 0; round < 40; ++round) {
    qz::ShardedTable table;
    table.set_shards(round % 2 == 0 ? 1 : 3);
    table.init(&console);
    std::map<int, std::set<std::string>> want;  // names of each list
    std::vector<std::pair<unsigned, qz::AlphaSegment>> cut;
    const int names = 1 + static_cast<int>(rng() % 3000);
    for (int i = 0; i < names; ++i) {
      std::string name = random_name(rng);
      table.record_reference(name.c_str(), static_cast<uint32_t>(name.size()), i + 1);
      want[qz::alpha_list_index(static_cast<unsigned char>(name[0]))].insert(name);
      // Now and then a shard's gathering is cut out, from one name to many.
      if (rng() % 50 == 0) {
        unsigned s = static_cast<unsigned>(rng() % table.shard_count());
        cut.emplace_back(s, qz::AlphaSegment{});
        table.alpha(s).cut(cut.back().second);
      }
    }
    std::shuffle(cut.begin(), cut.end(), rng);
    std::vector<qz::AlphaIndex::Keyed> keyed;
    for (auto& [s, segment] : cut) {
      const bool sorted = rng() % 3 != 0;
      if (sorted) {
        for (std::vector<qz::BlockRef>& list : segment.lists)
          qz::AlphaIndex::sort_members(list, table.shard(s).identifiers, keyed);
      }
      table.alpha(s).add_segment(segment, sorted);
    }
    table.alpha_finish(workers);
    for (int l = 0; l < qz::AlphaIndex::kLists; ++l) {
      std::vector<std::string> got;
      for (const qz::EntryRef& e : table.members(l)) got.emplace_back(table.identifier(e).name);
      const std::set<std::string>& names_of_l = want[l];
      ASSERT_EQ(got, std::vector<std::string>(names_of_l.begin(), names_of_l.end()))
          << "round " << round << ", list " << l;
    }
  }
}

}  // namespace

namespace {

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// Memory running out on a recording thread ends the run on the submitting
// thread with the allocation's message and status 1, after every thread has
// stopped; in a child process, whose address space is limited once the
// recording threads run.
TEST(LargeTableDeathTest, MemoryRunningOutOnARecordingThreadEndsTheRun) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto run = [] {
    std::string text;
    qz::StringSink sink(&text);
    qz::OutStream console(&sink);
    qz::ShardedTable table;
    table.set_shards(2);
    table.init(&console);
    int status = 0;
    try {
      qz::Recorder recorder(table, console, true, 0);
      // Batches enough for a full ring made and filled beforehand, so that
      // only the recording threads allocate once memory is short.
      auto fill = [&table](qz::TokenBatch* batch, long& n) {
        while (!batch->full()) {
          char name[qz::TokenBatch::kText] = {};
          int len = std::snprintf(name, sizeof name, "name_%ld", n++);
          batch->add(table, name, static_cast<uint32_t>(len), 1);
        }
      };
      std::vector<qz::TokenBatch*> spare;
      long unused = 0;
      for (int i = 0; i < 80; ++i) {
        spare.push_back(recorder.acquire());
        fill(spare.back(), unused);
      }
      for (qz::TokenBatch* b : spare) recorder.discard(b);
      long n = 0;
      for (int b = 0;; ++b) {
        qz::TokenBatch* batch = recorder.acquire();
        fill(batch, n);
        recorder.submit(batch);
        if (b == 0) {
          // The threads run now; what is left of the address space soon ends.
          long pages = 0;
          std::ifstream("/proc/self/statm") >> pages;
          rlimit limit{};
          limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(pages) * 4096 + (rlim_t{48} << 20);
          setrlimit(RLIMIT_AS, &limit);
        }
      }
    } catch (const qz::ExitRequest& e) {
      status = e.status;
    }
    console.flush();
    std::fputs(text.c_str(), stderr);
    std::exit(status);
  };
  EXPECT_EXIT(run(), testing::ExitedWithCode(1), "ERROR: Unable to allocate (identifier|identifier name|reference) block");
}
#endif

}  // namespace
