#include "lsp/positions.h"

#include <cstring>

namespace qz {

namespace {

// The length of the valid UTF-8 sequence at s[i] (shortest form, no
// surrogates, at most U+10FFFF); 1 for a byte that starts none.
std::size_t sequence_at(std::string_view s, std::size_t i) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  std::size_t n = c < 0x80 ? 1 : c >= 0xc2 && c <= 0xdf ? 2 : c >= 0xe0 && c <= 0xef ? 3 : c >= 0xf0 && c <= 0xf4 ? 4 : 0;
  if (n <= 1 || i + n > s.size()) return 1;
  for (std::size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xc0) != 0x80) return 1;
  }
  unsigned char d = b(i + 1);
  if ((c == 0xe0 && d < 0xa0) || (c == 0xed && d > 0x9f) || (c == 0xf0 && d < 0x90) || (c == 0xf4 && d > 0x8f)) {
    return 1;
  }
  return n;
}

}  // namespace

uint32_t character_of_byte(std::string_view line, std::size_t byte, PositionEncoding enc) {
  if (byte > line.size()) byte = line.size();
  if (enc == PositionEncoding::kUtf8) return static_cast<uint32_t>(byte);
  uint32_t units = 0;
  for (std::size_t i = 0; i < byte;) {
    std::size_t n = sequence_at(line, i);
    units += n == 4 ? 2 : 1;
    i += n;
  }
  return units;
}

std::size_t byte_of_character(std::string_view line, uint64_t character, PositionEncoding enc) {
  if (enc == PositionEncoding::kUtf8) return character < line.size() ? static_cast<std::size_t>(character) : line.size();
  uint64_t units = 0;
  std::size_t i = 0;
  while (i < line.size() && units < character) {
    std::size_t n = sequence_at(line, i);
    units += n == 4 ? 2 : 1;
    i += n;
  }
  return i;
}

std::string_view line_of_text(std::string_view text, uint64_t line) {
  std::size_t at = 0;
  for (uint64_t l = 0; l < line; ++l) {
    const void* nl = std::memchr(text.data() + at, '\n', text.size() - at);
    if (nl == nullptr) return {};
    at = static_cast<std::size_t>(static_cast<const char*>(nl) - text.data()) + 1;
  }
  std::string_view rest = text.substr(at);
  std::size_t end = rest.find('\n');
  rest = rest.substr(0, end);
  if (!rest.empty() && rest.back() == '\r') rest.remove_suffix(1);
  return rest;
}

}  // namespace qz
