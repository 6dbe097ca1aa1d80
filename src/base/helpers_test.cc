// The small helpers every room shares: each rule worked by hand.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/ascii.h"
#include "base/first_of_each.h"
#include "base/names_file.h"
#include "base/record_buffer.h"
#include "base/string_io.h"
#include "base/text_mode.h"
#include "base/utf8.h"

namespace qz {
namespace {

TEST(Utf8, StrictSequencesAndTheirCharacters) {
  struct Case {
    std::string bytes;
    std::size_t length;  // 0: no sequence at the first byte
    uint32_t code;
  };
  const Case cases[] = {
      {"A", 0, 0},
      {"\xC2\x80", 2, 0x80},
      {"\xDF\xBF", 2, 0x7FF},
      {"\xE0\xA0\x80", 3, 0x800},
      {"\xED\x9F\xBF", 3, 0xD7FF},
      {"\xEE\x80\x80", 3, 0xE000},
      {"\xF0\x90\x80\x80", 4, 0x10000},
      {"\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
      {"\xC0\xAF", 0, 0},              // overlong
      {"\xC1\xBF", 0, 0},              // overlong
      {"\xE0\x80\xAF", 0, 0},          // overlong
      {"\xF0\x80\x80\xAF", 0, 0},      // overlong
      {"\xED\xA0\x80", 0, 0},          // surrogate
      {"\xED\xBF\xBF", 0, 0},          // surrogate
      {"\xF4\x90\x80\x80", 0, 0},      // past U+10FFFF
      {"\xF5\x80\x80\x80", 0, 0},      // no such lead byte
      {"\xFF", 0, 0},
      {"\x80", 0, 0},                  // a continuation alone
      {"\xE2\x82", 0, 0},              // cut short by the end
      {"\xE2\x82" "A", 0, 0},          // cut short by a letter
  };
  for (const Case& c : cases) {
    uint32_t code = 0;
    EXPECT_EQ(utf8_sequence(c.bytes, 0, code), c.length) << testing::PrintToString(c.bytes);
    if (c.length != 0) {
      EXPECT_EQ(code, c.code) << testing::PrintToString(c.bytes);
    }
    EXPECT_EQ(utf8_length(c.bytes, 0), c.length);
  }
}

TEST(TextMode, CarriageReturnsDroppedAndCtrlZEnds) {
  struct Case {
    std::string bytes;
    std::string text;
    bool ended;
  };
  const Case cases[] = {
      {"a\r\nb\r\n", "a\nb\n", false},
      {"\r\r\r", "", false},
      {"a\rb", "ab", false},
      {"a\r\n\x1a\rz\n", "a\n", true},
      {"\x1a", "", true},
      {"plain\n", "plain\n", false},
      {std::string("a\0\rb", 4), std::string("a\0b", 3), false},
  };
  for (const Case& c : cases) {
    std::string buf = c.bytes;
    bool ended = false;
    buf.resize(apply_text_mode(buf.data(), buf.size(), ended));
    EXPECT_EQ(buf, c.text) << testing::PrintToString(c.bytes);
    EXPECT_EQ(ended, c.ended);
    EXPECT_EQ(text_as_read(c.bytes), c.text);
  }
}

TEST(FirstOfEach, KeepsTheFirstOfEachKeyInOrder) {
  std::vector<std::pair<int, int>> places{{1, 5}, {2, 5}, {1, 5}, {1, 3}, {2, 5}, {1, 5}, {3, 1}};
  keep_first_of_each(places, [](const std::pair<int, int>& p) { return p; });
  EXPECT_EQ(places, (std::vector<std::pair<int, int>>{{1, 5}, {2, 5}, {1, 3}, {3, 1}}));
  std::vector<std::pair<int, int>> none;
  keep_first_of_each(none, [](const std::pair<int, int>& p) { return p; });
  EXPECT_TRUE(none.empty());
}

// Room asked for ahead is had exactly and keeps the records; less than is
// held changes nothing; growing past it doubles from it.
TEST(RecordBuffer, RoomAskedAheadKeepsTheRecordsAndIsExact) {
  RecordBuffer b;
  b.add(RecordKind::kNumbered, "ab", 2);
  b.reserve_total(10000);
  EXPECT_EQ(b.capacity(), 10000u);
  b.reserve_total(5000);
  EXPECT_EQ(b.capacity(), 10000u);
  ASSERT_EQ(b.size(), 6u);
  uint32_t head = 0;
  std::memcpy(&head, b.data(), 4);
  EXPECT_EQ(head, 2u << 2 | static_cast<uint32_t>(RecordKind::kNumbered));
  EXPECT_EQ(std::string(b.data() + 4, 2), "ab");
  // 6 held + 4 head + 9990 text + 32 readable past: 10032 > 10000.
  b.reserve(9990);
  EXPECT_EQ(b.capacity(), 20000u);
  EXPECT_EQ(std::string(b.data() + 4, 2), "ab");
}

TEST(Ascii, LowerChangesOnlyCapitals) {
  EXPECT_EQ(ascii_lower('A'), 'a');
  EXPECT_EQ(ascii_lower('Z'), 'z');
  EXPECT_EQ(ascii_lower('a'), 'a');
  EXPECT_EQ(ascii_lower('@'), '@');
  EXPECT_EQ(ascii_lower('['), '[');
  EXPECT_EQ(ascii_lower('\xC9'), '\xC9');
}

TEST(StringIo, SourceServesAndFailsWhereTold) {
  StringSource whole("abcdef");
  char buf[4];
  EXPECT_EQ(whole.read_block(buf, 4), 4);
  EXPECT_EQ(whole.read_block(buf, 4), 2);
  EXPECT_EQ(std::string(buf, 2), "ef");
  EXPECT_EQ(whole.read_block(buf, 4), 0);
  StringSource failing("abcdef", 3);
  EXPECT_EQ(failing.read_block(buf, 4), 3);
  EXPECT_EQ(failing.read_block(buf, 4), -1);
  std::string out;
  StringSink sink(&out, 4);
  EXPECT_TRUE(sink.write_block("abc", 3));
  EXPECT_FALSE(sink.write_block("de", 2));
  EXPECT_EQ(out, "abc");
}

// A Names file: a name a line, CRs dropped, a NUL ending a name, a Ctrl-Z
// ending the list; a read error ends it too, and is told.
TEST(NamesFile, NamesAsTheRunReadsThem) {
  TextStream names(std::make_unique<StringSource>(std::string("a.c\r\nb.c\0junk\n\nc.h\x1a" "d.c\n", 23)));
  std::vector<std::string> got;
  std::string name;
  while (next_name(names, name)) got.push_back(name);
  EXPECT_EQ(got, (std::vector<std::string>{"a.c", "b.c", "", "c.h"}));
  EXPECT_FALSE(names.failed());

  TextStream failing(std::make_unique<StringSource>("a.c\nb.c\n", 4));
  got.clear();
  while (next_name(failing, name)) got.push_back(name);
  EXPECT_EQ(got, std::vector<std::string>{"a.c"});
  EXPECT_TRUE(failing.failed());
  EXPECT_EQ(names_open_error("n"), "ERROR: Unable to open Names file - n");
  EXPECT_EQ(names_read_error("n"), "ERROR: Error while reading Names file - n");
}

}  // namespace
}  // namespace qz
