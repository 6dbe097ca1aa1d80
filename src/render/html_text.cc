/*
 * Escapes source bytes for HTML, JavaScript strings and link fragments, and formats numbers. The
 * escapers share one decoder, which turns control bytes into visible symbols and reads a byte that
 * starts no valid UTF-8 sequence as Latin-1, so bad input still yields a character. They append to
 * the caller's string and keep no state between calls.
 */
#include "render/html_text.h"

#include <cstdint>

#include "base/utf8.h"

namespace qz {

namespace {

// Has no four-byte form and needs none: it is called for characters decoded from a single byte,
// the highest being U+2421. U+2401, for instance, becomes E2 90 81.
void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// The code point at s[i] as the pages show it, and the bytes it takes.
uint32_t decode(std::string_view s, std::size_t i, std::size_t& used) {
  auto c = static_cast<unsigned char>(s[i]);
  used = 1;
  // A newline (0A) becomes U+240A, a visible symbol, so it cannot break a row in two; the tab
  // stays itself.
  if (c < 0x20) return c == '\t' ? c : 0x2400u + c;
  if (c == 0x7F) return 0x2421;
  if (c < 0x80) return c;
  std::size_t n = utf8_length(s, i);
  if (n == 0) return c;  // a stray byte: its Latin-1 character
  used = n;
  // Strips the length bits of the lead byte: the mask is 1F for two bytes, 0F for three and 07 for
  // four. For C3 A9, C3 gives 3, and 3 << 6 joined with 29 gives E9.
  uint32_t cp = c & (0xFFu >> (n + 1));
  for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return cp;
}

constexpr char kHex[] = "0123456789ABCDEF";

}  // namespace

namespace {

// The bytes that are not copied as they stand: in text, and in an attribute.
struct Special {
  bool text[256];
  bool attribute[256];
  constexpr Special() : text(), attribute() {
    for (int c = 0; c < 256; ++c) {
      // The tab and bytes from 7F up are marked too, so they leave the fast copy and go through
      // decode, though a tab or valid UTF-8 comes out unchanged.
      text[c] = c < 0x20 || c >= 0x7F || c == '&' || c == '<';
      attribute[c] = text[c] || c == '>' || c == '"';
    }
  }
};
constexpr Special kSpecial;

template <bool kAttribute>
void append_escaped(std::string& out, std::string_view s) {
  // The table must mark each character that has a branch below; an unmarked one would be copied
  // with the plain run and not reach its branch.
  const bool* special = kAttribute ? kSpecial.attribute : kSpecial.text;
  std::size_t i = 0;
  while (i < s.size()) {
    // Plain printable ASCII runs are copied whole.
    std::size_t j = i;
    while (j < s.size() && !special[static_cast<unsigned char>(s[j])]) ++j;
    out.append(s.data() + i, j - i);
    i = j;
    if (i == s.size()) break;
    char c = s[i];
    if (c == '&') {
      out.append("&amp;");
      ++i;
    } else if (c == '<') {
      out.append("&lt;");
      ++i;
    } else if (kAttribute && c == '>') {
      out.append("&gt;");
      ++i;
    } else if (kAttribute && c == '"') {
      out.append("&quot;");
      ++i;
    } else {
      std::size_t used;
      uint32_t cp = decode(s, i, used);
      if (used > 1) {
        out.append(s.data() + i, used);  // valid UTF-8 as it stands
      } else {
        append_utf8(out, cp);
      }
      i += used;
    }
  }
}

}  // namespace

void append_html(std::string& out, std::string_view s) { append_escaped<true>(out, s); }

void append_html_text(std::string& out, std::string_view s) { append_escaped<false>(out, s); }

void append_js_string(std::string& out, std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    // Leaving out < and > keeps a closing script tag in the data from ending the script element,
    // which the HTML parser looks for even inside a string.
    if (c >= 0x20 && c < 0x7F && c != '<' && c != '>' && c != '&' && c != '"' && c != '\'' &&
        c != '\\') {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    std::size_t used;
    uint32_t cp = decode(s, i, used);
    i += used;
    auto unit = [&](uint32_t u) {
      out.append("\\u");
      for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(u >> shift) & 0xF]);
    };
    if (cp >= 0x10000) {
      cp -= 0x10000;
      unit(0xD800 + (cp >> 10));
      unit(0xDC00 + (cp & 0x3FF));
    } else {
      unit(cp);
    }
  }
}

// Works in two passes: first to valid UTF-8, then to percent escapes. A stray byte E9 becomes C3
// A9 and then %C3%A9; a bare %E9 would make decodeURIComponent throw.
void append_fragment(std::string& out, std::string_view s) {
  std::string utf8;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t used;
    uint32_t cp = decode(s, i, used);
    if (used > 1) {
      utf8.append(s.data() + i, used);
    } else {
      append_utf8(utf8, cp);
    }
    i += used;
  }
  for (char ch : utf8) {
    auto c = static_cast<unsigned char>(ch);
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                 c == '-' || c == '.' || c == '_' || c == '~';
    if (plain) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
}

void append_number(std::string& out, long long n, std::size_t width) {
  char buf[24];
  char* end = buf + sizeof buf;
  char* p = end;
  // Negates in unsigned arithmetic, because the smallest long long has no positive counterpart and
  // negating it directly would overflow.
  unsigned long long u = n < 0 ? 0ULL - static_cast<unsigned long long>(n) : static_cast<unsigned long long>(n);
  // Fills the buffer from its end; the do loop makes 0 come out as one digit.
  do {
    *--p = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u != 0);
  if (n < 0) *--p = '-';
  auto len = static_cast<std::size_t>(end - p);
  // Width is a minimum: a longer number is written whole, and the sign counts towards it.
  if (len < width) out.append(width - len, ' ');
  out.append(p, len);
}

}  // namespace qz
