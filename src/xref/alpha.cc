#include "xref/alpha.h"

#include <algorithm>
#include <cstring>
#include <new>


namespace qz {

int alpha_list_index(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return 2 * (c - 'A') + 1;
  if (c >= 'a' && c <= 'z') return 2 * (c - 'a') + 2;
  return 0;  // '_': no other first character reaches the index
}

void AlphaIndex::alpha_insert(BlockRef block, const char* name) {
  members_[alpha_list_index(static_cast<unsigned char>(name[0]))].push_back(block);
}

namespace {

// Bytes from..from+7 of a name as one big-endian number: comparing these keys
// orders names byte-wise on those bytes, a name that ends first (padded with
// NUL) being the smaller.
uint64_t key_at(const IdentifierBlock& b, uint32_t from) {
  uint64_t key = 0;
  for (uint32_t i = from; i < from + 8; ++i) {
    key <<= 8;
    if (i < b.length) key |= static_cast<unsigned char>(b.name[i]);
  }
  return key;
}

}  // namespace

void AlphaIndex::sort_list(int l, const RecordView<IdentifierBlock>& identifiers,
                           std::vector<Keyed>& keyed) {
  std::vector<BlockRef>& m = members_[l];
  if (m.empty()) return;
  keyed.clear();
  keyed.reserve(m.size());
  for (BlockRef r : m) {
    const IdentifierBlock& b = identifiers[r];
    keyed.push_back({key_at(b, 1), key_at(b, 9), r});
  }
  std::sort(keyed.begin(), keyed.end(), [&](const Keyed& a, const Keyed& b) {
    if (a.k1 != b.k1) return a.k1 < b.k1;
    if (a.k2 != b.k2) return a.k2 < b.k2;
    const IdentifierBlock& x = identifiers[a.ref];
    const IdentifierBlock& y = identifiers[b.ref];
    // Equal keys: both names agree on bytes 0 to 16; compare what follows.
    if (x.length <= 17 || y.length <= 17) return x.length < y.length;
    return std::strcmp(x.name + 17, y.name + 17) < 0;
  });
  for (std::size_t i = 0; i < keyed.size(); ++i) m[i] = keyed[i].ref;
}

void AlphaIndex::alpha_finish_list(int l, const RecordView<IdentifierBlock>& identifiers) {
  std::vector<Keyed> keyed;
  sort_list(l, identifiers, keyed);
}

void AlphaIndex::alpha_finish(const RecordView<IdentifierBlock>& identifiers) {
  std::vector<Keyed> keyed;
  for (int l = 0; l < kLists; ++l) sort_list(l, identifiers, keyed);
}

void AlphaIndex::release_members() {
  for (std::vector<BlockRef>& m : members_) std::vector<BlockRef>().swap(m);
}

std::size_t AlphaIndex::size() const {
  std::size_t total = 0;
  for (const std::vector<BlockRef>& m : members_) total += m.size();
  return total;
}

}  // namespace qz
