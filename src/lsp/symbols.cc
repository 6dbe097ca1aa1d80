// The definitions of one document, members under their struct, and the
// definitions of the tree whose names match what the client types.
#include <algorithm>
#include <map>
#include <set>

#include "lsp/features.h"
#include "lsp/ranking.h"

namespace qz {

namespace {

// Symbols workspace/symbol gives at most, and names it looks at at most.
constexpr std::size_t kWorkspaceSymbols = 100;
constexpr std::size_t kNamesLooked = 2000;

// A definition a list of symbols shows: not one seen only inside a function.
bool listed(Kind k) {
  return is_definition(k) && k != Kind::kLocal && k != Kind::kParameter && k != Kind::kMacroParam &&
         k != Kind::kLabel;
}

// A document's symbols: the listed tokens, and the children of each.
struct Outline {
  std::vector<int32_t> top;
  std::map<int32_t, std::vector<int32_t>> children;
};

Outline outline_of(const FileKinds& kinds) {
  Outline o;
  std::set<int32_t> shown;
  for (std::size_t i = 0; i < kinds.tokens.size(); ++i) {
    const KindToken& t = kinds.tokens[i];
    if (!listed(t.kind)) continue;
    auto me = static_cast<int32_t>(i);
    shown.insert(me);
    bool nested = (t.kind == Kind::kMember || t.kind == Kind::kEnumerator) && t.scope >= 0 && shown.count(t.scope);
    (nested ? o.children[t.scope] : o.top).push_back(me);
  }
  return o;
}

void write_document_symbol(JsonWriter& w, Workspace& ws, const std::string& file, const Outline& o, int32_t i) {
  const KindToken t = ws.kinds(file).tokens[static_cast<std::size_t>(i)];
  auto kids = o.children.find(i);
  // The range reaches the last child's name, so that it holds every child's.
  KindToken last = t;
  if (kids != o.children.end()) last = ws.kinds(file).tokens[static_cast<std::size_t>(kids->second.back())];
  w.StartObject();
  write_pair(w, "name", token_text(ws.text(file), t));
  write_pair(w, "detail", kind_info(t.kind).name);
  write_pair(w, "kind", int64_t{symbol_kind(t.kind)});
  w.Key("range");
  ws.write_span(w, file, t.line, t.column, last.line, last.column + last.length);
  w.Key("selectionRange");
  ws.write_range(w, file, t.line, t.column, t.length);
  if (kids != o.children.end()) {
    w.Key("children");
    w.StartArray();
    for (int32_t k : kids->second) write_document_symbol(w, ws, file, o, k);
    w.EndArray();
  }
  w.EndObject();
}

// True when every byte of query can stand in an identifier, so that it can
// be put in a shell pattern as it is.
bool identifier_text(std::string_view query) {
  return std::all_of(query.begin(), query.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
  });
}

}  // namespace

void add_document_symbols(Rpc& rpc, Workspace& ws) {
  rpc.on_request("textDocument/documentSymbol", [&ws](const JsonValue* params, JsonWriter& w) {
    ws.begin_request();
    std::optional<std::string> file = ws.document_of(params);
    if (!file) throw RpcError{kInvalidParams, "no textDocument.uri"};
    Outline o = outline_of(ws.kinds(*file));
    w.StartArray();
    for (int32_t i : o.top) write_document_symbol(w, ws, *file, o, i);
    w.EndArray();
  });
}

// Writes the definitions of names, best first within each name, until
// given reaches kWorkspaceSymbols.
void write_symbols(JsonWriter& w, Workspace& ws, const std::vector<std::string>& names, std::size_t& given) {
  std::string why;
  for (const std::string& name : names) {
    if (given >= kWorkspaceSymbols) return;
    std::vector<NamePlace> places;
    if (!ws.places(name, places, &why, true)) throw RpcError{kInternalError, "the index is damaged: " + why};
    std::erase_if(places, [](const NamePlace& p) { return !listed(p.kind); });
    std::stable_sort(places.begin(), places.end(), [](const NamePlace& a, const NamePlace& b) {
      return definition_rank(a.kind, false) < definition_rank(b.kind, false);
    });
    for (const NamePlace& p : places) {
      if (given == kWorkspaceSymbols) return;
      ++given;
      w.StartObject();
      write_pair(w, "name", name);
      write_pair(w, "kind", int64_t{symbol_kind(p.kind)});
      w.Key("location");
      ws.write_location(w, p.file, p.line, p.column, name.size());
      write_pair(w, "containerName", p.file);
      w.EndObject();
    }
  }
}

void add_workspace_symbols(Rpc& rpc, Workspace& ws) {
  rpc.on_request("workspace/symbol", [&ws](const JsonValue* params, JsonWriter& w) {
    ws.begin_request();
    std::string query(json_string(params, "query").value_or(""));
    w.StartArray();
    if (!query.empty() && identifier_text(query)) {
      // The names starting with the query; then, while the list has room,
      // those holding it further on (a pass over every name of the index).
      std::string why;
      NameList prefixed;
      if (!ws.names({NameMatch::kPrefix, query, false, kNamesLooked}, prefixed, &why)) {
        throw RpcError{kInternalError, "the index is damaged: " + why};
      }
      std::size_t given = 0;
      write_symbols(w, ws, prefixed.names, given);
      std::vector<std::string> inner;
      if (given < kWorkspaceSymbols && !ws.names_holding(query, kNamesLooked, inner, &why)) {
        throw RpcError{kInternalError, "the index is damaged: " + why};
      }
      // A name that starts with the query came with the prefix search.
      std::erase_if(inner, [&](const std::string& n) { return n.starts_with(query); });
      write_symbols(w, ws, inner, given);
    }
    w.EndArray();
  });
}

}  // namespace qz
