// The features, each in a file of its own, each adding its handlers to the
// dispatcher; all answer from the workspace on the answering thread.
#pragma once

#include "lsp/rpc.h"
#include "lsp/workspace.h"

namespace qz {

/// textDocument/definition and textDocument/declaration.
void add_definition(Rpc& rpc, Workspace& ws);
/// textDocument/references and textDocument/documentHighlight.
void add_references(Rpc& rpc, Workspace& ws);
/// textDocument/hover.
void add_hover(Rpc& rpc, Workspace& ws);
/// textDocument/documentSymbol.
void add_document_symbols(Rpc& rpc, Workspace& ws);
/// workspace/symbol.
void add_workspace_symbols(Rpc& rpc, Workspace& ws);
/// The call hierarchy: prepare, incoming and outgoing calls.
void add_calls(Rpc& rpc, Workspace& ws);

/// The places of name from ws (its definitions alone when definitions); a
/// damaged index is an error answer.
std::vector<NamePlace> places_of(Workspace& ws, std::string_view name, bool definitions = false);

/// Writes places as an array of Locations, each name's length long.
void write_locations(JsonWriter& w, Workspace& ws, const std::vector<NamePlace>& places, std::size_t length);

}  // namespace qz
