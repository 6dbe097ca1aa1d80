// Character tests and changes of plain ASCII, whatever the locale: the
// switches of qz and its companions and the names they compare are bytes,
// never a locale's letters. Pure functions, safe on any thread. Easy to
// break: <cctype>'s tolower takes an int and is undefined for a negative
// char, which a byte from 128 up is; these take the char itself.
#pragma once

namespace qz {

/// c in lower case when it is an ASCII capital, else c unchanged.
constexpr char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

/// The value of c as a hexadecimal digit (either case), or -1 for any
/// other byte: the digits of a %XX escape.
constexpr int ascii_hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace qz
