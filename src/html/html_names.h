// The names of a site's own files, and a source file's name as the site
// shows it. Pure functions: any thread.
#pragma once

#include <cstddef>
#include <string>

namespace qz {

/// A file's name as the site shows it: every backslash as '/', as qz opens it.
std::string site_path(const std::string& name);

/// The name of a site's file: the letter, the number k and the ending.
std::string site_file(char letter, std::size_t k, const char* ending = ".html");

}  // namespace qz
