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

constexpr FoldedWord fold(const std::string_view& text) {
  const std::size_t length = text.size();
  FoldedWord f;
  f.length = length;
  for (std::size_t i = 0; i < length && i < 8; ++i) {
    f.head |= uint64_t{static_cast<unsigned char>(text[i]) & kFoldByte} << (8 * i);
  }
  if (length > 8) f.tail = static_cast<unsigned char>(text[8]) & kFoldByte;
  return f;
}

// kGroups folded, each word in its slot; `placed` is false when two words
// would share one.
constexpr ReservedSlotTable build_slots() {
  ReservedSlotTable t{};
  t.placed = true;
  for (int g = 0; g < 26; ++g) {
    for (int i = 0; i < 7; ++i) {
      if (kGroups[g][i].empty()) continue;
      FoldedWord w = fold(kGroups[g][i]);
      FoldedWord& slot = t.slots[reserved_slot(w.head)];
      if (slot.length != 0) t.placed = false;
      slot = w;
    }
  }
  return t;
}

// The lengths of the shortest and of the longest reserved word.
constexpr bool lengths_are(std::size_t shortest, std::size_t longest) {
  std::size_t lo = 100, hi = 0;
  for (const auto& group : kGroups) {
    for (const std::string_view& w : group) {
      if (w.empty()) continue;
      lo = w.size() < lo ? w.size() : lo;
      hi = w.size() > hi ? w.size() : hi;
    }
  }
  return lo == shortest && hi == longest;
}
static_assert(lengths_are(kShortestReserved, kLongestReserved), "is_reserved_token tests the lengths of the words");

static_assert(kLongestReserved <= 9, "a folded word holds nine characters");

}  // namespace

const uint16_t kReservedLengths[26] = {
    kLengths.bits[0],  kLengths.bits[1],  kLengths.bits[2],  kLengths.bits[3],  kLengths.bits[4],
    kLengths.bits[5],  kLengths.bits[6],  kLengths.bits[7],  kLengths.bits[8],  kLengths.bits[9],
    kLengths.bits[10], kLengths.bits[11], kLengths.bits[12], kLengths.bits[13], kLengths.bits[14],
    kLengths.bits[15], kLengths.bits[16], kLengths.bits[17], kLengths.bits[18], kLengths.bits[19],
    kLengths.bits[20], kLengths.bits[21], kLengths.bits[22], kLengths.bits[23], kLengths.bits[24],
    kLengths.bits[25]};

constexpr ReservedSlotTable kReservedSlots = build_slots();
static_assert(kReservedSlots.placed, "kReservedMultiplier must give every reserved word a slot of its own");

bool is_reserved_word(const char* token, std::size_t length) {
  if (length > kLongestReserved || length < kShortestReserved) return false;
  return is_folded_reserved(fold(std::string_view(token, length)));
}

}  // namespace qz
