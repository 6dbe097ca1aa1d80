/*
 * Takes request text apart and writes names back into links. split_target cuts before any
 * decoding, so a %3F in the path cannot act as the '?'. In the same way query_value cuts at '&'
 * and '=' first and decodes only the value. is_plain_relative judges text that is already decoded.
 */
#include "serve/url_path.h"

#include "base/ascii.h"
#include "index/index_format.h"

namespace qz {

Target split_target(std::string_view target) {
  std::size_t q = target.find('?');
  if (q == std::string_view::npos) return {target, {}};
  return {target.substr(0, q), target.substr(q + 1)};
}

bool percent_decode(std::string_view s, std::string& out, bool plus_is_space, bool no_slash) {
  out.clear();
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '%') {
      // Both digits must be there: in "a%4" i is 1 and i + 2 equals the size, 3. After a failure
      // out may hold the part decoded so far.
      if (i + 2 >= s.size()) return false;
      int hi = ascii_hex_value(s[i + 1]);
      int lo = ascii_hex_value(s[i + 2]);
      if (hi < 0 || lo < 0) return false;
      c = static_cast<char>(hi * 16 + lo);
      if (c == '\0' || (no_slash && (c == '/' || c == '\\'))) return false;
      i += 2;
    } else if (c == '+' && plus_is_space) {
      c = ' ';
    } else if (c == '\0') {
      return false;
    }
    out.push_back(c);
  }
  return true;
}

std::string query_value(std::string_view query, std::string_view key) {
  while (!query.empty()) {
    std::size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    std::size_t eq = pair.find('=');
    // The key is compared as sent, undecoded, and its first match decides: a=1&a=2 gives 1.
    if (pair.substr(0, eq) != key) continue;
    std::string value;
    if (eq == std::string_view::npos || !percent_decode(pair.substr(eq + 1), value, true, false)) return {};
    return value;
  }
  return {};
}

bool is_plain_relative(std::string_view path) {
  if (path.empty() || path.front() == '/') return false;
  std::size_t start = 0;
  // The <= gives a last round to the empty part after a trailing '/': for "a/" start reaches 2,
  // the size, and the path is refused.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    if (part.empty() || part == "." || part == ".." || part == kIndexFolder) return false;
    for (char c : part) {
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f || c == '\\') return false;
    }
    start = end + 1;
  }
  return true;
}

std::string served_name(std::string_view name) {
  std::string s(name);
  for (char& c : s) {
    if (c == '\\') c = '/';
  }
  std::size_t at = 0;
  // Repeats and extra slashes go too: ".//./a.c" becomes "a.c".
  while (s.compare(at, 2, "./") == 0) {
    at += 2;
    while (at < s.size() && s[at] == '/') ++at;
  }
  return s.substr(at);
}

void append_url_path(std::string& out, std::string_view s) {
  static const char kHex[] = "0123456789ABCDEF";
  for (char ch : s) {
    // Unsigned, as a negative char would index kHex out of range; byte 0xE9 becomes %E9.
    auto c = static_cast<unsigned char>(ch);
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                 c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
}

}  // namespace qz
