// How the features order and name what they find: definitions by how
// likely a reader wants them, a name's kind as the protocol's SymbolKind,
// and the function that holds a token (the index keeps no scopes, so it is
// told from the file's own kinds). Pure functions over a workspace's data;
// the answering thread.
#pragma once

#include <cstdint>
#include <vector>

#include "kinds/kinds.h"
#include "lsp/places.h"
#include "lsp/workspace.h"

namespace qz {

/// Orders the definitions of places (others dropped) for a reader at
/// cursor: a local or parameter of the function holding the cursor first
/// (those of other functions dropped), then a static of the cursor's file,
/// then by rank, the index's order kept within each.
void order_definitions(Workspace& ws, const Cursor& cursor, std::vector<NamePlace>& places);

/// The protocol's SymbolKind number for a definition's kind.
int symbol_kind(Kind k);

/// True for the kinds that stand at file scope only, so that a function's
/// body has ended before them: function, file-scope variable, typedef,
/// prototype, extern, macro.
bool starts_file_scope(Kind k);

/// The token of the function definition whose body holds token t of kinds,
/// or -1 at file scope: the last function name before t with no file-scope
/// definition (variable, type, prototype, extern, macro) between them.
int32_t enclosing_function(const FileKinds& kinds, int32_t t);

/// The index in kinds of the token at (line, column); -1 when none.
int32_t token_at(const FileKinds& kinds, uint32_t line, uint32_t column);

}  // namespace qz
