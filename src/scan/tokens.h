// Identifier tokens cut from the characters the scanner returns.
#pragma once

#include <cstdint>

#include "scan/scanner.h"

namespace qz {

/// Longest token kept; longer identifiers are cut to it.
inline constexpr int32_t kTokenLimit = 65;

/// Reads the next identifier or "#include" into token (kTokenLimit + 1 bytes).
/// Returns 1 with a token (end_flag may be set too), 0 at the end of the file.
/// The token's characters are taken from the stream and the one that ends it
/// is left there; src.token_end tells where the token ended.
int next_token(SourceReader& src, char* token, int32_t& length);

}  // namespace qz
