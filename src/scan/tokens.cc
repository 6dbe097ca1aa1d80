#include "scan/tokens.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "base/byte_search.h"

namespace qz {

namespace {

const Byte* as_bytes(const char* p) { return reinterpret_cast<const Byte*>(p); }
const char* as_chars(const Byte* p) { return reinterpret_cast<const char*>(p); }

// The bytes that end a bulk skip, exactly the class table's bytes of the
// class named with them, which the checks below hold them to: inside a
// comment (qz's reading and today's) and inside a "//" comment.
constexpr char kCommentStops[3] = {'*', '/', '\\'};
constexpr char kBlockStopsC[2] = {'*', '\\'};
constexpr char kLineStops[2] = {'\n', '\\'};

template <std::size_t N>
constexpr bool stops_match_class(const char (&stops)[N], uint8_t cls) {
  for (int c = 0; c < 256; ++c) {
    bool searched = false;
    for (char s : stops) searched = searched || static_cast<unsigned char>(s) == c;
    if (searched != ((char_class(c) & cls) != 0)) return false;
  }
  return true;
}
static_assert(stops_match_class(kCommentStops, kCommentSpecial), "the comment skip must stop on the kCommentSpecial bytes");
static_assert(stops_match_class(kBlockStopsC, kBlockSpecialC), "the comment skip must stop on the kBlockSpecialC bytes");
static_assert(stops_match_class(kLineStops, kLineSpecial), "the // skip must stop on the kLineSpecial bytes");

// Bytes a short token's rest is copied in at once; the stream's buffer has
// this many readable bytes past its data.
constexpr std::size_t kShortCopy = 16;
static_assert(kShortCopy <= TextStream::kReadSlack);

// The scanner's place in the stream's buffer: p is the next byte to look at,
// e the end of the buffered data.
struct Cursor {
  const Byte* p;
  const Byte* e;
};

// Marks the bytes before at.p as read, so the stream hands them to the
// listing, and loads the next block. False at the end of the data, with
// end_flag set (and read_failed after a read failure).
bool refill(SourceReader& src, Cursor& at) {
  TextStream& in = *src.stream;
  in.advance_to(as_chars(at.p));
  bool more = in.fill();
  src.window = nullptr;
  src.window_loads = in.loads();
  if (!more) mark_end_of_data(src);
  at.p = as_bytes(in.cur());
  at.e = as_bytes(in.end());
  return more;
}

// Moves the cursor over the ordinary characters of a comment, whose first
// is at at.p; an ordinary character ends any pending '/' or '*'. In today's
// reading a '/' acts only after a '*', so the skip stops on fewer bytes.
template <Reading R>
bool skip_comment(Cursor& at, ScanState& st, Byte c) {
  if constexpr (R == Reading::kC) {
    if ((kCharClass[c] & kBlockSpecialC) != 0 || (c == '/' && st.star_pending)) return false;
    st.star_pending = false;
    at.p = find_any2(at.p + 1, at.e, kBlockStopsC[0], kBlockStopsC[1]);
  } else {
    if ((kCharClass[c] & kCommentSpecial) != 0) return false;
    st.star_pending = st.slash_pending = false;
    at.p = find_any3(at.p + 1, at.e, kCommentStops[0], kCommentStops[1], kCommentStops[2]);
  }
  return true;
}

// How the scan left the states other than code.
enum class Left { kToken, kCode, kEnd };

// Runs the scan from the character at at.p, which acts on it in code (a
// '/', a quote, a backslash), until it is back in code: kToken with at.p at
// a start character the scan returns, kCode with at.p after the character
// that ended the comment, literal or pair, kEnd at the end of the data. The
// plain states (the inside of a comment, of a string, of a character
// literal) skip their ordinary characters in bulk; every other character
// goes through ScanState::scan_step one at a time.
template <Reading R>
Left leave_code_specials(SourceReader& src, Cursor& at) {
  const uint8_t* cls = kCharClass;
  ScanState st;
  st.scan_step<R>(*at.p++);
  for (;;) {
    if (st.is_code()) return Left::kCode;
    if (at.p == at.e && !refill(src, at)) return Left::kEnd;
    Byte c = *at.p;
    if constexpr (R == Reading::kC) {
      if (st.line_comment && (cls[c] & kLineSpecial) == 0) {
        st.escaped = false;  // only a backslash right before the newline joins lines
        at.p = find_any2(at.p + 1, at.e, kLineStops[0], kLineStops[1]);
        continue;
      }
    }
    if (!st.escaped) {
      if (st.comment_depth > 0) {
        if (skip_comment<R>(at, st, c)) continue;
      } else if (st.in_string) {
        if (c != '"' && c != '\\') {
          at.p = find_any2(at.p + 1, at.e, '"', '\\');
          continue;
        }
      } else if (st.in_char) {
        if (c != '\'' && c != '\\') {
          at.p = find_any2(at.p + 1, at.e, '\'', '\\');
          continue;
        }
      }
    }
    if (st.scan_step<R>(c)) {
      // Returned: the scan is in code again.
      if ((cls[c] & kTokenStart) != 0) return Left::kToken;
      ++at.p;
      return Left::kCode;
    }
    ++at.p;
  }
}

#if defined(QZ_SIMD_SSE2)
// Where at.p lies in the classified window, which is made at at.p when it
// does not hold it; false, with nothing made, when fewer than kCodeWindow
// bytes are left in the buffer: the searches of one byte at a time take
// those.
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

// Moves at.p to the next character that the scan returns and that starts a
// token; false at the end of the data. Code's ordinary characters are
// skipped in bulk, and the scan's other states are left to
// leave_code_specials. Each call starts in code, as the one-character scan
// does.
template <Reading R>
bool skip_to_token_start(SourceReader& src, Cursor& at) {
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

// Copies the n characters of a token that ends before the window's last
// byte into token. Short tokens take copies of fixed size, which the token's
// room and the stream's slack hold: the token's next byte is buffered.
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

// Reads the token whose first character is at at.p into token and length:
// its characters after the first would be read raw, and in code they are
// returned unchanged, so the run of continuation characters is the token,
// and the character after it is left unread at at.p. Past kTokenLimit the
// characters are still read and listed, not kept. True when the end of the
// data ended the token.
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

// Numbers such as 0x1F, and directives other than #include, are dropped.
bool is_kept(const char* token, int32_t length) {
  if (token[0] == '0') return false;
  return token[0] != '#' || is_include_directive(token, length);
}

// The scan runs over the stream's buffer directly, and the stream hands the
// listing the characters read in runs as the buffer is used up. The caller
// learns where the token ended, so it can have the token recorded under the
// line number the listing has once the token's characters, and not yet the
// one after it, are listed.
template <Reading R>
bool next_token_as(SourceReader& src, char* token, int32_t& length) {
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

}  // namespace

// One test of the reading a call; each reading has its own scan loop.
bool next_token(SourceReader& src, char* token, int32_t& length) {
  if (src.reading == Reading::kC) return next_token_as<Reading::kC>(src, token, length);
  return next_token_as<Reading::kQz>(src, token, length);
}

}  // namespace qz
