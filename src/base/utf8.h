// The one check of UTF-8 that every page, answer and document uses: which
// bytes at a place form a valid sequence. Pure functions, safe on any
// thread. Easy to break: validity is strict (no overlong forms, no
// surrogates ED A0-BF, nothing past U+10FFFF, no byte C0, C1 or F5-FF), and
// a sequence cut short by the end of the text is no sequence; a looser check
// lets bytes through that a JSON reader, a browser or a PDF viewer refuses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qz {

/// The length (2 to 4) of the valid UTF-8 sequence of more than one byte at
/// s[i], its character in code; 0 when the bytes there are none (an ASCII
/// byte too). i must be inside s.
std::size_t utf8_sequence(std::string_view s, std::size_t i, uint32_t& code);

/// The length of the valid sequence of more than one byte at s[i], or 0.
inline std::size_t utf8_length(std::string_view s, std::size_t i) {
  uint32_t code = 0;
  return utf8_sequence(s, i, code);
}

}  // namespace qz
