#include "scan/tokens.h"

#include <cstring>

#include "base/byte_search.h"

namespace qz {

namespace {

const Byte* as_bytes(const char* p) { return reinterpret_cast<const Byte*>(p); }
const char* as_chars(const Byte* p) { return reinterpret_cast<const char*>(p); }

}  // namespace

// The scan runs over the stream's buffer directly. The plain states (code,
// the inside of a comment, of a string, of a character literal) skip their
// ordinary characters in tight loops; every other character goes through
// ScanState::scan_step one at a time. The listing is fed by the stream in
// runs as the buffer is used up; the caller learns where the token ended, so
// it can have the token recorded under the line number the listing has once
// the token's characters, and not yet the one after it, are listed.
int next_token(SourceReader& src, char* token, int32_t& length) {
  TextStream& in = *src.stream;
  const uint8_t* cls = kCharClass;
  ScanState st;
  const Byte* p = as_bytes(in.cur());
  const Byte* e = as_bytes(in.end());
  length = 0;
  for (;;) {
    if (p == e) {
      in.advance_to(as_chars(p));
      if (!in.fill()) {
        read_char_at_end(src);
        token[0] = '\0';
        length = 0;
        return 0;
      }
      p = as_bytes(in.cur());
      e = as_bytes(in.end());
    }
    Byte c = *p;
    if (st.is_code()) {
      uint8_t k = cls[c];
      if ((k & (kTokenStart | kCodeSpecial)) == 0) {
        p = skip_code(p + 1, e, cls, kTokenStart | kCodeSpecial);
        continue;
      }
      if ((k & kTokenStart) == 0) {
        ++p;
        st.scan_step(c);
        continue;
      }
    } else {
      if (!st.escaped) {
        if (st.comment_depth > 0) {
          if ((cls[c] & kCommentSpecial) == 0) {
            // An ordinary comment character ends any pending '/' or '*'.
            st.star_pending = st.slash_pending = false;
            p = find_any3(p + 1, e, '*', '/', '\\');
            continue;
          }
        } else if (st.in_string) {
          if (c != '"' && c != '\\') {
            p = find_any2(p + 1, e, '"', '\\');
            continue;
          }
        } else if (st.in_char) {
          if (c != '\'' && c != '\\') {
            p = find_any2(p + 1, e, '\'', '\\');
            continue;
          }
        }
      }
      ++p;
      if (!st.scan_step(c) || (cls[c] & kTokenStart) == 0) continue;
      --p;  // a returned start character: the scan is back in code
    }

    // A token starts at p. Its characters after the first would be read raw;
    // in code they are returned unchanged, so the run of continuation
    // characters is the token, and the character after it is left unread.
    length = 0;
    token[length++] = static_cast<char>(c);
    const Byte* from = p + 1;
    const Byte* q = from;
    bool at_end = false;
    for (;;) {
      q = skip_token(q, e, cls, kTokenCont);
      // Past the limit the characters are still read and listed, not kept.
      std::size_t keep = static_cast<std::size_t>(kTokenLimit - length);
      std::size_t have = static_cast<std::size_t>(q - from);
      if (have < keep) keep = have;
      std::memcpy(token + length, from, keep);
      length += static_cast<int32_t>(keep);
      if (q != e) break;
      in.advance_to(as_chars(q));
      if (!in.fill()) {
        read_char_at_end(src);
        at_end = true;
        q = e = as_bytes(in.cur());
        break;
      }
      from = q = as_bytes(in.cur());
      e = as_bytes(in.end());
    }
    token[length] = '\0';
    p = q;
    bool keep_token =
        token[0] != '0' && (token[0] != '#' || (length == 8 && std::memcmp(token, "#include", 8) == 0));
    if (!keep_token) {
      // A number such as 0x1F, or a directive other than #include.
      if (at_end) {
        token[0] = '\0';
        length = 0;
        return 0;
      }
      continue;
    }
    in.advance_to(as_chars(p));
    src.token_end = as_chars(p);
    return 1;
  }
}

}  // namespace qz
