// The reserved-word filter: the 38 words in any case are left out, only
// whole words match, and -r lets everything through.

#include "scan/reserved.h"
#include "scan/tokens.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/memory_run.h"
#include "support/model/scan.h"

namespace {

// The expected words come from the test support's model, so the filter is not checked against its
// own table.
const std::vector<std::string> kReserved(std::begin(qz_model::kReservedWords),
                                          std::end(qz_model::kReservedWords));

// The same word in several mixes of case.
std::vector<std::string> spellings(const std::string& upper) {
  std::string lower, first_up, alternate, last_up;
  for (std::size_t i = 0; i < upper.size(); ++i) {
    char u = upper[i];
    // The shift holds only for A to Z, so the model's words must be upper-case letters alone. INT
    // gives INT, int, Int, iNt and inT; a two-letter word such as DO gives dO twice, which does no
    // harm.
    char l = static_cast<char>(u - 'A' + 'a');
    lower += l;
    first_up += i == 0 ? u : l;
    alternate += i % 2 == 0 ? l : u;
    last_up += i + 1 == upper.size() ? u : l;
  }
  return {upper, lower, first_up, alternate, last_up};
}

// True means the token is kept for the cross reference, false that it is left out. Settings other
// than xref_reserved stay at their defaults.
bool filter(const std::string& token, bool xref_reserved) {
  qz::Settings s;
  s.xref_reserved = xref_reserved;
  return qz::is_cross_referenced(token.c_str(), token.size(), s);
}

TEST(Reserved, AllThirtyEightWordsInAnyCaseAreLeftOut) {
  // Pins the list's size first, since the loop below would pass on a list that had lost words.
  ASSERT_EQ(kReserved.size(), 38u);
  for (const std::string& word : kReserved) {
    for (const std::string& w : spellings(word)) {
      EXPECT_FALSE(filter(w, false)) << w;
      EXPECT_TRUE(filter(w, true)) << w << " with -r";
    }
  }
}

TEST(Reserved, OnlyWholeWordsMatch) {
  // Near misses: a reserved word with a character added before or after it, one cut short
  // (CONTINU, SIZEO), single letters and plain names.
  for (const char* token :
       {"integer", "_far", "far_ptr", "doit", "If1", "main", "include", "define", "#include",
        "_int", "intx", "IN", "I", "D", "Do_", "CONTINU", "SIZEO", "DOUBL", "whilee", "voids",
        "x", "y", "z", "X", "Y", "Zeta", "_", "h", "HUGE", "huge", "Main", "query", "oops", "jump",
        "keep", "asm_", "_asm", "int2", "nearly", "pascal_"}) {
    EXPECT_TRUE(filter(token, false)) << token;
    EXPECT_TRUE(filter(token, true)) << token << " with -r";
  }
}

TEST(Reserved, TokenIsNotChanged) {
  qz::Settings s;
  // A writable array, so folding the case in place would show in the comparison below.
  char token[] = "Int";
  EXPECT_FALSE(qz::is_cross_referenced(token, 3, s));
  EXPECT_STREQ(token, "Int");
}

TEST(Reserved, WholeRunLeavesThemOutUnlessAskedFor) {
  qz::MemoryFileSystem fs;
  fs.add("r.c", "Far Int x\n");
  // The name column is 33 wide: x takes 32 spaces, Far and Int take 30.
  const std::string pad(32, ' ');
  qz_test::RunResult plain = qz_test::run_in_memory({"r.c"}, fs);
  EXPECT_EQ(plain.status, 0);
  // Far and Int stand only in the listing line, not in the report.
  const std::string line = "   1    1: Far Int x\n";
  const std::size_t listed_at = plain.console.find(line);
  // Must stop the test here: npos plus the line's length would wrap round and start the searches
  // below near the top of the console.
  ASSERT_NE(listed_at, std::string::npos);
  EXPECT_EQ(plain.console.find("Far", listed_at + line.size()), std::string::npos);
  EXPECT_EQ(plain.console.find("Int", listed_at + line.size()), std::string::npos);
  // The leading newline ties x to the start of a line, so a longer name ending in x cannot match.
  EXPECT_NE(plain.console.find("\nx" + pad + ":    1 \n"), std::string::npos);
  EXPECT_NE(plain.console.find("\nUnique    Symbols: 1\n"), std::string::npos);

  qz_test::RunResult with_r = qz_test::run_in_memory({"-r", "r.c"}, fs);
  EXPECT_EQ(with_r.status, 0);
  EXPECT_NE(with_r.console.find("\nFar" + std::string(30, ' ') + ":    1 \n"), std::string::npos);
  EXPECT_NE(with_r.console.find("\nInt" + std::string(30, ' ') + ":    1 \n"), std::string::npos);
  // Far, Int and x, against x alone without -r.
  EXPECT_NE(with_r.console.find("\nUnique    Symbols: 3\n"), std::string::npos);
}

// The scanner's token buffer holds the bytes of earlier, longer tokens after
// the one read: only the token's own length may count.
TEST(Reserved, TokenBufferReadsOnlyTheTokensOwnBytes) {
  struct Case {
    const char* buffer;
    std::size_t length;
    bool reserved;
  };
  // The expected answer is for the first length bytes only: doUBLE at length 2 reads as do, and
  // DOUBLEX is reserved at 6 but not at 7.
  const Case cases[] = {
      {"doUBLE", 2, true},       {"doUBLE", 6, true},        {"DOUBLEX", 6, true},
      {"DOUBLEX", 7, false},     {"inTERRUPT", 3, true},     {"inTERRUPT", 9, true},
      {"interruptS", 10, false}, {"INTERRUPt", 8, false},    {"unsigned_", 8, true},
      {"unsigneD1", 9, false},   {"if\0\0", 2, true},      {"i", 1, false},
      {"ifx", 3, false},         {"Volatile", 8, true},      {"VOLATILE", 4, false},
      {"sizeof", 6, true},       {"signEd", 6, true},        {"switcH", 6, true},
      {"struct", 5, false},      {"_int", 4, false},         {"iNt", 3, true},
  };
  for (const Case& c : cases) {
    char token[qz::kTokenLimit + 1];
    // Fills the tail with letters, and the copy below brings no terminator, so only the length
    // passed in marks the token's end.
    std::memset(token, 'N', sizeof token);
    std::memcpy(token, c.buffer, std::strlen(c.buffer));
    EXPECT_EQ(qz::is_reserved_token(token, c.length), c.reserved) << c.buffer << " of length " << c.length;
    // Both lookups must agree on every case.
    EXPECT_EQ(qz::is_reserved_word(token, c.length), c.reserved) << c.buffer << " of length " << c.length;
  }
}

}  // namespace
