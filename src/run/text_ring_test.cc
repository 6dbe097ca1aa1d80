// The ring between the ordered stage and the makers of the listing's text,
// alone: every text is the one its chunk's records make from its place,
// taken in order, whether helpers make them or the ordered stage makes
// them itself; closing frees every helper.

#include "run/text_ring.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using qz::TextRing;

// A chunk of numbered lines whose text tells which chunk it is.
std::unique_ptr<qz::Chunk> chunk_of(std::size_t k, std::size_t lines) {
  auto c = std::make_unique<qz::Chunk>();
  for (std::size_t i = 0; i < lines; ++i) {
    std::string text = "chunk " + std::to_string(k) + " line " + std::to_string(i) + "\n";
    c->records.add(qz::RecordKind::kNumbered, text.data(), text.size());
  }
  return c;
}

std::string expected_text(const qz::Chunk& c, qz::LineNumber from) {
  qz::ListingPlace at;
  at.listing_line = from;
  at.page_lines = 2;
  qz::ListingStyle style;
  style.title = "t.c";
  qz::NumberText number;
  qz::ListingText text;
  qz::format_records(c.records.data(), c.records.size(), style, at, number, text);
  return std::string(text.list.data(), text.list.size());
}

TEST(TextRing, TextsComeInOrderFromHelpersOrTheStageItself) {
  for (unsigned helpers : {0u, 1u, 3u}) {
    TextRing ring;
    std::vector<std::thread> threads;
    for (unsigned h = 0; h < helpers; ++h) threads.emplace_back([&ring] { ring.help(); });
    constexpr std::size_t kChunks = 200;
    std::size_t written = 0;
    qz::LineNumber line = 1;
    auto write_oldest = [&](TextRing::Job& job) {
      ASSERT_FALSE(job.failure);
      std::string got(job.text.list.data(), job.text.list.size());
      ASSERT_EQ(got, expected_text(*job.chunk, job.place.listing_line))
          << "chunk " << written << ", " << helpers << " helpers";
      EXPECT_NE(got.find("chunk " + std::to_string(written) + " line"), std::string::npos);
      ++written;
      ring.pop();
    };
    for (std::size_t k = 0; k < kChunks; ++k) {
      while (TextRing::Job* job = ring.made_oldest()) write_oldest(*job);
      if (ring.full()) write_oldest(ring.wait_oldest());
      TextRing::Job& job = ring.next_free();
      std::size_t lines = 1 + k % 7;
      job.chunk = chunk_of(k, lines);
      job.place = {};
      job.place.listing_line = line;
      job.place.page_lines = 2;
      job.style.title = "t.c";
      line += static_cast<qz::LineNumber>(lines);
      ring.queue();
    }
    while (!ring.empty()) write_oldest(ring.wait_oldest());
    EXPECT_EQ(written, kChunks);
    ring.close();
    for (std::thread& t : threads) t.join();
  }
}

// Helpers asleep or about to sleep all leave once the ring closes, with
// jobs queued and not made or none at all.
TEST(TextRing, CloseFreesEveryHelper) {
  for (int queued : {0, 3}) {
    TextRing ring;
    std::vector<std::thread> threads;
    for (int h = 0; h < 4; ++h) threads.emplace_back([&ring] { ring.help(); });
    for (int k = 0; k < queued; ++k) {
      ring.next_free().chunk = chunk_of(static_cast<std::size_t>(k), 2);
      ring.queue();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ring.close();
    for (std::thread& t : threads) t.join();
  }
}

}  // namespace
