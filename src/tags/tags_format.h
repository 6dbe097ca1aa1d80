// The two tags formats: ctags' (read by Vim, Neovim and the ctags family)
// and Emacs' etags.
//
// Pure functions of a file's text and kinds, called on the helpers that
// classify the files. Easy to break: a pattern is read by Vim with 'magic'
// off, so only the backslash, '/' and the anchors may be escaped; a pattern cut
// at 96 bytes has no end anchor (a '$' it ends with is escaped).
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "kinds/kinds.h"

namespace qz {

/// The kinds a tags file holds by default: what the ctags family writes for
/// C, with prototypes.
KindSet default_tag_kinds();

/// The "!_TAG_" lines that open a ctags-format file, sorted.
std::string ctags_header(std::string_view version);

/// Appends the ctags-format line ("NAME\tFILE\t/^TEXT$/;\"\tKIND\tline:N...\n")
/// of each selected token of a file, and of each name of a selected kind its
/// macro calls make (the call's line its pattern), to out. text is the file
/// as classified.
void append_ctags_lines(std::string_view file, std::string_view text, const FileKinds& kinds,
                        const KindSet& selected, std::string& out);

/// Appends the etags section of a file ("\f\nFILE,SIZE\n" and a line per
/// selected token or made name) to out.
void append_etags_section(std::string_view file, std::string_view text, const FileKinds& kinds,
                          const KindSet& selected, std::string& out);

}  // namespace qz
