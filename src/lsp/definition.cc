// Where a name is defined, and where it is declared.
#include <algorithm>

#include "lsp/features.h"
#include "lsp/ranking.h"

namespace qz {

// Turns a failed lookup into a thrown RpcError, so callers get a list without checking a status;
// the reason left in why becomes part of the error message. An empty list is not an error.
std::vector<NamePlace> places_of(Workspace& ws, std::string_view name, bool definitions) {
  std::vector<NamePlace> places;
  std::string why;
  if (!ws.places(name, places, &why, definitions)) throw RpcError{kInternalError, "the index is damaged: " + why};
  return places;
}

// One length serves the whole list, since its entries are occurrences of the same name. No places
// gives an empty array, not null.
void write_locations(JsonWriter& w, Workspace& ws, const std::vector<NamePlace>& places, std::size_t length) {
  w.StartArray();
  for (const NamePlace& p : places) ws.write_location(w, p.file, p.line, p.column, length);
  w.EndArray();
}

void add_definition(Rpc& rpc, Workspace& ws) {
  rpc.on_request("textDocument/definition", [&ws](const JsonValue* params, JsonWriter& w) {
    ws.begin_request();
    std::optional<Cursor> c = ws.cursor(params);
    // The comma with void() lets the handler write null and leave in one statement.
    if (!c) return w.Null(), void();
    std::vector<NamePlace> places = places_of(ws, c->name, true);
    order_definitions(ws, *c, places);
    write_locations(w, ws, places, c->name.size());
  });
  // Prototypes and extern declarations; a name declared nowhere answers
  // with its definitions, as a reader asking expects to land somewhere.
  rpc.on_request("textDocument/declaration", [&ws](const JsonValue* params, JsonWriter& w) {
    ws.begin_request();
    std::optional<Cursor> c = ws.cursor(params);
    if (!c) return w.Null(), void();
    std::vector<NamePlace> places = places_of(ws, c->name);
    std::vector<NamePlace> declared;
    // Copied rather than moved, because places must still be whole for the fallback when no
    // declaration is found.
    std::copy_if(places.begin(), places.end(), std::back_inserter(declared),
                 [](const NamePlace& p) { return is_declaration(p.kind); });
    if (declared.empty()) {
      order_definitions(ws, *c, places);
      declared = std::move(places);
    }
    write_locations(w, ws, declared, c->name.size());
  });
}

}  // namespace qz
