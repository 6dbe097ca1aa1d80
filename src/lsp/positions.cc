/*
 * Converts between byte offsets and the client's character offsets by walking a line one UTF-8
 * sequence at a time, and cuts single lines out of a text. Both directions count units alike, so
 * they undo each other at sequence boundaries.
 */
#include "lsp/positions.h"

#include <cstring>

#include "base/utf8.h"

namespace qz {

namespace {

// The length of the valid UTF-8 sequence at s[i]; 1 for a byte that
// starts none.
std::size_t sequence_at(std::string_view s, std::size_t i) {
  std::size_t n = utf8_length(s, i);
  return n == 0 ? 1 : n;
}

}  // namespace

uint32_t character_of_byte(std::string_view line, std::size_t byte, PositionEncoding enc) {
  if (byte > line.size()) byte = line.size();
  if (enc == PositionEncoding::kUtf8) return static_cast<uint32_t>(byte);
  uint32_t units = 0;
  for (std::size_t i = 0; i < byte;) {
    std::size_t n = sequence_at(line, i);
    // Four-byte sequences lie beyond U+FFFF and take a surrogate pair in UTF-16: after one ASCII
    // letter and one such character, byte 5 is character 3.
    units += n == 4 ? 2 : 1;
    i += n;
  }
  return units;
}

std::size_t byte_of_character(std::string_view line, uint64_t character, PositionEncoding enc) {
  if (enc == PositionEncoding::kUtf8) return character < line.size() ? static_cast<std::size_t>(character) : line.size();
  uint64_t units = 0;
  std::size_t i = 0;
  // An offset inside a surrogate pair lands after the whole sequence, never within it.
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
