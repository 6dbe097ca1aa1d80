#include "lsp/ranking.h"

#include <algorithm>

namespace qz {

int symbol_kind(Kind k) {
  switch (k) {
    case Kind::kFunction:
    case Kind::kPrototype: return 12;  // Function
    case Kind::kMacro: return 14;      // Constant
    case Kind::kTypedef: return 5;     // Class
    case Kind::kStruct:
    case Kind::kUnion: return 23;      // Struct
    case Kind::kEnum: return 10;       // Enum
    case Kind::kEnumerator: return 22; // EnumMember
    case Kind::kMember: return 8;      // Field
    default: return 13;                // Variable
  }
}

int32_t token_at(const FileKinds& kinds, uint32_t line, uint32_t column) {
  const KindToken* t = kinds.at(line, column);
  return t == nullptr ? -1 : static_cast<int32_t>(t - kinds.tokens.data());
}

bool starts_file_scope(Kind k) {
  switch (k) {
    case Kind::kFunction:
    case Kind::kVariable:
    case Kind::kTypedef:
    case Kind::kPrototype:
    case Kind::kExtern:
    case Kind::kMacro: return true;
    default: return false;
  }
}

int32_t enclosing_function(const FileKinds& kinds, int32_t t) {
  for (int32_t i = t - 1; i >= 0; --i) {
    Kind k = kinds.tokens[static_cast<std::size_t>(i)].kind;
    if (starts_file_scope(k)) return k == Kind::kFunction ? i : -1;
  }
  return -1;
}

void order_definitions(Workspace& ws, const Cursor& cursor, std::vector<NamePlace>& places) {
  std::erase_if(places, [](const NamePlace& p) { return !is_definition(p.kind); });
  int32_t here = enclosing_function(ws.kinds(cursor.file), cursor.token);
  // A local or parameter is seen only in its own function: others are dropped.
  auto group = [&](const NamePlace& p) {
    bool local = p.kind == Kind::kLocal || p.kind == Kind::kParameter;
    if (p.file != cursor.file) return local ? 3 : 2;
    const FileKinds& k = ws.kinds(cursor.file);
    int32_t t = token_at(k, p.line, p.column);
    if (t < 0) return local ? 3 : 2;
    const KindToken& tok = k.tokens[static_cast<std::size_t>(t)];
    // A parameter names no scope: its function is the one its list follows.
    int32_t owner = tok.scope >= 0 ? tok.scope : enclosing_function(k, t);
    if (local) return here >= 0 && owner == here ? 0 : 3;
    return tok.file_static ? 1 : 2;
  };
  std::vector<std::pair<std::pair<int, int>, NamePlace>> keyed;
  for (NamePlace& p : places) {
    int g = group(p);
    if (g < 3) keyed.push_back({{g == 0 ? 0 : 1, definition_rank(p.kind, g == 1)}, std::move(p)});
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  places.clear();
  for (auto& [key, p] : keyed) places.push_back(std::move(p));
}

}  // namespace qz
