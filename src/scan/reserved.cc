#include "scan/reserved.h"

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

}  // namespace

const uint16_t kReservedLengths[26] = {
    kLengths.bits[0],  kLengths.bits[1],  kLengths.bits[2],  kLengths.bits[3],  kLengths.bits[4],
    kLengths.bits[5],  kLengths.bits[6],  kLengths.bits[7],  kLengths.bits[8],  kLengths.bits[9],
    kLengths.bits[10], kLengths.bits[11], kLengths.bits[12], kLengths.bits[13], kLengths.bits[14],
    kLengths.bits[15], kLengths.bits[16], kLengths.bits[17], kLengths.bits[18], kLengths.bits[19],
    kLengths.bits[20], kLengths.bits[21], kLengths.bits[22], kLengths.bits[23], kLengths.bits[24],
    kLengths.bits[25]};

bool is_reserved_word(const char* token, std::size_t length) {
  if (length > kLongestWord || length < kShortestWord) return false;
  char upper[kLongestWord];
  for (std::size_t i = 0; i < length; ++i) {
    char c = token[i];
    upper[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  if (upper[0] < 'A' || upper[0] > 'Z') return false;
  const std::string_view token_upper(upper, length);
  for (std::string_view w : kGroups[upper[0] - 'A']) {
    if (w.empty()) break;
    if (w == token_upper) return true;
  }
  return false;
}

}  // namespace qz
