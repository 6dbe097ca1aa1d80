/*
 * Maps each name's first character to one of 53 lists and puts each list in byte order of names.
 * References are sorted beside two 64-bit keys made from bytes 1 to 16, and the rest of a name is
 * consulted only when both keys tie. Gathered members can leave through cut and come back through
 * add_segment, and those not in a sorted run need alpha_finish or alpha_finish_list before they
 * are in order.
 */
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

namespace {

// Bytes from..from+7 of a name as one big-endian number: comparing these keys
// orders names byte-wise on those bytes, a name that ends first (padded with
// NUL) being the smaller.
uint64_t key_at(const IdentifierBlock& b, uint32_t from) {
  uint64_t key = 0;
  // The shift comes first, so positions past the end leave zero bytes: "ab" read from 1 gives 0x62
  // followed by seven zeros.
  for (uint32_t i = from; i < from + 8; ++i) {
    key <<= 8;
    if (i < b.length) key |= static_cast<unsigned char>(b.name[i]);
  }
  return key;
}

}  // namespace

NameKey name_key(const IdentifierBlock& b) { return {key_at(b, 1), key_at(b, 9)}; }

bool tail_before(const IdentifierBlock& x, const IdentifierBlock& y) {
  // Both names agree on bytes 0 to 16: a name within them is the shorter.
  if (x.length <= 17 || y.length <= 17) return x.length < y.length;
  return std::strcmp(x.name + 17, y.name + 17) < 0;
}

void AlphaIndex::sort_members(std::vector<BlockRef>& members, const RecordView<IdentifierBlock>& identifiers,
                              std::vector<Keyed>& keyed) {
  if (members.size() < 2) return;
  keyed.clear();
  keyed.reserve(members.size());
  for (BlockRef r : members) keyed.push_back({name_key(identifiers[r]), r});
  std::sort(keyed.begin(), keyed.end(), [&](const Keyed& a, const Keyed& b) {
    int c = compare_keys(a.key, b.key);
    return c != 0 ? c < 0 : tail_before(identifiers[a.ref], identifiers[b.ref]);
  });
  // Written back only after the last allocation, so a bad_alloc while the keys are made leaves
  // members untouched.
  for (std::size_t i = 0; i < keyed.size(); ++i) members[i] = keyed[i].ref;
}

void AlphaIndex::cut(AlphaSegment& segment) {
  // The swap hands the segment's old vectors to the index, so anything left in them would rejoin
  // the members uncounted.
  for (int l = 0; l < kLists; ++l) segment.lists[l].swap(members_[l]);
  gathered_ = 0;
}

void AlphaIndex::add_segment(AlphaSegment& segment, bool sorted) {
  for (int l = 0; l < kLists; ++l) {
    std::vector<BlockRef>& list = segment.lists[l];
    if (list.empty()) continue;
    if (sorted) {
      runs_[l].push_back(std::move(list));
    } else {
      members_[l].insert(members_[l].end(), list.begin(), list.end());
    }
    std::vector<BlockRef>().swap(list);
  }
}

void AlphaIndex::alpha_finish_list(int l, const RecordView<IdentifierBlock>& identifiers) {
  // A buffer of its own lets calls for different lists run without sharing state.
  std::vector<Keyed> keyed;
  sort_members(members_[l], identifiers, keyed);
}

void AlphaIndex::alpha_finish(const RecordView<IdentifierBlock>& identifiers) {
  std::vector<Keyed> keyed;
  for (int l = 0; l < kLists; ++l) sort_members(members_[l], identifiers, keyed);
}

void AlphaIndex::release_members() {
  // Swapping with a temporary gives up the capacity, which clear would keep.
  for (std::vector<BlockRef>& m : members_) std::vector<BlockRef>().swap(m);
  for (std::vector<std::vector<BlockRef>>& r : runs_) std::vector<std::vector<BlockRef>>().swap(r);
}

std::size_t AlphaIndex::size() const {
  std::size_t total = 0;
  for (const std::vector<BlockRef>& m : members_) total += m.size();
  for (const std::vector<std::vector<BlockRef>>& runs : runs_) {
    for (const std::vector<BlockRef>& r : runs) total += r.size();
  }
  return total;
}

}  // namespace qz
