#include "scan/token_scan.h"

namespace qz {

namespace token_scan {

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

template Left leave_code_specials<Reading::kQz>(SourceReader& src, Cursor& at);
template Left leave_code_specials<Reading::kC>(SourceReader& src, Cursor& at);

}  // namespace token_scan

bool next_token(SourceReader& src, char* token, int32_t& length) { return token_scan::read_next_token(src, token, length); }

}  // namespace qz
