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

// The bytes 1 to 8 of a name as one big-endian number: comparing these keys
// orders names byte-wise on those bytes, a name that ends first (padded with
// NUL) being the smaller.
uint64_t sort_key(const IdentifierBlock& b) {
  uint64_t key = 0;
  for (uint32_t i = 1; i <= 8; ++i) {
    key <<= 8;
    if (i < b.length) key |= static_cast<unsigned char>(b.name[i]);
  }
  return key;
}

}  // namespace

void AlphaIndex::alpha_finish(const RecordView<IdentifierBlock>& identifiers) {
  std::vector<std::pair<uint64_t, BlockRef>> keyed;
  for (int l = 0; l < kLists; ++l) {
    std::vector<BlockRef>& m = members_[l];
    AlphaList& list = alpha_lists[l];
    list.head = list.tail = 0;
    if (m.empty()) continue;
    keyed.clear();
    keyed.reserve(m.size());
    for (BlockRef r : m) keyed.emplace_back(sort_key(identifiers[r]), r);
    std::sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
      if (a.first != b.first) return a.first < b.first;
      const IdentifierBlock& x = identifiers[a.second];
      const IdentifierBlock& y = identifiers[b.second];
      // Equal keys: both names agree on bytes 0 to 8; compare what follows.
      if (x.length <= 9 || y.length <= 9) return x.length < y.length;
      return std::strcmp(x.name + 9, y.name + 9) < 0;
    });
    for (std::size_t i = 0; i < keyed.size(); ++i) {
      identifiers[keyed[i].second].alpha_next = i + 1 < keyed.size() ? keyed[i + 1].second : 0;
    }
    list.head = keyed.front().second;
    list.tail = keyed.back().second;
    std::vector<BlockRef>().swap(m);
  }
}

}  // namespace qz
