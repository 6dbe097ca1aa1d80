// Columns as the index keeps them (1-based bytes) against the client's
// characters: UTF-8 code units, or UTF-16 code units when the client does
// not offer UTF-8. A byte that is not part of a valid UTF-8 sequence counts
// as one character (read as Latin-1, as the answers' text shows it).
// Pure functions; any thread.
#pragma once

#include <cstdint>
#include <string_view>

namespace qz {

/// How the client counts characters in a line.
enum class PositionEncoding { kUtf8, kUtf16 };

/// The client's character offset of the byte at 0-based offset `byte` of line.
uint32_t character_of_byte(std::string_view line, std::size_t byte, PositionEncoding enc);

/// The 0-based byte offset in line of the client's character offset
/// `character`; past the line's end it is the line's length.
std::size_t byte_of_character(std::string_view line, uint64_t character, PositionEncoding enc);

/// The line (0-based) of text, without its line end; empty past the end.
std::string_view line_of_text(std::string_view text, uint64_t line);

}  // namespace qz
