// The reserved-word filter.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/options.h"

namespace qz {

/// For each letter a to z, a bit for each length of a reserved word that
/// begins with it.
extern const uint16_t kReservedLengths[26];

/// True when the token of that length is one of the reserved words, in any
/// case: the word comparison of is_cross_referenced.
bool is_reserved_word(const char* token, std::size_t length);
/// is_reserved_word for a token with at least 16 bytes readable at it, as
/// the scanner's token buffer has: the bytes are read a word at a time.
bool is_reserved_token(const char* token, std::size_t length);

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
  return !may_be_left_out(token, length, settings) || !is_reserved_token(token, length);
}

}  // namespace qz
