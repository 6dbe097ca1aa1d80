// The symbol table: every distinct identifier once, with the listing line
// numbers of all its occurrences, in 749 hash chains.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "driver/platform.h"

namespace qz {

/// Index of a record in its pool; 0 is the null link.
using BlockRef = uint32_t;

/// Up to five line numbers of one identifier.
struct ReferenceBlock {
  int32_t lines[5];  ///< filled from the first slot; 0 marks an empty slot
  uint16_t count;    ///< filled slots, 1 to 5
  BlockRef next;     ///< the identifier's next block, 0 at the end
};

/// The record of one distinct identifier.
struct IdentifierBlock {
  const char* name;     ///< the identifier's own NUL-terminated copy
  uint32_t length;      ///< length of name
  BlockRef hash_next;   ///< next identifier of the same hash chain
  BlockRef alpha_next;  ///< next identifier of the same alphabetical list
  BlockRef first_ref;   ///< first reference block
  BlockRef last_ref;    ///< the reference block that takes the next number
};

/// One of the 749 hash chains.
struct HashBucket {
  BlockRef head = 0;         ///< most recently made identifier of the chain
  int32_t chain_length = 0;  ///< identifiers in the chain
};

/// Records kept in large chunks and named by 1-based index.
template <typename T>
class Pool {
 public:
  static constexpr uint32_t kChunkBits = 14;
  static constexpr uint32_t kChunk = 1u << kChunkBits;
  /// The record numbered r (r > 0).
  T& operator[](BlockRef r) { return chunks_[r >> kChunkBits][r & (kChunk - 1)]; }
  /// The record numbered r (r > 0).
  const T& operator[](BlockRef r) const { return chunks_[r >> kChunkBits][r & (kChunk - 1)]; }
  /// Makes room for one more record and returns its number; throws bad_alloc.
  BlockRef add() {
    if ((next_ >> kChunkBits) >= chunks_.size()) {
      chunks_.push_back(std::make_unique_for_overwrite<T[]>(kChunk));
    }
    return next_++;
  }
  /// Number of records made.
  uint32_t size() const { return next_ - 1; }

 private:
  std::vector<std::unique_ptr<T[]>> chunks_;
  // Number 0 is the null link and is never handed out.
  uint32_t next_ = 1;
};

class AlphaIndex;

/// The hashed symbol table with its lookup index.
class SymbolTable {
 public:
  static constexpr int kBuckets = 749;  ///< number of hash chains

  /// Wires the table to the alphabetical index and the console; with
  /// listing_only nothing is ever recorded.
  void init(AlphaIndex* alpha, OutStream* console, bool listing_only);
  /// Records one occurrence of name on listing line `line`.
  void record_reference(const char* name, uint32_t length, int32_t line);

  HashBucket hash_table[kBuckets];    ///< the 749 chains
  int32_t unique_symbols = 0;         ///< identifiers made
  Pool<IdentifierBlock> identifiers;  ///< every identifier_block
  Pool<ReferenceBlock> references;    ///< every reference_block

 private:
  BlockRef new_identifier(const char* name, uint32_t length);
  BlockRef new_reference_block(int32_t line);
  BlockRef add_reference(BlockRef block, int32_t line);
  const char* store_name(const char* name, uint32_t length);
  void grow_index();
  [[noreturn]] void out_of_memory(const char* message);

  AlphaIndex* alpha_ = nullptr;
  bool listing_only_ = false;
  OutStream* console_ = nullptr;
  // Open-addressed lookup over the names, so that finding an identifier does
  // not walk its chain: slot = (hash << 32 | identifier number).
  std::vector<uint64_t> index_;
  uint64_t index_mask_ = 0;
  std::vector<std::unique_ptr<char[]>> name_chunks_;
  char* name_pos_ = nullptr;
  std::size_t name_room_ = 0;
};

/// Bucket number, 0 to 748, of a name, by the 16-bit hash of the chains.
int hash_index(const char* name);

/// Hash for the lookup index (any good spread will do).
inline uint32_t lookup_hash(const char* s, uint32_t n) {
  uint64_t h = 0x9E3779B97F4A7C15ull ^ n;
  while (n >= 8) {
    uint64_t w;
    std::memcpy(&w, s, 8);
    h = (h ^ w) * 0xBF58476D1CE4E5B9ull;
    h ^= h >> 31;
    s += 8;
    n -= 8;
  }
  uint64_t w = 0;
  std::memcpy(&w, s, n);
  h = (h ^ w) * 0x94D049BB133111EBull;
  h ^= h >> 29;
  return static_cast<uint32_t>(h >> 32);
}

}  // namespace qz
