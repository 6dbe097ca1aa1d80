#include "scan/tokens.h"

#include <cstring>

namespace qz {

int next_token(SourceReader& src, char* token, int32_t& length) {
  Listing& listing = *src.listing;
  for (;;) {
    length = 0;
    int c;
    do {
      c = scan_char(src, false);
    } while (!src.end_flag && !is_token_start(c));
    if (src.end_flag) {
      token[0] = '\0';
      return 0;
    }
    token[length++] = static_cast<char>(c);
    // The rest of a token is read raw and echoed here; the character that
    // ends it is pushed back and echoed when the scanner reads it again.
    for (;;) {
      c = scan_char(src, true);
      if (src.end_flag || !is_token_cont(c)) break;
      listing.listing_putc(static_cast<unsigned char>(c));
      if (length < kTokenLimit) token[length++] = static_cast<char>(c);
    }
    if (!src.end_flag) src.stream->unget(c);
    token[length] = '\0';
    if (token[0] == '0') continue;  // a number such as 0x1F or 0L
    if (token[0] == '#' && !(length == 8 && std::memcmp(token, "#include", 8) == 0)) continue;
    return 1;
  }
}

}  // namespace qz
