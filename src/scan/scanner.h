// The character scanner: text-mode characters of one source file, every one
// echoed to the listing, with comments and literals passed over.
#pragma once

#include <cstdint>
#include <string>

#include "driver/platform.h"
#include "listing/listing.h"

namespace qz {

/// Character classes of the scanner and the token reader.
enum CharClass : uint8_t {
  kLetter = 1,      ///< ASCII letter
  kDigit = 2,       ///< ASCII digit
  kTokenStart = 4,  ///< letter, '_', '0', '#'
  kTokenCont = 8,   ///< letter, digit, '_'
};

/// The 256-entry class table.
extern const uint8_t kCharClass[256];

/// True when c starts a token.
inline bool is_token_start(int c) { return (kCharClass[static_cast<unsigned char>(c)] & kTokenStart) != 0; }
/// True when c continues a token.
inline bool is_token_cont(int c) { return (kCharClass[static_cast<unsigned char>(c)] & kTokenCont) != 0; }

/// One open source file as the scanner sees it.
struct SourceReader {
  TextStream* stream = nullptr;                ///< the file's text-mode stream
  int32_t end_flag = 0;                        ///< set once the data are over
  Listing* listing = nullptr;                  ///< where every character read goes
  OutStream* console = nullptr;                ///< for the read-error message
  const std::string* current_file_name = nullptr;  ///< named by the read-error message
};

/// The end of the data: sets end_flag and gives 0, or ends the run on a
/// read failure.
int read_char_at_end(SourceReader& src);

/// The next character of the stream, 0 to 255; 0 with end_flag set at the end.
inline int read_char(SourceReader& src) {
  int c = src.stream->get();
  if (c != TextStream::kEnd) return c;
  return read_char_at_end(src);
}

/// With raw, one character as read. Otherwise every character read is echoed
/// to the listing and the first one outside comments and literals is returned.
inline int scan_char(SourceReader& src, bool raw) {
  if (raw) return read_char(src);
  bool escaped = false;
  bool slash_pending = false;
  bool star_pending = false;
  bool in_string = false;
  bool in_char = false;
  int64_t comment_depth = 0;
  Listing& listing = *src.listing;
  for (;;) {
    int c = read_char(src);
    if (src.end_flag) return c;
    listing.listing_putc(static_cast<unsigned char>(c));
    // A backslash takes the next character with it in every mode and leaves
    // a pending '/' or '*' pending.
    if (escaped) {
      escaped = false;
      continue;
    }
    if (c == '\\') {
      escaped = true;
      continue;
    }
    if (!in_string && !in_char) {
      if (c == '*' && comment_depth > 0 && !slash_pending) {
        star_pending = true;
        continue;
      }
      if (c == '/' && star_pending) {
        --comment_depth;
        star_pending = false;
        continue;
      }
      star_pending = false;
      if (c == '/') {
        slash_pending = true;
        continue;
      }
      if (c == '*' && slash_pending) {
        ++comment_depth;
        slash_pending = false;
        continue;
      }
      slash_pending = false;
      if (comment_depth > 0) continue;
    }
    if (c == '"' && !in_char) {
      in_string = !in_string;
      continue;
    }
    if (in_string) continue;
    if (c == '\'') {
      in_char = !in_char;
      continue;
    }
    if (in_char) continue;
    return c;
  }
}

}  // namespace qz
