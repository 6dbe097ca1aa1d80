// Identifier tokens cut from the characters the scanner returns.
#pragma once

#include <cstdint>
#include <cstring>

#include "scan/scanner.h"

namespace qz {

/// Longest token kept; longer identifiers are cut to it.
inline constexpr int32_t kTokenLimit = 65;

/// True when the token read is the directive word "#include".
inline bool is_include_directive(const char* token, int32_t length) {
  return length == 8 && std::memcmp(token, "#include", 8) == 0;
}

/// Reads the next identifier or "#include" into token (kTokenLimit + 1 bytes).
/// True with a token (end_flag may be set too); false at the end of the file,
/// with token empty and length 0.
/// The token's characters are taken from the stream and the one that ends it
/// is left there; src.token_end tells where the token ended. Comments are
/// read as src.reading says.
bool next_token(SourceReader& src, char* token, int32_t& length);

}  // namespace qz
