// The progress line: shown only when asked and due, cleared before every
// message and at the end.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "companion/progress_line.h"
#include "support/memory_io.h"

namespace {

TEST(ProgressLine, ShownInPlaceAndClearedBeforeMessages) {
  std::string data;
  qz::StringSink err(&data);
  qz::ProgressLine line(err, "qz-x", true, std::chrono::milliseconds(0));
  line.show("a");
  line.show("page 2");  // too soon after the last: skipped
  line.write_block("msg\n", 4);
  line.write_block("more\n", 5);
  std::this_thread::sleep_for(qz::ProgressLine::kEvery);
  line.show("b");
  line.clear();
  line.clear();
  EXPECT_EQ(data, "\rqz-x: a\x1b[K\r\x1b[Kmsg\nmore\n\rqz-x: b\x1b[K\r\x1b[K");
}

TEST(ProgressLine, NothingWhenOffOrNotDue) {
  std::string off_data, early_data;
  qz::StringSink off(&off_data);
  qz::ProgressLine quiet(off, "qz-x", false, std::chrono::milliseconds(0));
  quiet.show("a");
  quiet.write_block("msg\n", 4);
  quiet.clear();
  EXPECT_EQ(off_data, "msg\n");
  qz::StringSink early(&early_data);
  qz::ProgressLine soon(early, "qz-x", true, std::chrono::hours(1));
  soon.show("a");
  soon.write_block("msg\n", 4);
  EXPECT_EQ(early_data, "msg\n");
}

}  // namespace
