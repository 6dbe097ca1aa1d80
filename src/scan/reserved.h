// The reserved-word filter.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/options.h"

namespace qz {

/// For each letter a to z, a bit for each length of a reserved word that
/// begins with it.
extern const uint16_t kReservedLengths[26];

/// The word comparison of is_cross_referenced, for tokens that pass the
/// quick test of first letter and length.
int compare_reserved_words(const char* token, std::size_t length);

/// 1 when the token of that length is to be handled (an identifier, or
/// "#include"); 0 for one of the reserved words, in any case, unless settings
/// ask for them (-r).
inline int is_cross_referenced(const char* token, std::size_t length, const Settings& settings) {
  if (settings.xref_reserved || length > 15) return 1;
  // Most tokens differ from every reserved word in first letter or length.
  unsigned first = static_cast<unsigned char>(token[0]) | 0x20u;
  if (first < 'a' || first > 'z') return 1;
  if (((kReservedLengths[first - 'a'] >> length) & 1u) == 0) return 1;
  return compare_reserved_words(token, length);
}

}  // namespace qz
