// The reserved-word filter.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/options.h"

namespace qz {

/// For each letter a to z, a bit for each length of a reserved word that
/// begins with it.
extern const uint16_t kReservedLengths[26];

/// True when the token of that length is one of the reserved words, in any
/// case: the word comparison of is_cross_referenced.
bool is_reserved_word(const char* token, std::size_t length);
/// A reserved word or a token folded to capitals, as two numbers: its first
/// eight bytes (byte i at bits 8i up) and its ninth; zero past its end.
/// Clearing bit 0x20 turns a lower-case letter into its capital and leaves
/// a capital as it is, and makes a capital of no other byte: a token folded
/// so equals a reserved word exactly when it is the word in some mix of case.
struct FoldedWord {
  uint64_t head = 0;        ///< the first eight characters, folded
  uint64_t tail = 0;        ///< the ninth, folded
  std::size_t length = 0;   ///< characters; 0 in an empty slot
};
/// What folds a character, and eight at once.
inline constexpr unsigned kFoldByte = 0xDFu;
inline constexpr uint64_t kFoldWord = 0xDFDFDFDFDFDFDFDFu;  ///< kFoldByte in each byte
/// The reserved words' table has 1 << kReservedSlotBits slots.
inline constexpr unsigned kReservedSlotBits = 7;
/// Places a word by its head: chosen so that no two reserved words share a
/// slot (scan/reserved.cc checks it when it is compiled).
inline constexpr uint64_t kReservedMultiplier = 0x842E7FC229540A6Fu;
/// The slot of a folded word's head.
inline constexpr std::size_t reserved_slot(uint64_t head) {
  return static_cast<std::size_t>((head * kReservedMultiplier) >> (64 - kReservedSlotBits));
}
/// The reserved words, folded, each in its slot.
struct ReservedSlotTable {
  FoldedWord slots[std::size_t{1} << kReservedSlotBits];  ///< by reserved_slot(); empty ones of length 0
  bool placed;                                            ///< no two words share a slot
};
/// The table of the reserved words.
extern const ReservedSlotTable kReservedSlots;
/// The lengths of the shortest and of the longest reserved word.
inline constexpr std::size_t kShortestReserved = 2;
inline constexpr std::size_t kLongestReserved = 9;  ///< see kShortestReserved
/// True when the folded word t is one of the reserved words.
inline bool is_folded_reserved(const FoldedWord& t) {
  const FoldedWord& w = kReservedSlots.slots[reserved_slot(t.head)];
  return w.length == t.length && w.head == t.head && w.tail == t.tail;
}

/// is_reserved_word for a token with at least 16 bytes readable at it, as
/// the scanner's token buffer has: the bytes are read a word at a time.
inline bool is_reserved_token(const char* token, std::size_t length) {
  if (length < kShortestReserved || length > kLongestReserved) return false;
  uint64_t word;
  std::memcpy(&word, token, 8);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  const uint64_t kept = length >= 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * length)) - 1;
  FoldedWord t;
  t.length = length;
  t.head = word & kept & kFoldWord;
  if (length > 8) t.tail = static_cast<unsigned char>(token[8]) & kFoldByte;
  return is_folded_reserved(t);
}

/// False when the token of that length cannot be a reserved word that is
/// left out: -r, or no reserved word has its first letter and its length.
inline bool may_be_left_out(const char* token, std::size_t length, const Settings& settings) {
  if (settings.xref_reserved || length > 15) return false;
  // Most tokens differ from every reserved word in first letter or length.
  unsigned first = static_cast<unsigned char>(token[0]) | 0x20u;
  if (first < 'a' || first > 'z') return false;
  return ((kReservedLengths[first - 'a'] >> length) & 1u) != 0;
}

/// True when the token of that length is to be handled (an identifier, or
/// "#include"); false for one of the reserved words, in any case, unless
/// settings ask for them (-r).
inline bool is_cross_referenced(const char* token, std::size_t length, const Settings& settings) {
  return !may_be_left_out(token, length, settings) || !is_reserved_word(token, length);
}

/// is_cross_referenced for a token with at least 16 bytes readable at it.
inline bool is_cross_referenced_token(const char* token, std::size_t length, const Settings& settings) {
  return settings.xref_reserved || !is_reserved_token(token, length);
}

}  // namespace qz
