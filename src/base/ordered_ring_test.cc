// The order between makers and the one writer: every item made once and
// written in order, whoever makes it; a maker asleep is woken for work that
// waits; closing frees every maker.

#include "base/ordered_ring.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <thread>
#include <vector>

namespace {

using qz::OrderedRing;

// Items whose output is their input squared, with a count of makes each.
struct Items {
  explicit Items(std::size_t slots) : in(slots), out(slots) {}
  static void make(void* self, std::size_t i) noexcept {
    auto* items = static_cast<Items*>(self);
    std::size_t slot = i % items->in.size();
    items->out[slot] = items->in[slot] * items->in[slot];
    items->makes.fetch_add(1);
  }
  std::vector<std::size_t> in;
  std::vector<std::size_t> out;
  std::atomic<std::size_t> makes{0};
};

TEST(OrderedRing, EveryItemMadeOnceAndWrittenInOrder) {
  struct Shape {
    std::size_t slots;
    std::size_t wake_after;
    unsigned makers;
  };
  for (const Shape& shape : {Shape{1, 1, 0}, Shape{1, 1, 2}, Shape{16, 4, 0}, Shape{16, 4, 1}, Shape{16, 4, 3},
                             Shape{3, 1, 5}, Shape{64, 1, 7}}) {
    Items items(shape.slots);
    OrderedRing ring(shape.slots, shape.wake_after, &Items::make, &items);
    std::vector<std::thread> makers;
    for (unsigned m = 0; m < shape.makers; ++m) makers.emplace_back([&ring] { ring.help(); });
    constexpr std::size_t kItems = 3000;
    std::size_t written = 0;
    auto write_oldest = [&] {
      std::size_t slot = ring.oldest() % shape.slots;
      ASSERT_EQ(ring.oldest(), written);
      ASSERT_EQ(items.out[slot], (written + 7) * (written + 7)) << "item " << written << ", " << shape.makers << " makers";
      ++written;
      ring.pop();
    };
    for (std::size_t i = 0; i < kItems; ++i) {
      // Sometimes whatever is made is written first, sometimes the ring fills.
      while (i % 5 == 0 && !ring.empty() && ring.oldest_made()) write_oldest();
      if (ring.full()) {
        ring.wait_oldest();
        write_oldest();
      }
      items.in[ring.queued() % shape.slots] = i + 7;
      ring.queue();
    }
    while (!ring.empty()) {
      ring.wait_oldest();
      write_oldest();
    }
    ring.close();
    for (std::thread& t : makers) t.join();
    EXPECT_EQ(written, kItems);
    EXPECT_EQ(items.makes.load(), kItems);  // none made twice
  }
}

// The writer never makes the items here, so each is made only if a maker
// is woken for it (or finds it on arrival): a lost wake-up leaves one unmade
// until the bound runs out.
TEST(OrderedRing, ASleepingMakerIsWokenForWork) {
  Items items(4);
  OrderedRing ring(4, 1, &Items::make, &items);
  std::thread maker([&ring] { ring.help(); });
  for (std::size_t i = 0; i < 300; ++i) {
    items.in[ring.queued() % 4] = i + 7;
    ring.queue();
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!ring.oldest_made() && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    ASSERT_TRUE(ring.oldest_made()) << "item " << i;
    EXPECT_EQ(items.out[ring.oldest() % 4], (i + 7) * (i + 7));
    ring.pop();
  }
  ring.close();
  maker.join();
}

// Makers asleep or about to sleep all leave once the ring closes, with items
// queued and not made or none at all.
TEST(OrderedRing, CloseFreesEveryMaker) {
  for (std::size_t queued : {0u, 3u}) {
    Items items(4);
    OrderedRing ring(4, 8, &Items::make, &items);
    std::vector<std::thread> makers;
    for (int m = 0; m < 4; ++m) makers.emplace_back([&ring] { ring.help(); });
    for (std::size_t k = 0; k < queued; ++k) ring.queue();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ring.close();
    for (std::thread& t : makers) t.join();
  }
}

}  // namespace
