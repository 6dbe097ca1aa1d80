// The platform layer: the text-mode reading rule, line reads
// across block boundaries, read failures, and the buffered writer.

#include "base/exit.h"
#include "base/byte_io.h"
#include "base/text_stream.h"
#include "base/out_stream.h"
#include "base/file_system.h"
#include "base/huge_memory.h"
#include "support/memory_io.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/memory_run.h"

namespace {

using qz::TextStream;

// Hands out its bytes a few at a time, as a pipe or a slow device would; a
// failure can be set to come after a given offset.
class TrickleSource final : public qz::ByteSource {
 public:
  TrickleSource(std::string data, std::vector<std::size_t> steps, long fail_after = -1)
      : data_(std::move(data)), steps_(std::move(steps)), fail_after_(fail_after) {}
  long read_block(char* buf, std::size_t n) override {
    if (fail_after_ >= 0 && pos_ >= static_cast<std::size_t>(fail_after_)) return -1;
    if (pos_ >= data_.size()) return 0;
    std::size_t take = std::min({n, steps_[turn_++ % steps_.size()], data_.size() - pos_});
    if (fail_after_ >= 0) take = std::min(take, static_cast<std::size_t>(fail_after_) - pos_);
    std::copy_n(data_.data() + pos_, take, buf);
    pos_ += take;
    return static_cast<long>(take);
  }

 private:
  std::string data_;
  std::vector<std::size_t> steps_;
  std::size_t pos_ = 0;
  std::size_t turn_ = 0;
  long fail_after_;
};

std::unique_ptr<TextStream> trickle(const std::string& data, std::vector<std::size_t> steps,
                                    long fail_after = -1) {
  return std::make_unique<TextStream>(
      std::make_unique<TrickleSource>(data, std::move(steps), fail_after));
}

// Everything get() delivers up to the end.
std::string drain(TextStream& in) {
  std::string got;
  for (int c = in.get(); c != TextStream::kEnd; c = in.get()) {
    EXPECT_GE(c, 0);
    EXPECT_LE(c, 255);
    got.push_back(static_cast<char>(c));
  }
  return got;
}

using qz_test::text_mode;

const std::string kMixed = std::string("a\r\nb\rc\0d\x80\xff\r\r\n\t\x7f", 15) + "\x1a" + "after\r\n";

TEST(TextStream, DropsEveryCrEndsAtCtrlZAndKeepsNulAndHighBytes) {
  TextStream in(std::make_unique<qz::MemorySource>(kMixed));
  EXPECT_EQ(drain(in), std::string("a\nbc\0d\x80\xff\n\t\x7f", 11));
  EXPECT_FALSE(in.failed());
  // Reading on after the end stays at the end.
  EXPECT_EQ(in.get(), TextStream::kEnd);
  EXPECT_FALSE(in.failed());
}

TEST(TextStream, HighBytesReadAsUnsignedValues) {
  std::string all;
  for (int b = 0; b < 256; ++b)
    if (b != 13 && b != 26) all.push_back(static_cast<char>(b));
  TextStream in(std::make_unique<qz::MemorySource>(all));
  for (unsigned char expected : all) ASSERT_EQ(in.get(), expected);
  EXPECT_EQ(in.get(), TextStream::kEnd);
}

TEST(TextStream, EndsAtCtrlZInALaterBlockAndAtOneFirst) {
  EXPECT_EQ(drain(*trickle("ab\x1a" "cd", {1})), "ab");
  EXPECT_EQ(drain(*trickle("\x1a" "cd", {4})), "");
  // Blocks made only of CRs deliver nothing and are passed over.
  EXPECT_EQ(drain(*trickle("\r\r\r\rx\r\r\ry", {1, 2, 3})), "xy");
  EXPECT_EQ(drain(*trickle("\r\r\r", {1})), "");
}

TEST(TextStream, NothingIsReadPastTheCtrlZ) {
  // The data end at the Ctrl-Z, so a source that would fail after it is
  // never asked again: the end is no failure.
  auto in = trickle("ab\x1a" "cd", {1}, 3);
  EXPECT_EQ(drain(*in), "ab");
  EXPECT_FALSE(in->failed());
}

TEST(TextStream, SameCharactersWhateverTheBlockSizes) {
  std::string data;
  const std::string pieces[] = {"x\r\n", "\r", std::string("ab\0c", 4), "\x80\xff"};
  for (int i = 0; i < 500; ++i) data += pieces[(i * 7 + i / 3) % 4];
  data += '\x1a';
  data += "never";
  for (std::vector<std::size_t> steps :
       {std::vector<std::size_t>{1}, {2}, {3}, {1, 5, 2}, {7, 1}, {4096}}) {
    EXPECT_EQ(drain(*trickle(data, steps)), text_mode(data));
  }
}

TEST(TextStream, ConsumerReceivesEveryCharacterOnceInOrderWhateverTheSyncs) {
  std::string data;
  for (int i = 0; i < 3000; ++i) data += static_cast<char>("ab\r\n\t/*x\0"[i % 9]);
  data += "\x1a" "tail";
  for (std::vector<std::size_t> steps : {std::vector<std::size_t>{1}, {2, 3}, {1000}}) {
    auto in = trickle(data, steps);
    std::string seen;
    in->set_consumer([](void* s, const char* run, std::size_t n) {
      static_cast<std::string*>(s)->append(run, n);
    }, &seen);
    int turn = 0;
    for (int c = in->get(); c != TextStream::kEnd; c = in->get()) {
      // Sync now and then, twice in a row at times: nothing is handed on
      // twice and nothing is lost between the syncs and the block loads.
      if (++turn % 3 == 0) in->sync();
      if (turn % 11 == 0) in->sync();
    }
    in->sync();
    EXPECT_EQ(seen, text_mode(data));
  }
}

TEST(TextStream, ReadLineOfAnyLengthWithCrLfEmptyLinesAndNoFinalNewline) {
  std::string longline(300000, 'L');  // longer than two blocks
  std::string data = "one\r\n\r\n\n" + longline + "\r\ntwo\rx\nlast";
  for (std::vector<std::size_t> steps : {std::vector<std::size_t>{1 << 20}, {1}, {3, 1000}}) {
    auto in = trickle(data, steps);
    std::string line;
    std::vector<std::string> lines;
    while (in->read_line(line)) lines.push_back(line);
    EXPECT_EQ(lines, (std::vector<std::string>{"one", "", "", longline, "twox", "last"}));
    EXPECT_FALSE(in->failed());
  }
}

TEST(TextStream, ReadLineEdges) {
  struct Case {
    std::string data;
    std::vector<std::string> lines;
  };
  for (const Case& c : std::vector<Case>{
           {"", {}},
           {"\n", {""}},
           {"x\n", {"x"}},
           {"x", {"x"}},
           {"\r\n\r\n", {"", ""}},
           {"a\nb\x1a" "c\nd\n", {"a", "b"}},
           {std::string("a\0b\n", 4), {std::string("a\0b", 3)}},
       }) {
    TextStream in(std::make_unique<qz::MemorySource>(c.data));
    std::string line;
    std::vector<std::string> lines;
    while (in.read_line(line)) lines.push_back(line);
    EXPECT_EQ(lines, c.lines) << "input " << testing::PrintToString(c.data);
  }
}

TEST(TextStream, ReadFailureIsToldFromTheEnd) {
  TextStream ok(std::make_unique<qz::MemorySource>("abc"));
  EXPECT_EQ(drain(ok), "abc");
  EXPECT_FALSE(ok.failed());

  TextStream bad(std::make_unique<qz::MemorySource>("abcdef", 2));
  EXPECT_EQ(drain(bad), "ab");
  EXPECT_TRUE(bad.failed());

  TextStream at_once(std::make_unique<qz::MemorySource>("abc", 0));
  EXPECT_EQ(at_once.get(), TextStream::kEnd);
  EXPECT_TRUE(at_once.failed());

  // A failure in a later block, after whole blocks were delivered.
  auto later = trickle("abcdefgh", {3}, 6);
  EXPECT_EQ(drain(*later), "abcdef");
  EXPECT_TRUE(later->failed());
}

TEST(TextStream, ReadLineStopsAtAFailureWithoutHandingOnTheCutLine) {
  TextStream in(std::make_unique<qz::MemorySource>("ab\ncd\nef", 4));
  std::string line;
  ASSERT_TRUE(in.read_line(line));
  EXPECT_EQ(line, "ab");
  EXPECT_FALSE(in.read_line(line));
  EXPECT_TRUE(in.failed());
}

std::string formatted(void (*fill)(qz::OutStream&)) {
  std::string text;
  qz::StringSink sink(&text);
  qz::OutStream out(&sink);
  fill(out);
  EXPECT_TRUE(out.flush());
  return text;
}

TEST(OutStream, PutIntIsPercentStarD) {
  struct Case {
    long long v;
    int width;
    const char* text;
  };
  for (const Case& c : std::vector<Case>{
           {0, 0, "0"},
           {5, 4, "   5"},
           {1234, 4, "1234"},
           {12345, 4, "12345"},
           {32768, 4, "32768"},
           {65536, 4, "65536"},
           {1000000, 4, "1000000"},
           {-7, 4, "  -7"},
           {-1234, 4, "-1234"},
           {2147483647, 4, "2147483647"},
           {-2147483648LL, 0, "-2147483648"},
           {42, 5, "   42"},
           {7, 1, "7"},
       }) {
    std::string text;
    qz::StringSink sink(&text);
    qz::OutStream out(&sink);
    out.put_int(c.v, c.width);
    out.flush();
    EXPECT_EQ(text, c.text) << c.v << " width " << c.width;
  }
}

TEST(OutStream, PutHex4IsPercent04X) {
  struct Case {
    unsigned v;
    const char* text;
  };
  for (const Case& c : std::vector<Case>{
           {0, "0000"}, {6, "0006"}, {0x4E, "004E"}, {0x27D, "027D"}, {748, "02EC"},
           {0xFFFF, "FFFF"}, {0x10000, "10000"}, {0xABCDE, "ABCDE"}}) {
    std::string text;
    qz::StringSink sink(&text);
    qz::OutStream out(&sink);
    out.put_hex4(c.v);
    out.flush();
    EXPECT_EQ(text, c.text);
  }
}

TEST(OutStream, WritesArriveInOrderAcrossTheBuffer) {
  std::string expected;
  std::string text = formatted([](qz::OutStream& out) {
    out.put('<');
    out.write(std::string(qz::OutStream::kBuffer + 10, 'a'));
    out.fill(' ', qz::OutStream::kBuffer * 2 + 3);
    out.write("end", 3);
  });
  expected = "<" + std::string(qz::OutStream::kBuffer + 10, 'a') +
             std::string(qz::OutStream::kBuffer * 2 + 3, ' ') + "end";
  EXPECT_EQ(text, expected);
}

// A stream over a sink that fails once more than `limit` bytes are asked
// for, with a hook that counts its calls.
struct Hooked {
  explicit Hooked(long limit) : sink(&text, limit), out(&sink) {
    out.set_fail_hook([](void* counter) { ++*static_cast<int*>(counter); }, &calls);
  }
  std::string text;
  qz::StringSink sink;
  qz::OutStream out;
  int calls = 0;
};

TEST(OutStream, FailureIsReportedOnceThroughTheHookAtTheFlush) {
  Hooked h(10);
  h.out.write("12345");
  EXPECT_TRUE(h.out.flush());
  EXPECT_EQ(h.calls, 0);
  EXPECT_EQ(h.text, "12345");
  h.out.write("678901");  // past the limit of 10
  EXPECT_EQ(h.calls, 0);  // still only buffered
  EXPECT_FALSE(h.out.flush());
  EXPECT_EQ(h.calls, 1);
  EXPECT_FALSE(h.out.ok());
  h.out.write("more");
  EXPECT_FALSE(h.out.flush());
  EXPECT_FALSE(h.out.finish());
  EXPECT_EQ(h.calls, 1);
}

TEST(OutStream, FailureIsReportedAsSoonAsAFullBufferIsWritten) {
  Hooked h(100);
  h.out.write(std::string(qz::OutStream::kBuffer + 1, 'x'));
  EXPECT_EQ(h.calls, 1);  // the full buffer went to the sink and failed
}

TEST(OutStream, DisarmedStreamStaysSilent) {
  Hooked h(0);
  h.out.disarm();
  h.out.write("x");
  EXPECT_FALSE(h.out.flush());
  EXPECT_EQ(h.calls, 0);
}

// A sink written on the stream's writer thread that keeps each block apart,
// is slow on its first blocks (so the queue fills and the filling thread
// has to wait for buffers) and can fail at a given block.
class QueueSink final : public qz::ByteSink {
 public:
  QueueSink(std::size_t slow_blocks, long fail_at) : slow_blocks_(slow_blocks), fail_at_(fail_at) {}
  bool write_block(const char* buf, std::size_t n) override {
    if (blocks.size() < slow_blocks_) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (static_cast<long>(blocks.size()) == fail_at_) {
      blocks.emplace_back();  // counted as asked for, but not taken
      return false;
    }
    blocks.emplace_back(buf, n);
    return true;
  }
  bool writes_in_background() const override { return true; }
  std::string text() const {
    std::string all;
    for (const std::string& b : blocks) all += b;
    return all;
  }
  std::vector<std::string> blocks;  // every block asked for, in order

 private:
  std::size_t slow_blocks_;
  long fail_at_;
};

// Distinct bytes, so that a buffer written twice, lost or out of place shows.
std::string numbered_text(std::size_t bytes) {
  std::string t;
  for (unsigned i = 0; t.size() < bytes; ++i) t += std::to_string(i) + ',';
  t.resize(bytes);
  return t;
}

TEST(OutStream, WriterThreadWritesEveryQueuedBufferInOrder) {
  QueueSink sink(qz::OutStream::kBuffers * 2, -1);
  qz::OutStream out(&sink);
  const std::string first = numbered_text(qz::OutStream::kBuffer * (qz::OutStream::kBuffers + 3) + 17);
  out.write(first);
  // A flush waits for every buffer queued, however far the writer is behind.
  EXPECT_TRUE(out.flush());
  EXPECT_EQ(sink.text(), first);
  const std::string second = numbered_text(qz::OutStream::kBuffer * 3 + 5);
  for (char c : second) out.put(c);
  EXPECT_TRUE(out.finish());
  EXPECT_EQ(sink.text(), first + second);
}

TEST(OutStream, WriterThreadFailureEndsTheWritesAndIsReportedOnceOnTheFillingThread) {
  QueueSink sink(qz::OutStream::kBuffers, 2);
  qz::OutStream out(&sink);
  struct Seen {
    int calls = 0;
    std::thread::id thread;
  } seen;
  out.set_fail_hook(
      [](void* s) {
        auto* seen_by = static_cast<Seen*>(s);
        ++seen_by->calls;
        seen_by->thread = std::this_thread::get_id();
      },
      &seen);
  const std::string text = numbered_text(qz::OutStream::kBuffer * (qz::OutStream::kBuffers + 3) + 1);
  out.write(text);
  // Every buffer made has come back from the writer at least once by the
  // last full one, so the failure of the third is known and told there.
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.thread, std::this_thread::get_id());
  EXPECT_FALSE(out.ok());
  EXPECT_FALSE(out.flush());
  EXPECT_FALSE(out.finish());
  EXPECT_EQ(seen.calls, 1);
  // Nothing is written after the failed block, and what came before it is whole.
  ASSERT_EQ(sink.blocks.size(), 3u);
  EXPECT_EQ(sink.text(), text.substr(0, 2 * qz::OutStream::kBuffer));
}

class FailingFinish final : public qz::ByteSink {
 public:
  bool write_block(const char*, std::size_t) override { return true; }
  bool finish() override { return false; }
};

TEST(OutStream, FailureToFinishIsAWriteFailure) {
  FailingFinish sink;
  qz::OutStream out(&sink);
  int calls = 0;
  out.set_fail_hook([](void* c) { ++*static_cast<int*>(c); }, &calls);
  out.write("x");
  EXPECT_TRUE(out.flush());
  EXPECT_FALSE(out.finish());
  EXPECT_EQ(calls, 1);
}

TEST(MemoryFileSystem, ServesAddedFilesAndKeepsWrittenOnes) {
  qz::MemoryFileSystem fs;
  fs.add("a.c", "int a;\r\n");
  EXPECT_EQ(fs.open_read("b.c"), nullptr);
  auto src = fs.open_read("a.c");
  ASSERT_NE(src, nullptr);
  TextStream in(std::move(src));
  EXPECT_EQ(drain(in), "int a;\n");
  EXPECT_EQ(fs.open_write(""), nullptr);
  auto sink = fs.open_write("out.lst");
  ASSERT_NE(sink, nullptr);
  EXPECT_TRUE(sink->write_block("hi", 2));
  EXPECT_EQ(fs.written["out.lst"], "hi");
}

TEST(HostPath, EveryBackslashBecomesASlash) {
  EXPECT_EQ(qz::host_path("\\TURBOC\\INCLUDE\\stdio.h"), "/TURBOC/INCLUDE/stdio.h");
  EXPECT_EQ(qz::host_path("sub\\x.c"), "sub/x.c");
  EXPECT_EQ(qz::host_path("plain.c"), "plain.c");
}

// Blocks made ahead on the supply's thread, or by the taker once the stock
// is out, are whole, aligned and distinct; a supply dropped with its stock
// full frees it (the sanitizer builds see a leak otherwise).
TEST(HugeBlockSupply, HandsOutWholeAlignedBlocksFromTheStockAndBeyondIt) {
  std::vector<qz::HugeBlock> taken;
  {
    qz::HugeBlockSupply supply;
    for (int i = 0; i < 12; ++i) {
      taken.push_back(supply.take());
      char* p = taken.back().get();
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % qz::kHugePageBytes, 0u);
      p[0] = static_cast<char>(i);
      p[qz::kHugePageBytes - 1] = static_cast<char>(i);
      if (i % 4 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  std::set<char*> distinct;
  for (std::size_t i = 0; i < taken.size(); ++i) {
    distinct.insert(taken[i].get());
    EXPECT_EQ(taken[i][0], static_cast<char>(i));
    EXPECT_EQ(taken[i][qz::kHugePageBytes - 1], static_cast<char>(i));
  }
  EXPECT_EQ(distinct.size(), taken.size());
  qz::HugeBlockSupply idle;  // made and dropped at once, its thread still filling
}

}  // namespace
