#include "scan/reserved.h"

#include <bit>
#include <cstring>
#include <string_view>

namespace qz {

namespace {

// The words of each first letter, A to Z, in the order they are compared;
// a group ends at its first empty word.
constexpr std::string_view kGroups[26][7] = {
    /* A */ {"ASM", "AUTO"},
    /* B */ {"BREAK"},
    /* C */ {"CHAR", "CDECL", "CONST", "CONTINUE", "CASE"},
    /* D */ {"DOUBLE", "DO", "DEFAULT"},
    /* E */ {"EXTERN", "ELSE", "ENUM"},
    /* F */ {"FLOAT", "FOR", "FAR"},
    /* G */ {"GOTO"},
    /* H */ {},
    /* I */ {"INT", "IF", "INTERRUPT"},
    /* J */ {},
    /* K */ {},
    /* L */ {"LONG"},
    /* M */ {},
    /* N */ {"NEAR"},
    /* O */ {},
    /* P */ {"PASCAL"},
    /* Q */ {},
    /* R */ {"RETURN", "REGISTER"},
    /* S */ {"STRUCT", "SHORT", "STATIC", "SIZEOF", "SWITCH", "SIGNED"},
    /* T */ {"TYPEDEF"},
    /* U */ {"UNION", "UNSIGNED"},
    /* V */ {"VOID", "VOLATILE"},
    /* W */ {"WHILE"},
    /* X */ {},
    /* Y */ {},
    /* Z */ {},
};

constexpr std::size_t kLongestWord = 9;  // "INTERRUPT"
constexpr std::size_t kShortestWord = 2;  // "DO", "IF"

struct LengthTable {
  uint16_t bits[26];
  constexpr LengthTable() : bits() {
    for (int g = 0; g < 26; ++g) {
      for (int i = 0; i < 7; ++i) {
        std::size_t n = kGroups[g][i].size();
        if (n != 0) bits[g] = static_cast<uint16_t>(bits[g] | (1u << n));
      }
    }
  }
};
constexpr LengthTable kLengths;

// Clearing bit 0x20 turns a lower-case letter into its capital and leaves
// a capital as it is; no other byte becomes a capital by it. So a token
// folded this way equals a reserved word (all capitals) exactly when it is
// the word in some mix of case, whatever other bytes it holds.
constexpr unsigned kFold = 0xDFu;
constexpr uint64_t kFoldWord = 0xDFDFDFDFDFDFDFDFu;

// A word of up to kLongestWord characters, folded, as two numbers: its first
// eight bytes (byte i at bits 8i up) and its ninth; zero past its end.
struct Folded {
  uint64_t head = 0;
  uint64_t tail = 0;
  std::size_t length = 0;
};

constexpr Folded fold(const std::string_view& text) {
  const std::size_t length = text.size();
  Folded f;
  f.length = length;
  for (std::size_t i = 0; i < length && i < 8; ++i) {
    f.head |= uint64_t{static_cast<unsigned char>(text[i]) & kFold} << (8 * i);
  }
  if (length > 8) f.tail = static_cast<unsigned char>(text[8]) & kFold;
  return f;
}

// kGroups folded, in the same order; a group ends at its first length 0.
struct FoldedTable {
  Folded words[26][7];
  constexpr FoldedTable() : words() {
    for (int g = 0; g < 26; ++g) {
      for (int i = 0; i < 7; ++i) words[g][i] = fold(kGroups[g][i]);
    }
  }
};
constexpr FoldedTable kFolded;
static_assert(kLongestWord <= 9, "a folded word holds nine characters");

}  // namespace

const uint16_t kReservedLengths[26] = {
    kLengths.bits[0],  kLengths.bits[1],  kLengths.bits[2],  kLengths.bits[3],  kLengths.bits[4],
    kLengths.bits[5],  kLengths.bits[6],  kLengths.bits[7],  kLengths.bits[8],  kLengths.bits[9],
    kLengths.bits[10], kLengths.bits[11], kLengths.bits[12], kLengths.bits[13], kLengths.bits[14],
    kLengths.bits[15], kLengths.bits[16], kLengths.bits[17], kLengths.bits[18], kLengths.bits[19],
    kLengths.bits[20], kLengths.bits[21], kLengths.bits[22], kLengths.bits[23], kLengths.bits[24],
    kLengths.bits[25]};

namespace {

// The word among first's reserved words that t is; first is its first
// character folded, less 'A'.
bool is_folded_word(unsigned first, const Folded& t) {
  if (first >= 26) return false;
  for (const Folded& w : kFolded.words[first]) {
    if (w.length == 0) break;
    if (w.length == t.length && w.head == t.head && w.tail == t.tail) return true;
  }
  return false;
}

}  // namespace

bool is_reserved_word(const char* token, std::size_t length) {
  if (length > kLongestWord || length < kShortestWord) return false;
  const unsigned first = (static_cast<unsigned char>(token[0]) & kFold) - 'A';
  return is_folded_word(first, fold(std::string_view(token, length)));
}

bool is_reserved_token(const char* token, std::size_t length) {
  if (length > kLongestWord || length < kShortestWord) return false;
  Folded t;
  t.length = length;
  uint64_t word;
  std::memcpy(&word, token, 8);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  const uint64_t kept = length >= 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * length)) - 1;
  t.head = word & kept & kFoldWord;
  if (length > 8) t.tail = static_cast<unsigned char>(token[8]) & kFold;
  return is_folded_word(static_cast<unsigned>(t.head & 0xFF) - 'A', t);
}

}  // namespace qz
