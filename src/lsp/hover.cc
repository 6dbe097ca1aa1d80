// What a name is: its best definition's kind and line (a macro's whole
// #define, continuation lines and all), or its declaration's.
#include <algorithm>

#include "lsp/features.h"
#include "lsp/ranking.h"

namespace qz {

namespace {

// Lines a macro's definition is shown with, at most.
constexpr int kMacroLines = 40;

// The text of the definition at p: its line, and for a macro the lines its
// backslashes continue it on.
std::string definition_text(Workspace& ws, const NamePlace& p) {
  std::string out;
  for (int i = 0; i < kMacroLines; ++i) {
    std::string_view line = ws.line(p.file, p.line - 1 + static_cast<uint64_t>(i));
    if (i > 0) out.push_back('\n');
    out.append(line);
    if (p.kind != Kind::kMacro || !line.ends_with('\\')) break;
  }
  return out;
}

// The markdown shown: kind, name and place, then the text as C.
std::string hover_text(Workspace& ws, const Cursor& c, const NamePlace& p, std::size_t others) {
  std::string s = "**" + std::string(kind_info(p.kind).name) + "** `" + c.name + "` — " + p.file + ":" +
                  std::to_string(p.line);
  if (others > 0) s += " (and " + std::to_string(others) + " more)";
  std::string code = definition_text(ws, p);
  std::string fence = "```";
  while (code.find(fence) != std::string::npos) fence.push_back('`');
  return s + "\n\n" + fence + "c\n" + code + "\n" + fence + "\n";
}

}  // namespace

void add_hover(Rpc& rpc, Workspace& ws) {
  rpc.on_request("textDocument/hover", [&ws](const JsonValue* params, JsonWriter& w) {
    ws.begin_request();
    std::optional<Cursor> c = ws.cursor(params);
    if (!c) return w.Null(), void();
    std::vector<NamePlace> chosen = places_of(ws, c->name, true);
    order_definitions(ws, *c, chosen);
    if (chosen.empty()) {
      std::vector<NamePlace> all = places_of(ws, c->name);
      std::copy_if(all.begin(), all.end(), std::back_inserter(chosen),
                   [](const NamePlace& p) { return is_declaration(p.kind); });
    }
    if (chosen.empty()) return w.Null(), void();
    std::string value = hover_text(ws, *c, chosen.front(), chosen.size() - 1);
    w.StartObject();
    w.Key("contents");
    w.StartObject();
    write_pair(w, "kind", "markdown");
    write_pair(w, "value", value);
    w.EndObject();
    w.Key("range");
    ws.write_range(w, c->file, c->line, c->column, c->name.size());
    w.EndObject();
  });
}

}  // namespace qz
