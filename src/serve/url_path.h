// What a request names: its path and query split and percent-decoded, and
// the rule a source path must keep to be looked up at all. Pure functions of
// their arguments, called on any serving thread. Easy to break: a path is
// judged after decoding, once; decoding twice would let "%252e" through.
#pragma once

#include <string>
#include <string_view>

namespace qz {

/// A request target split at its '?'.
struct Target {
  std::string_view path;   ///< before the '?', still encoded
  std::string_view query;  ///< after it ("" when none)
};

/// Splits target at the first '?'.
Target split_target(std::string_view target);

/// Decodes %XX escapes of s into out (with plus_is_space, '+' as a blank,
/// as a form sends it). False when an escape is malformed or decodes to a
/// NUL, or (with no_slash) to a '/' or a '\': an encoded separator never
/// becomes one.
bool percent_decode(std::string_view s, std::string& out, bool plus_is_space, bool no_slash);

/// The decoded value of key in a query ("a=1&b=2"); empty when it is
/// missing or malformed.
std::string query_value(std::string_view query, std::string_view key);

/// True when path is a plain relative name below the served folder: not
/// empty, no leading '/', no '\', no empty, "." or ".." component, no
/// control character, and no component naming the index's folder.
bool is_plain_relative(std::string_view path);

/// A file name of the index as it is served: backslashes read as '/',
/// leading "./" dropped.
std::string served_name(std::string_view name);

/// Appends s percent-encoded for a link's path: every byte outside
/// A-Z a-z 0-9 - . _ ~ / written as %XX.
void append_url_path(std::string& out, std::string_view s);

}  // namespace qz
