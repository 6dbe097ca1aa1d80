#include "companion/answers.h"

#include <gtest/gtest.h>

#include <string>

#include "support/memory_io.h"

namespace qz {
namespace {

// Every string of an answer in JSON is valid UTF-8: a valid sequence is
// kept as it is, and each byte of anything else becomes \u00XX.
TEST(Answers, JsonStringsAreAlwaysValidUtf8) {
  struct Case {
    std::string bytes;
    std::string json;
  };
  const Case cases[] = {
      {"\xF5\x80\x80", "\\u00f5\\u0080\\u0080"},              // past F4: no lead byte
      {"\xFF\xFE", "\\u00ff\\u00fe"},
      {"\xE0\x80\xAF", "\\u00e0\\u0080\\u00af"},              // overlong '/'
      {"\xC0\xAF", "\\u00c0\\u00af"},                         // overlong '/' in two
      {"\xF0\x80\x80\xAF", "\\u00f0\\u0080\\u0080\\u00af"},  // overlong in four
      {"\xED\xA0\x80", "\\u00ed\\u00a0\\u0080"},              // a surrogate
      {"\xF4\x90\x80\x80", "\\u00f4\\u0090\\u0080\\u0080"},  // past U+10FFFF
      {"a\xE2\x82", "a\\u00e2\\u0082"},                       // cut short at the end
      {"\xE2\x82" "b", "\\u00e2\\u0082b"},                    // cut short by a letter
      {"\xC3\xA9\xE2\x82\xAC\xED\x9F\xBF\xF4\x8F\xBF\xBF\xF0\x90\x80\x80",
       "\xC3\xA9\xE2\x82\xAC\xED\x9F\xBF\xF4\x8F\xBF\xBF\xF0\x90\x80\x80"},  // valid, to the edges
      {"\"\\\t\x01\x7F", "\\\"\\\\\\t\\u0001\\u007f"},
  };
  for (const Case& c : cases) {
    std::string out;
    append_json_string(out, c.bytes);
    EXPECT_EQ(out, c.json) << testing::PrintToString(c.bytes);
  }
}

TEST(Answers, KindAnswersInEachForm) {
  std::string text;
  StringSink sink(&text);
  OutStream out(&sink);
  Answer named{"n", "a.c", 2, 5, 7, "int n;"};
  Answer numbered{"", "a.c", 2, 0, 7, "int n;"};
  write_kind_answer(out, named, "variable", AnswerForm::kJson);
  write_kind_answer(out, numbered, "-", AnswerForm::kJson);
  write_kind_answer(out, named, "variable");
  ASSERT_TRUE(out.finish());
  EXPECT_EQ(text,
            "{\"identifier\":\"n\",\"file\":\"a.c\",\"line\":2,\"column\":5,\"listing\":7,\"kind\":\"variable\","
            "\"text\":\"int n;\"}\n"
            "{\"identifier\":null,\"file\":\"a.c\",\"line\":2,\"column\":null,\"listing\":7,\"kind\":null,"
            "\"text\":\"int n;\"}\n"
            "a.c:2:variable:int n;\n");
}

}  // namespace
}  // namespace qz
