// The alphabetical index: 53 lists, one for each first character of a name.
#pragma once

#include <cstdint>
#include <vector>

#include "xref/records.h"

namespace qz {

/// List number, 0 to 52, for the first character c of a name: '_', 'A', 'a',
/// 'B', 'b', ..., 'Z', 'z'.
int alpha_list_index(unsigned char c);

/// A name's place within its list, as far as bytes 1 to 16 tell it (byte 0
/// is the same throughout a list): those bytes as two big-endian numbers,
/// NUL-padded, compared as numbers.
struct NameKey {
  uint64_t k1;  ///< bytes 1 to 8
  uint64_t k2;  ///< bytes 9 to 16
};
/// The key of the name of the identifier whose record is b.
NameKey name_key(const IdentifierBlock& b);
/// The order of two names of one list as their keys tell it: below 0 or
/// above 0 where the keys differ, 0 where only tail_before can tell.
inline int compare_keys(const NameKey& a, const NameKey& b) {
  if (a.k1 != b.k1) return a.k1 < b.k1 ? -1 : 1;
  if (a.k2 != b.k2) return a.k2 < b.k2 ? -1 : 1;
  return 0;
}
/// For two names of one list with equal keys: whether x comes before y.
bool tail_before(const IdentifierBlock& x, const IdentifierBlock& y);

struct AlphaSegment;

/// The 53 lists. Members are gathered as they are made and put in order once,
/// before the lists are read, so a run costs n log n and not a walk per name.
/// What is gathered may be cut out in segments along the way, sorted apart
/// (on another thread, while recording goes on) and given back as sorted
/// runs, which the reader then merges.
class AlphaIndex {
 public:
  static constexpr int kLists = 53;  ///< number of lists

  /// A member with its sort key.
  struct Keyed {
    NameKey key;   ///< bytes 1 to 16 of its name
    BlockRef ref;  ///< the identifier
  };

  /// Takes the new identifier `block` into the list of its first character.
  void alpha_insert(BlockRef block, const char* name) {
    members_[alpha_list_index(static_cast<unsigned char>(name[0]))].push_back(block);
    ++gathered_;
  }
  /// Identifiers gathered since the last cut.
  std::size_t gathered() const { return gathered_; }
  /// Moves every list's members gathered since the last cut into segment,
  /// which must be empty.
  void cut(AlphaSegment& segment);
  /// Takes back a segment cut out of this index: each list as a sorted run
  /// when `sorted`, else among the members still to be sorted.
  void add_segment(AlphaSegment& segment, bool sorted);
  /// Puts members in ascending order of names (the records of identifiers);
  /// keyed is room for their keys. Throws std::bad_alloc, leaving members
  /// as they were.
  static void sort_members(std::vector<BlockRef>& members, const RecordView<IdentifierBlock>& identifiers,
                           std::vector<Keyed>& keyed);

  /// Puts the members of every list in ascending order of names.
  void alpha_finish(const RecordView<IdentifierBlock>& identifiers);
  /// Orders list l alone (lists may be ordered side by side).
  void alpha_finish_list(int l, const RecordView<IdentifierBlock>& identifiers);
  /// Identifiers gathered in all lists, sorted runs included.
  std::size_t size() const;
  /// Frees the lists once their members have been taken elsewhere.
  void release_members();
  /// The members of list l not in a sorted run: in the order gathered, and
  /// after alpha_finish in ascending order of names.
  const std::vector<BlockRef>& members(int l) const { return members_[l]; }
  /// The sorted runs of list l given back by add_segment, each in ascending
  /// order of names.
  const std::vector<std::vector<BlockRef>>& runs(int l) const { return runs_[l]; }

 private:
  /// Each list's identifiers in order of making, until alpha_finish sorts them.
  std::vector<BlockRef> members_[kLists];
  /// Each list's sorted runs.
  std::vector<std::vector<BlockRef>> runs_[kLists];
  /// Identifiers gathered since the last cut.
  std::size_t gathered_ = 0;
};

/// Each list's identifiers gathered since a cut, taken out of the index to
/// be sorted elsewhere and given back.
struct AlphaSegment {
  std::vector<BlockRef> lists[AlphaIndex::kLists];  ///< per list, in order of making until sorted
};

}  // namespace qz
