/*
 * Decodes one multi-byte sequence: the lead byte fixes its length and least value, continuation
 * bytes add six bits each, and a range check comes last.
 */
#include "base/utf8.h"

namespace qz {

std::size_t utf8_sequence(std::string_view s, std::size_t i, uint32_t& code) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  unsigned char c = b(0);
  std::size_t n;
  uint32_t least;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
    code = c & 0x1Fu;
    least = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    code = c & 0x0Fu;
    least = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    code = c & 0x07u;
    least = 0x10000;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  // E2 82 AC builds 0x2, 0x82, then 0x20AC, which is at least 0x800, so 3 is returned.
  for (std::size_t k = 1; k < n; ++k) {
    if ((b(k) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (b(k) & 0x3Fu);
  }
  // Overlong forms, surrogates and values past U+10FFFF are no characters.
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return n;
}

}  // namespace qz
