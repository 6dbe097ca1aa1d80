// Whole runs with large tables held to the plain model: the sharded
// recording, the parallel sort of the lists (200,000 names and more) and the
// report made in chunks on the pool must print what one plain pass prints,
// report and hashing statistics alike; and the table in any number of shards
// holds what the single table holds.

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

#include "fuzz/expected_run.h"
#include "support/memory_io.h"
#include "support/memory_run.h"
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

// A source of `distinct` names (about) used `uses` times, a few a line,
// with comments, strings and reserved words between them.
std::string random_source(std::mt19937& rng, std::size_t distinct, std::size_t uses) {
  std::vector<std::string> names;
  std::set<std::string> seen;
  while (names.size() < distinct) {
    std::string n = random_name(rng);
    if (seen.insert(n).second) names.push_back(n);
  }
  std::string src;
  std::size_t next_new = 0;
  for (std::size_t u = 0; u < uses; ++u) {
    // Every name once, then names again at random, so popular ones get
    // long chains of reference blocks.
    const std::string& n = next_new < names.size() ? names[next_new++] : names[rng() % names.size()];
    src += n;
    switch (rng() % 16) {
      case 0: src += " /* i x */\n"; break;
      case 1: src += " \"str i\";\n"; break;
      case 2: src += " int while\n"; break;
      case 3: src += "\n"; break;
      case 4: src += "\t"; break;
      default: src += ' '; break;
    }
  }
  return src;
}

struct Both {
  qz_test::RunResult got;
  qz_fuzz::ModelResult want;
  std::string list;
};

Both run_both(const std::string& source, const std::vector<std::string>& switches) {
  qz::MemoryFileSystem fs;
  fs.add("f.c", source);
  std::vector<std::string> args = switches;
  args.push_back("f.c");
  Both b;
  b.got = qz_test::run_in_memory(args, fs);
  auto written = fs.written.find("out.lst");
  if (written != fs.written.end()) b.list = written->second;
  std::vector<std::string> model_args{"qz"};
  model_args.insert(model_args.end(), args.begin(), args.end());
  std::map<std::string, qz_fuzz::ModelFile> files{{"f.c", qz_fuzz::ModelFile{source, -1}}};
  b.want = qz_fuzz::ModelRun(files, 100).run(model_args);
  return b;
}

void expect_same(const Both& b, const std::string& what) {
  EXPECT_EQ(b.got.status, b.want.status) << what;
  EXPECT_TRUE(b.got.console == b.want.console)
      << what << ": standard output\n" << qz_test::first_difference(b.got.console, b.want.console);
  EXPECT_TRUE(b.list == b.want.list) << what << ": list file\n" << qz_test::first_difference(b.list, b.want.list);
}

TEST(LargeTable, RunsMatchThePlainModelAcrossTheThresholds) {
  // Below the chunked report, above it (thousands of names), and above the
  // parallel sort (200,000 names and more).
  struct Case {
    std::size_t distinct, uses;
  };
  const Case cases[] = {{300, 2000}, {9000, 40000}, {60000, 150000}, {210000, 420000}};
  std::mt19937 rng(15);
  for (const Case& c : cases) {
    std::string source = random_source(rng, c.distinct, c.uses);
    std::string width = "-w" + std::to_string(31 + rng() % 224);
    std::vector<std::string> switches = {"-s", width};
    if (rng() % 2 == 0) switches.push_back("-oout.lst");
    if (rng() % 2 == 0) switches.push_back("-q");
    Both b = run_both(source, switches);
    std::string what = std::to_string(c.distinct) + " names, " + testing::PrintToString(switches);
    expect_same(b, what);
  }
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
    for (bool threaded : {false, true}) {
      qz::ShardedTable table;
      table.set_shards(shards);
      table.init(&console);
      {
        // Threaded from the first batch on, or from part-way through.
        qz::Recorder recorder(table, console, threaded, shards == 3 ? 2000 : 0);
        qz::TokenBatch* batch = nullptr;
        int batches = 0;
        for (const auto& [name, at] : occurrences) {
          if (batch == nullptr) {
            batch = recorder.acquire();
            batch->base = 100;
          }
          char text[qz::TokenBatch::kText] = {};
          name.copy(text, name.size());
          batch->local[batch->count] = at - 100;
          batch->add(text, static_cast<uint32_t>(name.size()));
          if (batch->full()) {
            // Batches come hashed by their filler or not, in turn.
            if (++batches % 2 == 0) batch->hash_names();
            recorder.submit(batch);
            batch = nullptr;
          }
        }
        if (batch != nullptr) recorder.submit(batch);
        // A batch filled and then dropped records nothing.
        qz::TokenBatch* dropped = recorder.acquire();
        char text[qz::TokenBatch::kText] = "dropped_name";
        dropped->local[0] = 1;
        dropped->add(text, 12);
        recorder.discard(dropped);
        recorder.finish();
      }
      table.alpha_finish(workers);
      std::string what = std::to_string(shards) + (threaded ? " shards, threaded" : " shards");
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
    }
  }
  // A name never recorded, and texts that no token can be, have no lines.
  EXPECT_TRUE(single.find("never_recorded_name").empty());
  EXPECT_TRUE(single.find("").empty());
  EXPECT_TRUE(single.find(std::string(70, 'a')).empty());
  EXPECT_FALSE(single.find(occurrences.front().first).empty());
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
      // Batches enough for a full ring made beforehand, so that only the
      // recording threads allocate once memory is short.
      std::vector<qz::TokenBatch*> spare;
      for (int i = 0; i < 80; ++i) spare.push_back(recorder.acquire());
      for (qz::TokenBatch* b : spare) recorder.discard(b);
      long n = 0;
      for (int b = 0;; ++b) {
        qz::TokenBatch* batch = recorder.acquire();
        while (!batch->full()) {
          char name[qz::TokenBatch::kText] = {};
          int len = std::snprintf(name, sizeof name, "name_%ld", n++);
          batch->local[batch->count] = 1;
          batch->add(name, static_cast<uint32_t>(len));
        }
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
