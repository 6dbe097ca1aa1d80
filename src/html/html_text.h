// Source bytes made safe for a web page: as HTML text, inside a script's
// string and inside a link's fragment.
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

/// A file's name as the site shows it: every backslash as '/', as qz opens it.
std::string site_path(const std::string& name);

/// The name of a site's file: the letter, the number k and ".html".
std::string site_file(char letter, std::size_t k);

/// Appends the decimal digits of n, after blanks up to `width` columns.
void append_number(std::string& out, long long n, std::size_t width = 0);

}  // namespace qz
