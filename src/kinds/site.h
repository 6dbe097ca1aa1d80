// The place a question about a name is asked from, and how near each of
// the name's definitions stands to it: a local or parameter of the
// function holding the place first, then a static of the asking file, then
// the rest, and last the locals and parameters of other functions, which
// the place cannot see. The function holding a token is told from its
// file's kinds alone (no scopes are kept anywhere else). Pure functions
// over one file's kinds, on the asking thread. Easy to break: a parameter
// names no scope, so its function is the one its list follows.
#pragma once

#include <cstdint>
#include <string_view>

#include "kinds/kinds.h"

namespace qz {

/// True for the kinds that stand at file scope only, so that a function's
/// body has ended before them: function, file-scope variable, typedef,
/// prototype, extern. A #define may stand inside a body, so it ends none.
bool starts_file_scope(Kind k);

/// The token of the function definition whose body holds token t of kinds,
/// or -1 at file scope: the last function name before t with no file-scope
/// definition (variable, type, prototype, extern) between them.
int32_t enclosing_function(const FileKinds& kinds, int32_t t);

/// The index in kinds of the token at (line, column); -1 when none.
int32_t token_at(const FileKinds& kinds, uint32_t line, uint32_t column);

/// Where a question is asked from: the asking file's kinds and the
/// function whose body holds the place (-1 at file scope, or when only the
/// file is known).
struct AskingSite {
  const FileKinds* kinds = nullptr;  ///< the asking file's kinds; nullptr: no site
  int32_t function = -1;             ///< the holding function's name token in kinds
  bool exact = false;                ///< the site is a token of the name asked about
  Kind kind = Kind::kOther;          ///< that token's kind, when exact
  bool tag = false;                  ///< that token follows struct, union or enum
};

/// The site at (line, column) of the file of kinds, whose text is text:
/// the function holding the last token that starts there or before; exact
/// when a token starts at (line, column) itself.
AskingSite site_at(const FileKinds& kinds, std::string_view text, uint32_t line, uint32_t column);

/// How near a definition stands to an asking site, nearest first.
enum class Nearness : uint8_t {
  kHere,       ///< a local or parameter of the function holding the site
  kFile,       ///< a static of the asking file
  kElsewhere,  ///< any other definition the site can see
  kHidden,     ///< a local or parameter of another function
};

/// How near the definition of kind k at (line, column) stands to site;
/// same_file when it is in the asking file. Without a site every
/// definition is kElsewhere. Labels are a function's own, as locals are.
/// At an exact site the token's kind tells more: after '.' or '->' only a
/// member (or a macro) is meant, a member of the asking file nearest; after
/// struct, union or enum only a tag (or a macro); at a plain use or call
/// no member is.
Nearness nearness(const AskingSite& site, bool same_file, Kind k, uint32_t line, uint32_t column);

/// The order of a lookup's places when definitions come first, lower
/// first: definitions by their nearness to the asking site, then by
/// definition_rank, except that file-scope definitions (functions, macros,
/// types, variables, enumerators) in a .c file come before those in a
/// header, where a name defined in both is most often the stand-in (an
/// empty inline, a "#define name 0") for a configuration that leaves the
/// .c file's definition out; then declarations, then the other places.
int place_order(Kind k, Nearness n, bool in_header);

/// True when name, a file's name, ends in ".h".
bool is_header_name(std::string_view name);

}  // namespace qz
