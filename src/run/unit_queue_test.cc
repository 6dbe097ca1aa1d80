// The queue between the workers and the ordered stage, alone: units and
// their chunks come out in order whatever the threads and the bounds, the
// bounds hold the workers back, and stop() frees every waiting thread.
// And the room a chunk makes for the file laid out into it.

#include "run/unit_queue.h"

#include "run/run_state.h"
#include "support/memory_io.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using qz::Chunk;
using qz::RecordKind;
using qz::UnitQueue;

// A chunk whose one record says which unit and which chunk of it it is.
std::unique_ptr<Chunk> numbered_chunk(std::unique_ptr<Chunk> c, int unit, int k) {
  std::string text = std::to_string(unit) + "." + std::to_string(k);
  c->records.add(RecordKind::kContinuation, text.data(), text.size());
  return c;
}

std::string text_of(const Chunk& c) { return std::string(c.records.data() + 4, c.records.size() - 4); }

// Workers take units from a shared count (as from the names), each unit a
// few chunks; the ordered stage must see unit after unit, chunk after
// chunk, with the end of each, then the end of the input. Bounds from none
// to generous, so that the workers wait for room all the time or never.
TEST(UnitQueue, ChunksComeOutInOrderUnderEveryBound) {
  struct Form {
    unsigned workers;
    std::size_t window, head, ahead;
  };
  const Form kForms[] = {{1, 64, 1 << 20, 1 << 20}, {4, 64, 0, 0}, {3, 2, 1, 1}, {8, 96, 1 << 12, 1 << 14}};
  constexpr int kUnits = 300;
  for (const Form& form : kForms) {
    UnitQueue queue(form.window, form.head, [&] { return form.ahead; });
    std::mutex names;
    int next = 0;
    std::vector<std::thread> workers;
    for (unsigned w = 0; w < form.workers; ++w) {
      workers.emplace_back([&] {
        while (queue.wait_for_window()) {
          UnitQueue::Unit* unit = nullptr;
          int index;
          {
            std::lock_guard<std::mutex> lock(names);
            if (next == kUnits) {
              queue.end_input(nullptr, nullptr);
              return;
            }
            index = next++;
            auto made = std::make_unique<UnitQueue::Unit>();
            made->name = std::to_string(index);
            if (!queue.push_unit(std::move(made), unit)) return;
          }
          std::unique_ptr<Chunk> c = queue.spare_chunk();
          const int chunks = index % 5;
          for (int k = 0; k < chunks; ++k) c = queue.push_chunk(*unit, numbered_chunk(std::move(c), index, k));
          queue.finish_unit(*unit, numbered_chunk(std::move(c), index, chunks), nullptr);
        }
      });
    }
    std::vector<std::string> seen;
    UnitQueue::Taken taken;
    int units = 0;
    for (;;) {
      queue.take(taken);
      if (taken.kind == UnitQueue::Taken::kEnd) break;
      if (taken.begins_unit) seen.push_back("begin " + taken.unit->name);
      if (taken.kind == UnitQueue::Taken::kChunk) {
        seen.push_back(text_of(*taken.chunk));
        taken.chunk->clear();
        queue.give_back(std::move(taken.chunk));
        continue;
      }
      seen.push_back("end " + taken.unit->name);
      queue.pop_unit();
      ++units;
    }
    for (std::thread& t : workers) t.join();
    std::vector<std::string> want;
    for (int u = 0; u < kUnits; ++u) {
      want.push_back("begin " + std::to_string(u));
      for (int k = 0; k <= u % 5; ++k) want.push_back(std::to_string(u) + "." + std::to_string(k));
      want.push_back("end " + std::to_string(u));
    }
    EXPECT_EQ(units, kUnits);
    EXPECT_EQ(seen, want) << form.workers << " workers, window " << form.window;
  }
}

// The end of the input with a failure: thrown by take() once the units
// before it are taken, and not before.
// A file's records have their room before it is laid out: about 1.75 bytes
// a source byte and 512 for the last line, at least double the room held
// when more is needed, and never past a quarter beyond what fills a chunk.
TEST(Chunk, RoomForAFileBeforeItIsLaidOut) {
  const std::size_t most = Chunk::kBytes + Chunk::kBytes / 4;
  struct Case {
    std::size_t held;  // record text already in the chunk (one record)
    std::size_t room;  // room before
    uint64_t bytes;    // the file's size
    std::size_t after;
  };
  const Case cases[] = {
      {0, 0, 1000, 2262},                         // 1000 + 500 + 250 + 512
      {0, 0, 0, 512},                             // size unknown: the last line's room
      {96, 2262, 1000, 4524},                     // 100 + 2262 > 2262: doubled
      {96, 4524, 1000, 4524},                     // 100 + 2262 fits
      {0, 0, uint64_t{1} << 40, most},            // a huge file: capped
      {0, 100000, 100000, 200000},                // 175512 > 100000: doubled
      {0, 200000, 150000, most},                  // 263012 > 200000: doubling capped
      {0, 400000, 1000, 400000},                  // more than the cap: kept
  };
  for (const Case& c : cases) {
    Chunk chunk;
    chunk.records.reserve_total(c.room);
    if (c.held != 0) {
      std::string text(c.held, 'x');
      chunk.records.add(RecordKind::kNumbered, text.data(), text.size());
    }
    chunk.expect_file(c.bytes);
    EXPECT_EQ(chunk.records.capacity(), c.after) << c.room << " " << c.bytes;
    EXPECT_EQ(chunk.records.size(), c.held == 0 ? 0 : c.held + 4);
  }
}

// A file larger than a chunk is laid out into chunks that each have their
// room before they begin: the first for the file, each next one for what
// is left of it. No chunk grows by copying, which would double it past
// the room for a chunk and a quarter.
TEST(Chunk, EveryChunkOfALargeFileHasItsRoomFromTheStart) {
  const std::size_t most = Chunk::kBytes + Chunk::kBytes / 4;
  struct Keep final : qz::ChunkSink {
    std::vector<std::unique_ptr<Chunk>> full;
    std::unique_ptr<Chunk> hand_over(std::unique_ptr<Chunk> c) override {
      full.push_back(std::move(c));
      return std::make_unique<Chunk>();
    }
  };
  qz::MemoryFileSystem fs;
  std::string line(63, 'x');
  line += '\n';
  std::string text;
  for (int i = 0; i < 9999; ++i) text += line;
  fs.add("big.c", text);
  std::string console;
  qz::StringSink out(&console);
  qz::Run run(fs, out);
  qz::UnitWorker w;
  w.run = &run;
  w.settings = &run.settings;
  w.fs = &fs;
  w.layout.alloc_line_buffer(run.settings, run.console);
  w.chunk = std::make_unique<Chunk>();
  Keep sink;
  w.sink = &sink;
  qz::process_unit(w, "big.c");
  sink.full.push_back(std::move(w.chunk));
  // 9999 lines, each a record of 74 bytes (the head, "%4d: ", the 63
  // characters, the newline): 739,930 bytes with the page start's head,
  // in three chunks at least.
  ASSERT_GE(sink.full.size(), 3u);
  std::size_t records = 0;
  for (const std::unique_ptr<Chunk>& c : sink.full) {
    EXPECT_LE(c->records.capacity(), most);
    records += c->records.size();
  }
  EXPECT_EQ(records, 4u + 9999u * 74u);
}

TEST(UnitQueue, FailureEndingTheInputComesAfterTheUnitsBeforeIt) {
  UnitQueue queue(64, 1 << 20, [] { return std::size_t{1} << 20; });
  UnitQueue::Unit* unit = nullptr;
  ASSERT_TRUE(queue.push_unit(std::make_unique<UnitQueue::Unit>(), unit));
  queue.end_input(nullptr, std::make_exception_ptr(std::runtime_error("input")));
  EXPECT_FALSE(queue.wait_for_window());
  UnitQueue::Unit* late = nullptr;
  EXPECT_FALSE(queue.push_unit(std::make_unique<UnitQueue::Unit>(), late));
  std::thread worker([&] { queue.finish_unit(*unit, numbered_chunk(std::make_unique<Chunk>(), 0, 0), nullptr); });
  UnitQueue::Taken taken;
  queue.take(taken);
  EXPECT_EQ(taken.kind, UnitQueue::Taken::kChunk);
  queue.take(taken);
  EXPECT_EQ(taken.kind, UnitQueue::Taken::kUnitEnd);
  queue.pop_unit();
  EXPECT_THROW(queue.take(taken), std::runtime_error);
  worker.join();
}

// Workers held by every kind of wait (for the window, for room as the
// head, for room ahead, for their turn) all leave once the queue stops.
TEST(UnitQueue, StopFreesEveryWaitingWorker) {
  for (int round = 0; round < 20; ++round) {
    UnitQueue queue(3, 0, [] { return std::size_t{0}; });
    std::atomic<int> left{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 5; ++w) {
      workers.emplace_back([&, w] {
        try {
          while (queue.wait_for_window()) {
            UnitQueue::Unit* unit = nullptr;
            if (!queue.push_unit(std::make_unique<UnitQueue::Unit>(), unit)) break;
            if (w % 2 == 0) queue.wait_for_turn(*unit);
            std::unique_ptr<Chunk> c = queue.spare_chunk();
            for (int k = 0;; ++k) c = queue.push_chunk(*unit, numbered_chunk(std::move(c), w, k));
          }
        } catch (const qz::QueueStopped&) {
        }
        ++left;
      });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(round % 3));
    queue.stop();
    for (std::thread& t : workers) t.join();
    EXPECT_EQ(left.load(), 5);
  }
}

}  // namespace
