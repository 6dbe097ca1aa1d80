// Character tests and changes of plain ASCII, whatever the locale: the
// switches of qz and its companions and the names they compare are bytes,
// never a locale's letters. Pure functions, safe on any thread. Easy to
// break: <cctype>'s tolower takes an int and is undefined for a negative
// char, which a byte from 128 up is; these take the char itself.
#pragma once

namespace qz {

/// c in lower case when it is an ASCII capital, else c unchanged.
constexpr char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace qz
