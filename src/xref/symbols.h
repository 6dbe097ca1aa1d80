// The symbol table: every distinct identifier once, with the listing line
// numbers of all its occurrences, in 749 hash chains.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "base/line_number.h"
#include "base/out_stream.h"
#include "base/exit.h"
#include "xref/records.h"

namespace qz {

/// One of the 749 hash chains: only its head and length are ever shown.
struct HashBucket {
  BlockRef head = 0;         ///< most recently made identifier of the chain
  int64_t chain_length = 0;  ///< identifiers in the chain
};

class AlphaIndex;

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
  // The last 0 to 7 bytes, read as whole words (two that may overlap, or
  // three single bytes): copying them into a word and reading it back would
  // make the processor wait for every store before it, once a name.
  uint64_t w = 0;
  if (n >= 4) {
    uint32_t a, b;
    std::memcpy(&a, s, 4);
    std::memcpy(&b, s + n - 4, 4);
    w = (uint64_t{a} << 32) | b;
  } else if (n > 0) {
    const auto* u = reinterpret_cast<const unsigned char*>(s);
    w = (uint64_t{u[0]} << 16) | (uint64_t{u[n / 2]} << 8) | u[n - 1];
  }
  h = (h ^ w) * 0x94D049BB133111EBull;
  h ^= h >> 29;
  return static_cast<uint32_t>(h >> 32);
}


/// The hashed symbol table with its lookup index.
class SymbolTable {
 public:
  static constexpr int kBuckets = 749;  ///< number of hash chains

  /// An empty table; its arena skips `skipped_chunks` chunks (see RecordArena).
  explicit SymbolTable(std::size_t skipped_chunks = 0) : arena_(skipped_chunks) {}

  /// What a failed allocation throws while failures are deferred.
  struct Failure {
    const char* message;  ///< the allocation's message
  };
  /// While on, a failed allocation throws Failure instead of ending the run
  /// (for recording on a thread of its own, which may not write the console).
  void defer_failures(bool on) { defer_failures_ = on; }
  /// Wires the table to the alphabetical index and the console.
  void init(AlphaIndex* alpha, OutStream* console);
  /// Records one occurrence of name on listing line `line`.
  void record_reference(const char* name, uint32_t length, LineNumber line) {
    record_reference(name, length, line, lookup_hash(name, length));
  }
  /// The same, with the name's lookup_hash already computed.
  void record_reference(const char* name, uint32_t length, LineNumber line, uint32_t hash) {
    record<false>(name, length, line, hash);
  }
  /// record_reference for a name that may be read in 8-byte words up to its
  /// length rounded up to 8, as a token batch's entry may: names are then
  /// compared a word at a time.
  void record_batch_reference(const char* name, uint32_t length, LineNumber line, uint32_t hash) {
    record<true>(name, length, line, hash);
  }
  /// The listing line numbers recorded for name, in the order recorded
  /// (repeats kept); empty when name was never recorded. For use once
  /// recording has ended.
  std::vector<LineNumber> find(std::string_view name) const;
  /// The listing line numbers recorded for the identifier whose record is b.
  std::vector<LineNumber> lines_of(const IdentifierBlock& b) const;
  /// Frees the lookup index once recording has ended: the records stay,
  /// and find() finds nothing from then on.
  void release_lookup();
  /// Starts loading the lookup slot of a name with this hash, so that a batch
  /// of names waits for memory once and not once per name.
  void prefetch(uint32_t hash) const {
    if (!index_.empty()) __builtin_prefetch(&index_[hash & index_mask_]);
  }
  /// Starts loading the record of the identifier that the hash's first slot
  /// holds, if any (after prefetch() has brought the slot in).
  void prefetch_record(uint32_t hash) const {
    if (const IdentifierBlock* b = first_candidate(hash)) __builtin_prefetch(b);
  }
  /// Starts loading the block that takes that identifier's next number
  /// (after prefetch_record() has brought the record in).
  void prefetch_last_block(uint32_t hash) const {
    if (const IdentifierBlock* b = first_candidate(hash)) __builtin_prefetch(&references[b->last_ref]);
  }

  /// Bytes of memory the table holds (records and lookup index, not the
  /// alphabetical index); safe to read from any thread while it records.
  std::size_t bytes_held() const {
    return arena_.bytes_held() + index_bytes_.load(std::memory_order_relaxed);
  }

  /// Takes the record memory from supply (see RecordArena::set_supply).
  void set_block_supply(HugeBlockSupply* supply) { arena_.set_supply(supply); }

  HashBucket hash_table[kBuckets];  ///< the 749 chains
  int64_t unique_symbols = 0;       ///< identifiers made

 private:
  /// Holds the identifier records, their names and the reference blocks.
  RecordArena arena_;
  /// Identifier records made.
  uint32_t identifier_count_ = 0;
  /// Reference blocks made.
  uint32_t reference_count_ = 0;

 public:
  RecordView<IdentifierBlock> identifiers{&arena_, &identifier_count_};  ///< every identifier_block
  RecordView<ReferenceBlock> references{&arena_, &reference_count_};     ///< every reference_block

 private:
  /// record_reference, with names compared a word at a time when kWords.
  template <bool kWords>
  void record(const char* name, uint32_t length, LineNumber line, uint32_t hash);
  /// Makes the unlinked record of a new identifier, with its own copy of name.
  BlockRef new_identifier(const char* name, uint32_t length);
  /// Makes a reference block that holds line alone.
  BlockRef new_reference_block(LineNumber line);
  /// Adds line to block, or to a new block chained on when full or when the
  /// line's high bits differ from the block's; returns the holder.
  BlockRef add_reference(BlockRef block, LineNumber line);
  /// Doubles the lookup index (4096 slots at first) and places every slot anew.
  void grow_index();
  /// Writes message on the console and ends the run with status 1.
  [[noreturn]] void out_of_memory(const char* message);
  /// The identifier in the hash's home slot if its hash matches; else nullptr.
  const IdentifierBlock* first_candidate(uint32_t hash) const {
    if (index_.empty()) return nullptr;
    uint64_t slot = index_[hash & index_mask_];
    if (slot == 0 || static_cast<uint32_t>(slot >> 32) != hash) return nullptr;
    return &identifiers[static_cast<BlockRef>(slot)];
  }

  /// The alphabetical index that every new identifier joins.
  AlphaIndex* alpha_ = nullptr;
  /// A failed allocation throws Failure instead of ending the run.
  bool defer_failures_ = false;
  /// Where out-of-memory messages are written.
  OutStream* console_ = nullptr;
  // Open-addressed lookup over the names, so that finding an identifier does
  // not walk its chain: slot = (hash << 32 | identifier number).
  /// The lookup slots, 0 when empty; a power of two, kept under 70% full.
  /// Probed at random, so in huge pages once large.
  std::vector<uint64_t, HugePageAllocator<uint64_t>> index_;
  /// index_.size() - 1, to wrap slot numbers.
  uint64_t index_mask_ = 0;
  /// Bytes of index_, for readers on other threads.
  std::atomic<std::size_t> index_bytes_{0};
};

/// Bucket number, 0 to 748, of a name, by the 16-bit hash of the chains.
int hash_index(const char* name);
/// The same for the length bytes at name (no terminator needed).
int hash_index(const char* name, uint32_t length);

}  // namespace qz
