// The symbol table in shards: each shard a whole table of its own that owns
// a fixed share of the 749 hash buckets, so that several threads can record
// side by side, each into its own shard, in the run's order.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "base/line_number.h"
#include "base/out_stream.h"
#include "base/parallel.h"
#include "xref/alpha.h"
#include "xref/symbols.h"

namespace qz {

/// An identifier of a sharded table: its shard and its record there.
struct EntryRef {
  uint32_t shard;  ///< the shard that holds it
  BlockRef ref;    ///< its record in that shard
};

/// Several symbol tables, each with its alphabetical index, that together
/// hold the run's identifiers. A name's bucket decides its shard, so every
/// name, every chain and every bucket's statistics live in one shard whole;
/// a shard that receives its own names in the run's order is exactly the
/// part of the single table that those buckets make.
class ShardedTable {
 public:
  static constexpr unsigned kMaxShards = 8;  ///< most shards a table has

  /// An empty table of one shard.
  ShardedTable() { set_shards(1); }
  /// Makes the table empty in `shards` shards (1 to kMaxShards).
  void set_shards(unsigned shards);
  /// Wires every shard to its index and the console for out-of-memory messages.
  void init(OutStream* console);

  /// Number of shards.
  unsigned shard_count() const { return static_cast<unsigned>(shards_.size()); }
  /// The shard that records name (length bytes).
  unsigned shard_of(const char* name, uint32_t length) const {
    return shards_.size() == 1 ? 0 : bucket_shard_[hash_index(name, length)];
  }
  /// The shard that owns bucket b.
  unsigned shard_of_bucket(int bucket) const { return bucket_shard_[bucket]; }
  /// Shard s.
  SymbolTable& shard(unsigned s) { return *shards_[s]; }
  /// Shard s, to read.
  const SymbolTable& shard(unsigned s) const { return *shards_[s]; }
  /// The alphabetical index of shard s.
  AlphaIndex& alpha(unsigned s) { return *alphas_[s]; }

  /// Records one occurrence of name on listing line `line`, in its shard
  /// (on the calling thread).
  void record_reference(const char* name, uint32_t length, LineNumber line);

  /// Bytes of memory the shards hold; safe to read from any thread.
  std::size_t bytes_held() const;
  /// Identifiers made, over all shards.
  int64_t unique_symbols() const;
  /// Bucket b, from the shard that owns it.
  const HashBucket& bucket(int b) const { return shards_[bucket_shard_[b]]->hash_table[b]; }
  /// The record of an identifier.
  const IdentifierBlock& identifier(EntryRef e) const { return shards_[e.shard]->identifiers[e.ref]; }

  /// Puts every alphabetical list in order, over all shards, on pool: sorts
  /// what each shard gathered outside its sorted runs, then merges.
  void alpha_finish(WorkerPool& pool);
  /// After alpha_finish: the members of list l in ascending order of names.
  std::span<const EntryRef> members(int l) const {
    return {order_.data() + list_start_[l], order_.data() + list_start_[l + 1]};
  }
  /// After alpha_finish: every identifier in the report's order, list by list.
  const std::vector<EntryRef>& report_order() const { return order_; }

  /// The listing lines of every occurrence of name, in the order recorded;
  /// empty when it was never recorded. Once recording has ended; after
  /// release_lookup, once alpha_finish has ordered the lists.
  std::vector<LineNumber> find(std::string_view name) const;
  /// Frees every shard's lookup index once recording has ended (the
  /// report needs none of it); find() then searches the ordered lists.
  void release_lookup();

 private:
  /// Merges list l of every shard, its sorted runs and its sorted members,
  /// into their place in order_.
  void merge_list(int l);

  std::vector<std::unique_ptr<SymbolTable>> shards_;  ///< the shards
  std::vector<std::unique_ptr<AlphaIndex>> alphas_;   ///< each shard's index
  uint8_t bucket_shard_[SymbolTable::kBuckets] = {};  ///< owner of each bucket
  bool lookup_released_ = false;                         ///< the shards' lookup indexes are freed
  std::vector<EntryRef> order_;                          ///< the merged lists, one after the other
  std::size_t list_start_[AlphaIndex::kLists + 1] = {};  ///< where each list begins in order_
};

}  // namespace qz
