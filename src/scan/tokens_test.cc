// Identifier tokens: the token table, the 65-character cut, tokens ended by
// the end of the file, comments and literals around tokens, and what the
// listing has received when a token is handed back.

#include "scan/tokens.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support/memory_run.h"
#include "support/model/scan.h"

namespace {

using qz_test::ScanSource;
using Tokens = std::vector<std::string>;

// Every token of the source, as next_token hands them back in reading.
Tokens tokens_of(ScanSource& src, qz::Reading reading = qz::Reading::kQz) {
  src.reader().reading = reading;
  Tokens got;
  char token[qz::kTokenLimit + 1];
  for (int guard = 0; guard < 100000; ++guard) {
    int32_t length = -1;
    if (qz::next_token(src.reader(), token, length)) {
      EXPECT_EQ(static_cast<std::size_t>(length), std::strlen(token));
      got.emplace_back(token);
    } else {
      EXPECT_EQ(length, 0);
      EXPECT_STREQ(token, "");
      EXPECT_EQ(src.reader().end_flag, 1);
    }
    if (src.reader().end_flag) break;
  }
  return got;
}

struct TokenCase {
  std::string input;
  Tokens tokens;
};

TEST(NextToken, TokenTable) {
  for (const TokenCase& c : std::vector<TokenCase>{
           {"123abc\n", {"abc"}},
           {"1L\n", {"L"}},
           {"10L\n", {}},
           {"0x1F\n", {}},
           {"3.14e5f\n", {"e5f"}},
           {"x1.5\n", {"x1"}},
           {"_count\n", {"_count"}},
           {"a1_b2\n", {"a1_b2"}},
           {"#include\n", {"#include"}},
           {"#define\n", {}},
           {"#INCLUDE\n", {}},
           {"#includes\n", {}},
           {"# include\n", {"include"}},
           {"a#b\n", {"a"}},
           {"a$b\n", {"a", "b"}},
           {"L'x'\n", {"L"}},
           // More cuts around the start and continuation characters.
           {"##include\n", {"#include"}},
           {"a#include x\n", {"a", "#include", "x"}},
           {"x0 _0 0abc y\n", {"x0", "_0", "y"}},
           {"a\xe9" "b \x80z\xff\n", {"a", "b", "z"}},
           {"$$\xc0\n", {}},
           {"a/b\n", {"a", "b"}},
           {"abc/*x*/def\n", {"abc", "def"}},
           {"a\"b c\"d\n", {"a", "d"}},
           {"a\\bc d\n", {"a", "c", "d"}},   // the backslash after a takes b
           {"/* abc */ def \"ghi\" 'j' k // l\n", {"def", "k", "l"}},
           {"x /* open comment\n y\n", {"x"}},
           {"s = \"open string\n t\n", {"s"}},
           {"c = 'open\n u\n", {"c"}},
           {"a\r\nb\x1a" "c\n", {"a", "b"}},
           {std::string("p\0q\n", 4), {"p", "q"}},
           {"", {}},
           {"/* only */ 123 456\n  \t\n", {}},
       }) {
    ScanSource src(c.input);
    EXPECT_EQ(tokens_of(src), c.tokens) << testing::PrintToString(c.input);
    EXPECT_EQ(src.listed(), qz_test::text_mode(c.input)) << testing::PrintToString(c.input);
  }
}

// The two readings differ only in what a comment is: "//" and nesting.
TEST(NextToken, TheTwoReadingsOfComments) {
  struct ReadingCase {
    std::string input;
    Tokens qz;     // qz's own reading
    Tokens today;  // today's C
  };
  for (const ReadingCase& c : std::vector<ReadingCase>{
           // The apostrophe opens a literal in qz's reading, up to the next one.
           {"// don't\nint x = 1; char y = 'a';\n", {"don", "a"}, {"int", "x", "char", "y"}},
           // A "/*" inside a comment nests in qz's reading, and then the rest of
           // the file is comment.
           {"/* see a/*.c */ int z; /* b */ w\n", {}, {"int", "z", "w"}},
           // A backslash right before the newline joins the next line to a
           // "//" comment, also when it is the second of two.
           {"// one \\\n two\nthree\n", {"one", "two", "three"}, {"three"}},
           {"// a \\\\\n b\nc\n", {"a", "b", "c"}, {"c"}},
           {"// a \\ b\nc\n", {"a", "b", "c"}, {"c"}},
           {"// a \\\r\n b\nc\n", {"a", "b", "c"}, {"c"}},
           // Comment marks inside literals are no comments in either reading.
           {"s = \"//\"; t\n", {"s", "t"}, {"s", "t"}},
           {"c = '/'; d = '/' / e; f\n", {"c", "d", "e", "f"}, {"c", "d", "e", "f"}},
           {"x = '/' // y\nz\n", {"x", "y", "z"}, {"x", "z"}},
           // "//" inside a block comment, "/*" inside a "//" comment.
           {"/* // */ a\n", {"a"}, {"a"}},
           {"// /* \n b */ c\n", {"c"}, {"b", "c"}},
           // "/*/" opens and does not close; "*/" alone is no comment.
           {"/**/ a /*/ b */ c\n", {"a", "c"}, {"a", "c"}},
           {"a */ b\n", {"a", "b"}, {"a", "b"}},
           // The file ends inside a "//" comment; a '/' before a token.
           {"a //x", {"a", "x"}, {"a"}},
           {"a/b //c\n/d\n", {"a", "b", "c", "d"}, {"a", "b", "d"}},
           // Nested in qz's reading: the first "*/" closes one level of two.
           {"a /* b /* c */ d */ e\n", {"a", "e"}, {"a", "d", "e"}},
       }) {
    for (qz::Reading reading : {qz::Reading::kQz, qz::Reading::kC}) {
      ScanSource src(c.input);
      const bool today = reading == qz::Reading::kC;
      EXPECT_EQ(tokens_of(src, reading), today ? c.today : c.qz)
          << (today ? "today's reading: " : "qz's reading: ") << testing::PrintToString(c.input);
      EXPECT_EQ(src.listed(), qz_test::text_mode(c.input)) << testing::PrintToString(c.input);
    }
  }
}

TEST(NextToken, CutAt65CharactersButListedWhole) {
  std::string id70(1, 'a');
  id70.append(64, 'b').append("cdefg");  // 70 characters
  ScanSource src(id70 + " " + id70.substr(0, 65) + "XYZ " + id70.substr(0, 66) + "\n");
  Tokens got = tokens_of(src);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], id70.substr(0, 65));
  EXPECT_EQ(got[1], got[0]);  // agreeing in their first 65 characters
  EXPECT_EQ(got[2], got[0]);
  EXPECT_EQ(src.listed(), id70 + " " + id70.substr(0, 65) + "XYZ " + id70.substr(0, 66) + "\n");

  ScanSource exact(std::string(65, 'k') + "\n");
  EXPECT_EQ(tokens_of(exact), Tokens{std::string(65, 'k')});
}

TEST(NextToken, TokensAcrossABlockBoundary) {
  const std::size_t block = qz::TextStream::kBlock;
  // "abcdef" starts 3 before the first boundary, the "/*" of the comment
  // stands on both sides of the second, the 70 m on both sides of the third.
  std::string input = std::string(block - 3, ' ') + "abcdef " + std::string(block - 5, ' ') +
                      "/*x*/ g" + std::string(block - 36, ' ') + std::string(70, 'm') + "\r\n";
  ScanSource src(input);
  EXPECT_EQ(tokens_of(src), (Tokens{"abcdef", "g", std::string(65, 'm')}));
  EXPECT_EQ(src.listed(), qz_test::text_mode(input));
}

TEST(NextToken, EveryPlaceOfABlockBoundary) {
  // The boundary falls at each character of a long identifier, a comment,
  // an escaped string and a CR LF in turn.
  const std::size_t block = qz::TextStream::kBlock;
  const std::string id(66, 'v');
  for (std::size_t k = block - 70; k <= block + 1; ++k) {
    std::string input = std::string(k, ' ') + id + "/*a*/b \"c\\\"d\"e\r\nf";
    ScanSource src(input);
    EXPECT_EQ(tokens_of(src), (Tokens{std::string(65, 'v'), "b", "e", "f"})) << "offset " << k;
    EXPECT_TRUE(src.listed() == qz_test::text_mode(input)) << "offset " << k;
  }
  for (std::size_t k = block - 16; k <= block + 1; ++k) {
    std::string input = std::string(k, ' ') + "x/*a*/b \"c\\\"d\"e\r\nf";
    ScanSource src(input);
    EXPECT_EQ(tokens_of(src), (Tokens{"x", "b", "e", "f"})) << "offset " << k;
    EXPECT_TRUE(src.listed() == qz_test::text_mode(input)) << "offset " << k;
  }
}

TEST(NextToken, EndOfFileInsideAToken) {
  ScanSource src("int abc");
  char token[qz::kTokenLimit + 1];
  int32_t length = 0;
  ASSERT_TRUE(qz::next_token(src.reader(), token, length));
  EXPECT_STREQ(token, "int");
  EXPECT_EQ(src.reader().end_flag, 0);
  ASSERT_TRUE(qz::next_token(src.reader(), token, length));
  EXPECT_STREQ(token, "abc");
  EXPECT_EQ(length, 3);
  EXPECT_EQ(src.reader().end_flag, 1);  // the end of the file ended the token
  EXPECT_EQ(src.listed(), "int abc");

  for (const char* discarded : {"0x1F", "#define", "12", "# "}) {
    ScanSource d(discarded);
    EXPECT_FALSE(qz::next_token(d.reader(), token, length)) << discarded;
    EXPECT_EQ(d.reader().end_flag, 1);
    EXPECT_EQ(d.listed(), discarded);
  }

  ScanSource cut(std::string(80, 'z'));
  ASSERT_TRUE(qz::next_token(cut.reader(), token, length));
  EXPECT_EQ(std::string(token), std::string(65, 'z'));
  EXPECT_EQ(cut.reader().end_flag, 1);
  EXPECT_EQ(cut.listed(), std::string(80, 'z'));
}

TEST(NextToken, TheCharacterEndingATokenIsListedWhenReadAgain) {
  ScanSource src("ab cd\n");
  char token[qz::kTokenLimit + 1];
  int32_t length = 0;
  ASSERT_TRUE(qz::next_token(src.reader(), token, length));
  EXPECT_STREQ(token, "ab");
  EXPECT_EQ(src.listed(), "ab");
  ASSERT_TRUE(qz::next_token(src.reader(), token, length));
  EXPECT_STREQ(token, "cd");
  EXPECT_EQ(src.listed(), "ab cd");  // the newline has not been listed yet
  EXPECT_FALSE(qz::next_token(src.reader(), token, length));
  EXPECT_EQ(src.listed(), "ab cd\n");
}

TEST(NextToken, DirectiveWordLeavesTheNextCharacterToBeRead) {
  ScanSource src("#include<x.h>\n");
  char token[qz::kTokenLimit + 1];
  int32_t length = 0;
  ASSERT_TRUE(qz::next_token(src.reader(), token, length));
  EXPECT_STREQ(token, "#include");
  EXPECT_EQ(length, 8);
  EXPECT_EQ(src.listed(), "#include");
  EXPECT_EQ(src.reader().stream->get(), '<');
}

TEST(NextToken, RecordedUnderTheLineItStandsOn) {
  // Whole runs: the identifier ending a line is recorded before that line's
  // newline is listed, so under the line's own number.
  qz::MemoryFileSystem fs;
  fs.add("t.c", "first\nsecond\n\nthird");
  qz_test::RunResult r = qz_test::run_in_memory({"t.c"}, fs);
  EXPECT_EQ(r.status, 0);
  const std::string pad = std::string(33 - 5, ' ');
  EXPECT_NE(r.console.find("\nfirst" + pad + ":    1 \n"), std::string::npos) << r.console;
  EXPECT_NE(r.console.find("\nsecond" + std::string(33 - 6, ' ') + ":    2 \n"), std::string::npos);
  EXPECT_NE(r.console.find("\nthird" + pad + ":    4 \n"), std::string::npos);
}

// --- The token reader against the rules applied one character at a time. ---

// The tokens of the model's one-character scan over the text-mode characters.
Tokens plain_tokens(const std::string& raw, qz::Reading reading = qz::Reading::kQz) {
  qz_model::PlainScan plain(qz_test::text_mode(raw), false, [](unsigned char) {});
  plain.today = reading == qz::Reading::kC;
  Tokens out;
  bool end = false;
  while (!end) {
    std::string t = plain.next_token(end);
    if (!t.empty()) out.push_back(t);
  }
  return out;
}

std::string random_source(std::mt19937& rng, std::size_t pieces) {
  static const std::vector<std::string> kPieces = {
      "/*", "*/", "/", "*", "**", "\"", "'", "\\", "\n", " ", "\t", "\r", "#", "#include",
      "#includes", "0", "0x1F", "9", "12", "_", "a", "Zz", "count", "x1", "$", "\x80", "\xff",
      std::string(1, '\0'), std::string(70, 'q'), "/**/", "/*/", "*/*", "\\\n", "L'x'",
      "\"\\\"\"", "\x1a", "//", "// x", "\\\\\n", "\\\r\n"};
  std::string s;
  for (std::size_t i = 0; i < pieces; ++i) s += kPieces[rng() % kPieces.size()];
  return s;
}

TEST(NextToken, SameTokensAsTheRulesOneCharacterAtATime) {
  for (qz::Reading reading : {qz::Reading::kQz, qz::Reading::kC}) {
    std::mt19937 rng(65);
    for (int round = 0; round < 2000; ++round) {
      std::string source = random_source(rng, 1 + rng() % 60);
      ScanSource src(source);
      Tokens fast = tokens_of(src, reading);
      ASSERT_EQ(fast, plain_tokens(source, reading))
          << "reading " << static_cast<int>(reading) << " round " << round << " " << testing::PrintToString(source);
      ASSERT_EQ(src.listed(), qz_test::text_mode(source)) << "round " << round;
    }
  }
}

TEST(NextToken, SameTokensAsTheRulesOverManyBlocks) {
  // Long sources, so that every state of the scan meets a block boundary.
  for (qz::Reading reading : {qz::Reading::kQz, qz::Reading::kC}) {
    std::mt19937 rng(66);
    for (int round = 0; round < 3; ++round) {
      std::string source;
      while (source.size() < 3 * qz::TextStream::kBlock) source += random_source(rng, 100);
      source.erase(std::remove(source.begin(), source.end(), '\x1a'), source.end());
      ScanSource src(source);
      Tokens fast = tokens_of(src, reading);
      Tokens plain = plain_tokens(source, reading);
      ASSERT_EQ(fast.size(), plain.size()) << "reading " << static_cast<int>(reading) << " round " << round;
      for (std::size_t i = 0; i < fast.size(); ++i) ASSERT_EQ(fast[i], plain[i]) << "token " << i;
      ASSERT_TRUE(src.listed() == qz_test::text_mode(source)) << "round " << round;
    }
  }
}

}  // namespace
