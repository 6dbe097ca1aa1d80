/*
 * Ranks the definitions of a name by how near they stand to the place a question is asked from.
 * site_at turns a position into an AskingSite, nearness weighs one definition against that site,
 * and place_order packs the result into one integer to sort by. Functions are found by walking a
 * file's tokens backwards, so the tokens must be in position order. The site keeps a pointer to
 * its FileKinds, which must outlive it.
 */
#include "kinds/site.h"

#include <algorithm>
#include <utility>

namespace qz {

bool starts_file_scope(Kind k) {
  switch (k) {
    case Kind::kFunction:
    case Kind::kVariable:
    case Kind::kTypedef:
    case Kind::kPrototype:
    case Kind::kExtern: return true;
    default: return false;
  }
}

int32_t enclosing_function(const FileKinds& kinds, int32_t t) {
  // Starts before t, so a function's own name token is not inside that function; t may also equal
  // the token count.
  for (int32_t i = t - 1; i >= 0; --i) {
    Kind k = kinds.tokens[static_cast<std::size_t>(i)].kind;
    if (starts_file_scope(k)) return k == Kind::kFunction ? i : -1;
  }
  return -1;
}

int32_t token_at(const FileKinds& kinds, uint32_t line, uint32_t column) {
  const KindToken* t = kinds.at(line, column);
  return t == nullptr ? -1 : static_cast<int32_t>(t - kinds.tokens.data());
}

AskingSite site_at(const FileKinds& kinds, std::string_view text, uint32_t line, uint32_t column) {
  // Lands just past the last token at or before the place, so the backward walk counts a token
  // standing exactly there.
  auto after = std::upper_bound(kinds.tokens.begin(), kinds.tokens.end(), std::make_pair(line, column),
                                [](const std::pair<uint32_t, uint32_t>& key, const KindToken& t) {
                                  return key.first != t.line ? key.first < t.line : key.second < t.column;
                                });
  AskingSite site{&kinds, enclosing_function(kinds, static_cast<int32_t>(after - kinds.tokens.begin()))};
  if (const KindToken* t = kinds.at(line, column)) {
    site.exact = true;
    site.kind = t->kind;
    // The first token has no predecessor to read, and the bound keeps the slice within text.
    if (t != kinds.tokens.data() && t[-1].reserved && t[-1].offset + t[-1].length <= text.size()) {
      std::string_view before = text.substr(t[-1].offset, t[-1].length);
      site.tag = before == "struct" || before == "union" || before == "enum";
    }
  }
  return site;
}

namespace {

// What an exact site's token says of a definition of kind k: kFile for a
// member of the asking file after '.' or '->', kHidden for what cannot be
// meant there, kElsewhere when it says nothing.
Nearness told_by_token(const AskingSite& site, bool same_file, Kind k) {
  if (!site.exact) return Nearness::kElsewhere;
  if (site.tag) {
    bool tag = k == Kind::kStruct || k == Kind::kUnion || k == Kind::kEnum;
    return tag || k == Kind::kMacro ? Nearness::kElsewhere : Nearness::kHidden;
  }
  if (site.kind == Kind::kMemberAccess) {
    if (k == Kind::kMember) return same_file ? Nearness::kFile : Nearness::kElsewhere;
    return k == Kind::kMacro ? Nearness::kElsewhere : Nearness::kHidden;
  }
  bool plain = site.kind == Kind::kOther || site.kind == Kind::kCall;
  return plain && k == Kind::kMember ? Nearness::kHidden : Nearness::kElsewhere;
}

}  // namespace

Nearness nearness(const AskingSite& site, bool same_file, Kind k, uint32_t line, uint32_t column) {
  if (site.kinds == nullptr) return Nearness::kElsewhere;
  if (Nearness told = told_by_token(site, same_file, k); told != Nearness::kElsewhere) return told;
  bool local = k == Kind::kLocal || k == Kind::kParameter || k == Kind::kLabel;
  int32_t t = same_file ? token_at(*site.kinds, line, column) : -1;
  if (t < 0) return local ? Nearness::kHidden : Nearness::kElsewhere;
  const KindToken& tok = site.kinds->tokens[static_cast<std::size_t>(t)];
  if (!local) return tok.file_static ? Nearness::kFile : Nearness::kElsewhere;
  int32_t owner = tok.scope >= 0 ? tok.scope : enclosing_function(*site.kinds, t);
  // At file scope both sides can be -1; without the first test that match would pass for kHere.
  return site.function >= 0 && owner == site.function ? Nearness::kHere : Nearness::kHidden;
}

int place_order(Kind k, Nearness n, bool in_header) {
  // Room for every rank twice: once for a .c file's, once for a header's.
  constexpr int kRanks = 16;
  constexpr int kNearnesses = 4;
  // Ranks must stay below 16: a definition's key then tops out at 3 * 32 + 16 + 15 = 127, and
  // other places start at 4 * 32 = 128.
  if (!is_definition(k)) return kNearnesses * 2 * kRanks + definition_rank(k, false);
  int rank = definition_rank(k, n == Nearness::kFile);
  bool c_file_scope = !in_header && rank < definition_rank(Kind::kMember, false);
  return static_cast<int>(n) * 2 * kRanks + (c_file_scope ? 0 : kRanks) + rank;
}

// The length is tested first, since size() - 2 would wrap around for a one-character name and make
// substr throw.
bool is_header_name(std::string_view name) { return name.size() >= 2 && name.substr(name.size() - 2) == ".h"; }

}  // namespace qz
