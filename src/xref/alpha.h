// The alphabetical index: 53 lists, one for each first character of a name.
#pragma once

#include <cstdint>
#include <vector>

#include "xref/records.h"

namespace qz {

/// List number, 0 to 52, for the first character c of a name: '_', 'A', 'a',
/// 'B', 'b', ..., 'Z', 'z'.
int alpha_list_index(unsigned char c);

/// The 53 lists. Members are gathered as they are made and put in order once,
/// before the lists are read, so a run costs n log n and not a walk per name.
class AlphaIndex {
 public:
  static constexpr int kLists = 53;  ///< number of lists

  /// Takes the new identifier `block` into the list of its first character.
  void alpha_insert(BlockRef block, const char* name);
  /// Puts the members of every list in ascending order of names.
  void alpha_finish(const RecordView<IdentifierBlock>& identifiers);
  /// Orders list l alone (lists may be ordered side by side).
  void alpha_finish_list(int l, const RecordView<IdentifierBlock>& identifiers);
  /// Identifiers gathered in all lists.
  std::size_t size() const;
  /// Frees the lists once their members have been taken elsewhere.
  void release_members();
  /// The members of list l: in order of making, and after alpha_finish in
  /// ascending order of names.
  const std::vector<BlockRef>& members(int l) const { return members_[l]; }

  /// A name's sort keys: bytes 1 to 8 and 9 to 16, big-endian, NUL-padded.
  struct Keyed {
    uint64_t k1;   ///< bytes 1 to 8 (byte 0 is the same throughout a list)
    uint64_t k2;   ///< bytes 9 to 16
    BlockRef ref;  ///< the identifier
  };

 private:
  /// Each list's identifiers in order of making, until alpha_finish sorts them.
  std::vector<BlockRef> members_[kLists];
  /// Orders list l, using keyed as room for its keys.
  void sort_list(int l, const RecordView<IdentifierBlock>& identifiers, std::vector<Keyed>& keyed);
};

}  // namespace qz
