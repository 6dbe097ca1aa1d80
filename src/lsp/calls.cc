// The call hierarchy: the functions that call a function, each with the
// calls it makes there, and the functions a function calls. The index
// keeps no scopes, so the function holding a call is told from its file's
// own kinds (enclosing_function).
#include <algorithm>
#include <map>

#include "lsp/features.h"
#include "lsp/ranking.h"

namespace qz {

namespace {

// A function's place, as an item shows it.
struct Item {
  std::string name;
  std::string file;
  uint32_t line = 0;
  uint32_t column = 0;
};

void write_item(JsonWriter& w, Workspace& ws, const Item& item) {
  w.StartObject();
  write_pair(w, "name", item.name);
  write_pair(w, "kind", int64_t{12});  // Function
  write_pair(w, "detail", item.file);
  write_pair(w, "uri", ws.uri_of(item.file));
  w.Key("range");
  ws.write_range(w, item.file, item.line, item.column, item.name.size());
  w.Key("selectionRange");
  ws.write_range(w, item.file, item.line, item.column, item.name.size());
  w.EndObject();
}

// The function an item of the client names: its file and token.
std::optional<Cursor> item_function(Workspace& ws, const JsonValue* params) {
  const JsonValue* item = json_member(params, "item");
  std::optional<std::string_view> uri = json_string(item, "uri");
  const JsonValue* start = json_member(json_member(item, "selectionRange"), "start");
  std::optional<uint64_t> line = json_count(start, "line"), character = json_count(start, "character");
  if (!uri || !line || !character) throw RpcError{kInvalidParams, "no item.uri or item.selectionRange"};
  std::optional<std::string> file = ws.file_of_uri(*uri);
  if (!file) return std::nullopt;
  return ws.cursor_at(*file, *line, *character);
}

// The function definitions of name, best first for a reader at c.
std::vector<NamePlace> functions_named(Workspace& ws, const Cursor& c, std::string_view name) {
  std::vector<NamePlace> places = places_of(ws, name, true);
  order_definitions(ws, c, places);
  std::erase_if(places, [](const NamePlace& p) { return p.kind != Kind::kFunction; });
  return places;
}

// A stretch of one file's calls grouped under one item.
struct CallGroup {
  Item item;
  std::string file;  // the file the calls stand in
  std::vector<std::pair<uint32_t, uint32_t>> calls;
};

void write_groups(JsonWriter& w, Workspace& ws, const std::vector<CallGroup>& groups, const char* key) {
  w.StartArray();
  for (const CallGroup& g : groups) {
    w.StartObject();
    w.Key(key);
    write_item(w, ws, g.item);
    w.Key("fromRanges");
    w.StartArray();
    for (auto [line, column] : g.calls) {
      const FileKinds& k = ws.kinds(g.file);
      int32_t t = token_at(k, line, column);
      std::size_t length = t < 0 ? 0 : k.tokens[static_cast<std::size_t>(t)].length;
      ws.write_range(w, g.file, line, column, length);
    }
    w.EndArray();
    w.EndObject();
  }
  w.EndArray();
}

// The callers of c's function: each call's holder, calls grouped by it.
std::vector<CallGroup> incoming(Workspace& ws, const Cursor& c) {
  std::vector<NamePlace> calls = places_of(ws, c.name);
  std::erase_if(calls, [](const NamePlace& p) { return p.kind != Kind::kCall; });
  std::stable_sort(calls.begin(), calls.end(), [](const NamePlace& a, const NamePlace& b) { return a.file < b.file; });
  std::vector<CallGroup> groups;
  std::map<std::pair<std::string, int32_t>, std::size_t> group_of;
  for (const NamePlace& p : calls) {
    const FileKinds& k = ws.kinds(p.file);
    int32_t holder = enclosing_function(k, token_at(k, p.line, p.column));
    if (holder < 0) continue;  // a call outside any function (an initialiser)
    auto [it, made] = group_of.emplace(std::pair(p.file, holder), groups.size());
    if (made) {
      const KindToken& h = k.tokens[static_cast<std::size_t>(holder)];
      groups.push_back({{std::string(token_text(ws.text(p.file), h)), p.file, h.line, h.column}, p.file, {}});
    }
    groups[it->second].calls.emplace_back(p.line, p.column);
  }
  return groups;
}

// The calls c's function makes, grouped by the function called.
std::vector<CallGroup> outgoing(Workspace& ws, const Cursor& c) {
  std::map<std::string, std::vector<std::pair<uint32_t, uint32_t>>> by_name;
  {
    const FileKinds& k = ws.kinds(c.file);
    for (auto i = static_cast<std::size_t>(c.token) + 1; i < k.tokens.size(); ++i) {
      const KindToken& t = k.tokens[i];
      if (starts_file_scope(t.kind)) break;
      if (t.kind == Kind::kCall) by_name[std::string(token_text(ws.text(c.file), t))].emplace_back(t.line, t.column);
    }
  }
  std::vector<CallGroup> groups;
  for (auto& [name, where] : by_name) {
    std::vector<NamePlace> defs = functions_named(ws, c, name);
    if (defs.empty()) continue;  // a function defined outside the tree
    const NamePlace& d = defs.front();
    groups.push_back({{name, d.file, d.line, d.column}, c.file, std::move(where)});
  }
  return groups;
}

}  // namespace

void add_calls(Rpc& rpc, Workspace& ws) {
  rpc.on_request("textDocument/prepareCallHierarchy", [&ws](const JsonValue* params, JsonWriter& w) {
    ws.begin_request();
    std::optional<Cursor> c = ws.cursor(params);
    if (!c) return w.Null(), void();
    std::vector<NamePlace> defs = functions_named(ws, *c, c->name);
    if (defs.empty()) return w.Null(), void();
    w.StartArray();
    for (const NamePlace& d : defs) write_item(w, ws, {c->name, d.file, d.line, d.column});
    w.EndArray();
  });
  rpc.on_request("callHierarchy/incomingCalls", [&ws](const JsonValue* params, JsonWriter& w) {
    ws.begin_request();
    std::optional<Cursor> c = item_function(ws, params);
    if (!c) return w.Null(), void();
    write_groups(w, ws, incoming(ws, *c), "from");
  });
  rpc.on_request("callHierarchy/outgoingCalls", [&ws](const JsonValue* params, JsonWriter& w) {
    ws.begin_request();
    std::optional<Cursor> c = item_function(ws, params);
    if (!c || c->kind != Kind::kFunction) return w.Null(), void();
    write_groups(w, ws, outgoing(ws, *c), "to");
  });
}

}  // namespace qz
