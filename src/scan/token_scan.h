// The token reader's loop, for next_token (scan/token_scan.cc) and for a caller
// that reads every token of a file and takes the loop in line instead of a
// call for each token (run/process_file.cc). Everything here runs on the
// one thread that scans the file. Easy to break: the bulk skips must stop on
// exactly the bytes that act in their state, and the classified window of
// the reader describes the stream's buffer only while the buffer is not
// loaded again (TextStream::loads()).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/byte_search.h"
#include "scan/tokens.h"

namespace qz::token_scan {

/// The bytes of a character pointer, as the searches read them.
inline const Byte* as_bytes(const char* p) { return reinterpret_cast<const Byte*>(p); }
/// The characters of a byte pointer, as the stream hands them on.
inline const char* as_chars(const Byte* p) { return reinterpret_cast<const char*>(p); }

/// Bytes a short token's rest is copied in at once; the stream's buffer has
/// this many readable bytes past its data.
inline constexpr std::size_t kShortCopy = 16;
static_assert(kShortCopy <= TextStream::kReadSlack);

/// The scanner's place in the stream's buffer: p is the next byte to look at,
/// e the end of the buffered data.
struct Cursor {
  const Byte* p;  ///< the next byte to look at
  const Byte* e;  ///< the end of the buffered data
};

/// Marks the bytes before at.p as read, so the stream hands them to the
/// listing, and loads the next block. False at the end of the data, with
/// end_flag set (and read_failed after a read failure).
bool refill(SourceReader& src, Cursor& at);

/// How the scan left the states other than code.
enum class Left { kToken, kCode, kEnd };

/// Runs the scan from the character at at.p, which acts on it in code (a
/// '/', a quote, a backslash), until it is back in code: kToken with at.p at
/// a start character the scan returns, kCode with at.p after the character
/// that ended the comment, literal or pair, kEnd at the end of the data. The
/// plain states (the inside of a comment, of a string, of a character
/// literal) skip their ordinary characters in bulk; every other character
/// goes through ScanState::scan_step one at a time.
template <Reading R>
Left leave_code_specials(SourceReader& src, Cursor& at);

#if defined(QZ_SIMD_SSE2)
/// Where at.p lies in the classified window, which is made at at.p when it
/// does not hold it; false, with nothing made, when fewer than kCodeWindow
/// bytes are left in the buffer: the searches of one byte at a time take
/// those.
[[gnu::always_inline]] inline bool window_at(SourceReader& src, const Cursor& at, std::size_t& off) {
  off = static_cast<std::size_t>(reinterpret_cast<uintptr_t>(at.p) - reinterpret_cast<uintptr_t>(src.window));
  if (off < kCodeWindow) return true;
  if (at.e - at.p < static_cast<std::ptrdiff_t>(kCodeWindow)) return false;
  classify_code(at.p, src.window_cont, src.window_stops);
  src.window = at.p;
  off = 0;
  return true;
}
#endif

/// Moves at.p to the next character that the scan returns and that starts a
/// token; false at the end of the data. Code's ordinary characters are
/// skipped in bulk, and the scan's other states are left to
/// leave_code_specials. Each call starts in code, as the one-character scan
/// does.
template <Reading R>
[[gnu::always_inline]] inline bool skip_to_token_start(SourceReader& src, Cursor& at) {
  const uint8_t* cls = kCharClass;
  for (;;) {
    if (at.p == at.e && !refill(src, at)) return false;
#if defined(QZ_SIMD_SSE2)
    std::size_t off;
    if (window_at(src, at, off)) {
      uint64_t stops = src.window_stops >> off;
      if (stops == 0) {
        at.p = src.window + kCodeWindow;
        continue;
      }
      at.p += std::countr_zero(stops);
    } else
#endif
    if ((cls[*at.p] & (kTokenStart | kCodeSpecial)) == 0) {
      at.p = skip_code(at.p + 1, at.e, cls, kTokenStart | kCodeSpecial);
      continue;
    }
    if ((cls[*at.p] & kTokenStart) != 0) return true;
    Left left = leave_code_specials<R>(src, at);
    if (left == Left::kToken) return true;
    if (left == Left::kEnd) return false;
  }
}

#if defined(QZ_SIMD_SSE2)
static_assert(kCodeWindow < static_cast<std::size_t>(kTokenLimit), "a token inside the window is kept whole");

/// Copies the n characters of a token that ends before the window's last
/// byte into token. Short tokens take copies of fixed size, which the token's
/// room and the stream's slack hold: the token's next byte is buffered.
inline void copy_token(char* token, const Byte* p, std::size_t n) {
  if (n <= kShortCopy) {
    std::memcpy(token, p, kShortCopy);
  } else if (n <= 2 * kShortCopy) {
    std::memcpy(token, p, 2 * kShortCopy);
  } else {
    std::memcpy(token, p, n);
  }
}
#endif

/// Reads the token whose first character is at at.p into token and length:
/// its characters after the first would be read raw, and in code they are
/// returned unchanged, so the run of continuation characters is the token,
/// and the character after it is left unread at at.p. Past kTokenLimit the
/// characters are still read and listed, not kept. True when the end of the
/// data ended the token.
[[gnu::always_inline]] inline bool read_token_rest(SourceReader& src, Cursor& at, char* token, int32_t& length) {
#if defined(QZ_SIMD_SSE2)
  // A token that ends inside the classified window is known from its mask;
  // it is shorter than kTokenLimit, and the byte after it is buffered.
  std::size_t off = static_cast<std::size_t>(reinterpret_cast<uintptr_t>(at.p) - reinterpret_cast<uintptr_t>(src.window));
  if (off < kCodeWindow - 1) {
    uint64_t ends = ~src.window_cont >> (off + 1);
    if (ends != 0) {
      auto n = static_cast<std::size_t>(std::countr_zero(ends)) + 1;
      copy_token(token, at.p, n);
      length = static_cast<int32_t>(n);
      at.p += n;
      return false;
    }
  }
#endif
  length = 0;
  token[length++] = static_cast<char>(*at.p++);
  for (;;) {
    const Byte* stop = skip_token(at.p, at.e, kCharClass, kTokenCont);
    std::size_t keep = static_cast<std::size_t>(kTokenLimit - length);
    std::size_t have = static_cast<std::size_t>(stop - at.p);
    // Only a token that reaches the limit counts what is cut, so the
    // common token pays nothing for it.
    if (have < keep) {
      keep = have;
      if (have <= kShortCopy && static_cast<std::size_t>(length) + kShortCopy <= static_cast<std::size_t>(kTokenLimit)) {
        // Most tokens are short: one copy of fixed size, which the token's
        // room and the stream's slack hold, instead of a library call.
        std::memcpy(token + length, at.p, kShortCopy);
        length += static_cast<int32_t>(have);
        at.p = stop;
        if (at.p != at.e) return false;
        if (!refill(src, at)) return true;
        continue;
      }
    } else if (keep != 0) {
      src.token_cut = have - keep;
    } else {
      src.token_cut += have;
    }
    std::memcpy(token + length, at.p, keep);
    length += static_cast<int32_t>(keep);
    at.p = stop;
    if (at.p != at.e) return false;
    if (!refill(src, at)) return true;
  }
}

/// Numbers such as 0x1F, and directives other than #include, are dropped.
inline bool is_kept(const char* token, int32_t length) {
  if (token[0] == '0') return false;
  return token[0] != '#' || is_include_directive(token, length);
}

/// The scan runs over the stream's buffer directly, and the stream hands the
/// listing the characters read in runs as the buffer is used up. The caller
/// learns where the token ended, so it can have the token recorded under the
/// line number the listing has once the token's characters, and not yet the
/// one after it, are listed.
template <Reading R>
[[gnu::always_inline]] inline bool next_token_as(SourceReader& src, char* token, int32_t& length) {
  TextStream& in = *src.stream;
  Cursor at{as_bytes(in.cur()), as_bytes(in.end())};
  if (src.window_loads != in.loads()) {
    // The buffer was loaded again since the window was made.
    src.window = nullptr;
    src.window_loads = in.loads();
  }
  for (;;) {
    if (!skip_to_token_start<R>(src, at)) break;
    bool ended = read_token_rest(src, at, token, length);
    token[length] = '\0';
    if (is_kept(token, length)) {
      in.advance_to(as_chars(at.p));
      src.token_end = as_chars(at.p);
      return true;
    }
    if (ended) break;
  }
  token[0] = '\0';
  length = 0;
  return false;
}

/// next_token, kept in line where it is called: one test of the reading a
/// token, each reading with its own loop.
[[gnu::always_inline]] inline bool read_next_token(SourceReader& src, char* token, int32_t& length) {
  if (src.reading == Reading::kC) return next_token_as<Reading::kC>(src, token, length);
  return next_token_as<Reading::kQz>(src, token, length);
}

}  // namespace qz::token_scan
