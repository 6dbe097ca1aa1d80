// The pool of helper threads: rounds one after another, each run by its
// own job, whatever the rounds' sizes and however late a helper wakes.

#include "base/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

// Every piece of every round runs once, with the job of its own round: the
// job lives on the stack of its round only, so a helper that joined a round
// late and ran a piece of the next one with the old job would count into a
// frame that is gone (and ThreadSanitizer sees the round's fields read while
// the next round writes them). Rounds grow and shrink, so a late helper
// meets a round with more pieces than the one it woke for.
TEST(WorkerPool, EveryPieceRunsOnceWithItsRoundsJob) {
  struct Shape {
    unsigned threads;
    std::size_t rounds;
    std::size_t (*size)(std::size_t round);
  };
  const Shape kShapes[] = {
      {4, 4000, [](std::size_t r) { return 1 + r % 9; }},         // grows, falls back
      {3, 4000, [](std::size_t r) { return 2 + (r % 2) * 30; }},  // small, large, small
      {8, 2000, [](std::size_t r) { return 2 + r; }},             // always larger
  };
  for (const Shape& shape : kShapes) {
    qz::WorkerPool pool(shape.threads);
    for (std::size_t r = 0; r < shape.rounds; ++r) {
      const std::size_t count = shape.size(r);
      auto runs = std::make_unique<std::atomic<unsigned>[]>(count);
      for (std::size_t i = 0; i < count; ++i) runs[i] = 0;
      std::atomic<std::size_t> beyond{0};
      pool.share_out(count, [&, count](std::size_t i) {
        if (i >= count) {
          ++beyond;
          return;
        }
        ++runs[i];
      });
      ASSERT_EQ(beyond.load(), 0u) << "round " << r;
      for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(runs[i].load(), 1u) << "round " << r << " piece " << i;
    }
  }
}

// A round begun on the helpers alone, joined later; and a failing piece,
// whose exception comes back once the round is over, with the next round
// run whole.
TEST(WorkerPool, BegunRoundsAndFailuresEndEachRound) {
  qz::WorkerPool pool(4);
  for (std::size_t r = 0; r < 500; ++r) {
    const std::size_t count = 1 + r % 17;
    std::vector<std::atomic<unsigned>> runs(count);
    auto job = [&](std::size_t i) { ++runs[i]; };
    pool.begin_round(count, job);
    pool.end_round();
    for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(runs[i].load(), 1u) << "round " << r;
    EXPECT_THROW(pool.share_out(count + 1, [](std::size_t i) {
      if (i == 0) throw std::runtime_error("piece 0");
    }), std::runtime_error);
  }
}

}  // namespace
