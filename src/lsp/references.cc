// Every place of a name, and its places in one document.
#include "lsp/features.h"

namespace qz {

void add_references(Rpc& rpc, Workspace& ws) {
  rpc.on_request("textDocument/references", [&ws](const JsonValue* params, JsonWriter& w) {
    ws.begin_request();
    std::optional<Cursor> c = ws.cursor(params);
    if (!c) return w.Null(), void();
    std::vector<NamePlace> places = places_of(ws, c->name);
    if (!json_flag(json_member(params, "context"), "includeDeclaration", true)) {
      std::erase_if(places, [](const NamePlace& p) { return is_definition(p.kind) || is_declaration(p.kind); });
    }
    write_locations(w, ws, places, c->name.size());
  });
  rpc.on_request("textDocument/documentHighlight", [&ws](const JsonValue* params, JsonWriter& w) {
    ws.begin_request();
    std::optional<Cursor> c = ws.cursor(params);
    if (!c) return w.Null(), void();
    // The document's own kinds: the places of the name in this text, open or not.
    const FileKinds& kinds = ws.kinds(c->file);
    std::vector<std::pair<uint32_t, uint32_t>> found;
    std::vector<int> write;
    for (const KindToken& t : kinds.tokens) {
      if (t.reserved || token_text(ws.text(c->file), t) != c->name) continue;
      found.emplace_back(t.line, t.column);
      write.push_back(is_definition(t.kind) ? 3 : 2);  // Write for a definition, else Read
    }
    w.StartArray();
    for (std::size_t i = 0; i < found.size(); ++i) {
      w.StartObject();
      w.Key("range");
      ws.write_range(w, c->file, found[i].first, found[i].second, c->name.size());
      write_pair(w, "kind", int64_t{write[i]});
      w.EndObject();
    }
    w.EndArray();
  });
}

}  // namespace qz
