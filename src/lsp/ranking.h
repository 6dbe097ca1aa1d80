// How the features order and name what they find: definitions by how
// likely a reader wants them (nearness to the cursor as kinds/site.h
// tells it, then rank), a name's kind as the protocol's SymbolKind. Pure
// functions over a workspace's data; the answering thread.
#pragma once

#include <cstdint>
#include <vector>

#include "kinds/kinds.h"
#include "kinds/site.h"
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

}  // namespace qz
