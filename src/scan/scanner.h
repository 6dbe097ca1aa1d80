// The character scanner: text-mode characters of one source file, every one
// echoed to the listing, with comments and literals passed over. It reads in
// one of two ways (base/options.h's Reading): qz's own, where comments nest
// and "//" is nothing, or today's C, where "//" runs to the line end and
// "/* */" does not nest. The reading is a template argument of the scan
// steps, so qz's own path carries no test of it. Each SourceReader and
// ScanState belongs to the one thread scanning its file. Easy to break: the
// bulk skips of scan/token_scan.h must stop on exactly the bytes that act in
// their state, which the class table below names and static checks hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/options.h"
#include "base/text_stream.h"

namespace qz {

/// Character classes of the scanner and the token reader.
enum CharClass : uint8_t {
  kTokenStart = 1,      ///< letter, '_', '0', '#'
  kTokenCont = 2,       ///< letter, digit, '_'
  kCodeSpecial = 4,     ///< '/', '"', '\'', '\\': acts on the scan outside comments
  kCommentSpecial = 8,  ///< '*', '/', '\\': acts on the scan inside a comment
  kBlockSpecialC = 16,  ///< '*', '\\': acts inside a comment in today's reading
  kLineSpecial = 32,    ///< '\n', '\\': acts inside a "//" comment
};

/// The classes of byte c, 0 to 255: the rule the class table is made from.
constexpr uint8_t char_class(int c) {
  uint8_t k = 0;
  bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  bool digit = c >= '0' && c <= '9';
  if (letter || c == '_' || c == '0' || c == '#') k |= kTokenStart;
  if (letter || digit || c == '_') k |= kTokenCont;
  if (c == '/' || c == '"' || c == '\'' || c == '\\') k |= kCodeSpecial;
  if (c == '*' || c == '/' || c == '\\') k |= kCommentSpecial;
  if (c == '*' || c == '\\') k |= kBlockSpecialC;
  if (c == '\n' || c == '\\') k |= kLineSpecial;
  return k;
}

/// The 256-entry class table, char_class of every byte. The SIMD searches
/// of base/byte_search.h hard-code the kTokenStart, kTokenCont and
/// kCodeSpecial sets; a unit test holds them to this table.
extern const uint8_t kCharClass[256];


/// One open source file as the scanner sees it. Every character taken from
/// the stream reaches its consumer (the listing), once and in file order.
struct SourceReader {
  TextStream* stream = nullptr;     ///< the file's text-mode stream
  int32_t end_flag = 0;             ///< set once the data are over
  bool read_failed = false;         ///< the data ended in a read failure
  const char* token_end = nullptr;  ///< where the last token ended in the stream's buffer
  std::size_t token_cut = 0;        ///< characters of the last token past kTokenLimit, when it reached it
  Reading reading = Reading::kQz;   ///< how comments are read
  // The scanner's classes of a window of code bytes in the stream's buffer
  // (base/byte_search.h's classify_code), kept from one token to the next.
  const unsigned char* window = nullptr;  ///< the window's first byte; nullptr: none
  uint64_t window_cont = 0;               ///< bit i: window[i] continues a token
  uint64_t window_stops = 0;              ///< bit i: window[i] starts a token or acts in code
  std::size_t window_loads = 0;           ///< the stream's loads() the window was made at
};

/// Marks the end of the data: sets end_flag, and read_failed after a read
/// failure, with everything read before it handed on. The scanner never
/// fails; whoever drives it tells of the failure.
void mark_end_of_data(SourceReader& src);

/// The state of one scan: zero in code, and again whenever a character is
/// returned.
struct ScanState {
  bool escaped = false;        ///< the previous character was a backslash
  bool slash_pending = false;  ///< a '/' outside literals may open a comment
  bool star_pending = false;   ///< a '*' inside a comment may close one level
  bool in_string = false;      ///< inside a double-quoted literal
  bool in_char = false;        ///< inside a single-quoted literal
  bool line_comment = false;   ///< inside a "//" comment (today's reading only)
  int64_t comment_depth = 0;   ///< comments open now

  /// True when nothing is open or pending: plain code.
  bool is_code() const {
    return !(escaped | slash_pending | star_pending | in_string | in_char | line_comment) && comment_depth == 0;
  }

  /// Takes one character; true when it stands outside comments and literals
  /// and is returned by the scan, false when the scan drops it. R is the
  /// reading; qz's own by default.
  template <Reading R = Reading::kQz>
  bool scan_step(int c) {
    if constexpr (R == Reading::kC) {
      if (line_comment) return line_comment_step(c);
    }
    // A backslash takes the next character with it in every mode and leaves
    // a pending '/' or '*' pending.
    if (escaped) {
      escaped = false;
      return false;
    }
    if (c == '\\') {
      escaped = true;
      return false;
    }
    if (!in_string && !in_char) {
      if (c == '*' && comment_depth > 0 && !slash_pending) {
        star_pending = true;
        return false;
      }
      if (c == '/' && star_pending) {
        --comment_depth;
        star_pending = false;
        return false;
      }
      star_pending = false;
      if constexpr (R == Reading::kC) {
        // Comments do not nest: inside one, only "*/" acts.
        if (comment_depth > 0) return false;
        if (c == '/' && slash_pending) {
          slash_pending = false;
          line_comment = true;
          return false;
        }
      }
      if (c == '/') {
        slash_pending = true;
        return false;
      }
      if (c == '*' && slash_pending) {
        ++comment_depth;
        slash_pending = false;
        return false;
      }
      slash_pending = false;
      if (comment_depth > 0) return false;
    }
    if (c == '"' && !in_char) {
      in_string = !in_string;
      return false;
    }
    if (in_string) return false;
    if (c == '\'') {
      in_char = !in_char;
      return false;
    }
    return !in_char;
  }

  /// scan_step in the reading r, chosen at run time.
  bool scan_step(int c, Reading r) {
    return r == Reading::kC ? scan_step<Reading::kC>(c) : scan_step<Reading::kQz>(c);
  }

 private:
  // Inside a "//" comment: the newline ends it and is returned in code,
  // unless a backslash stands right before it, which joins the next line to
  // the comment. Here escaped means only "the previous character was a
  // backslash": "\\" before the newline joins too, as the C line splice does.
  bool line_comment_step(int c) {
    if (c == '\n' && !escaped) {
      line_comment = false;
      return true;
    }
    escaped = c == '\\';
    return false;
  }
};

}  // namespace qz
