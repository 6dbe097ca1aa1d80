// Source bytes made safe for a web page: as HTML text, inside a script's
// string and inside a link's fragment. Every page qz makes (the static site,
// the live server) escapes names, file names and lines here and nowhere
// else. Pure functions: any thread. Easy to break: a byte that is neither
// valid UTF-8 nor printable ASCII must still come out as a character, never
// raw, or a file's bytes could close a tag or a string.
#pragma once

#include <string>
#include <string_view>

namespace qz {

/// Appends bytes as HTML text (also safe inside a double-quoted attribute):
/// & < > " escaped; valid UTF-8 kept; any other byte of 128 to 255 shown as
/// the Latin-1 character of that number; control bytes but the tab shown as
/// their control pictures (U+2400 on), so nothing of a file can become markup.
void append_html(std::string& out, std::string_view bytes);

/// The same for text between tags, where only & and < need escaping.
void append_html_text(std::string& out, std::string_view bytes);

/// Appends bytes as the inside of a double-quoted JavaScript string, the
/// characters decoded as append_html decodes them and everything beyond
/// printable ASCII, and < > & " ' \, written as \uXXXX escapes.
void append_js_string(std::string& out, std::string_view bytes);

/// Appends bytes, decoded as append_html decodes them, in UTF-8 with every
/// byte outside A-Z a-z 0-9 - . _ ~ written as %XX: a name as a fragment of
/// a link, read back by decodeURIComponent.
void append_fragment(std::string& out, std::string_view bytes);

/// Appends the decimal digits of n, after blanks up to `width` columns.
void append_number(std::string& out, long long n, std::size_t width = 0);

}  // namespace qz
