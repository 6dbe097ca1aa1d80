// The queue between the workers and the ordered stage, alone: units and
// their chunks come out in order whatever the threads and the bounds, the
// bounds hold the workers back, and stop() frees every waiting thread.

#include "run/unit_queue.h"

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
