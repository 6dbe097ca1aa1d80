/*
 * Sorts a name's definitions for a reader by a number made from nearness and kind, and maps kinds
 * to the protocol's symbol numbers.
 */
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

void order_definitions(Workspace& ws, const Cursor& cursor, std::vector<NamePlace>& places) {
  // Filtered first, so that nearness is judged for definitions only.
  std::erase_if(places, [](const NamePlace& p) { return !is_definition(p.kind); });
  const FileKinds& kinds = ws.kinds(cursor.file);
  AskingSite site{&kinds, enclosing_function(kinds, cursor.token)};
  std::vector<std::pair<int, NamePlace>> keyed;
  for (NamePlace& p : places) {
    Nearness n = nearness(site, p.file == cursor.file, p.kind, p.line, p.column);
    // A local or parameter is seen only in its own function: others are dropped.
    if (n == Nearness::kHidden) continue;
    int tier = n == Nearness::kHere ? 0 : 1;
    // The tier outweighs the rank as long as ranks stay below 16: rank 3 in the cursor's function
    // gives 3, rank 0 elsewhere gives 16.
    keyed.push_back({tier * 16 + definition_rank(p.kind, n == Nearness::kFile), std::move(p)});
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  places.clear();
  for (auto& [key, p] : keyed) places.push_back(std::move(p));
}

}  // namespace qz
