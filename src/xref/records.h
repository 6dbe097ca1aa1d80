// The records of the symbol table: identifiers and their reference
// blocks, kept in large chunks of an arena and named by 32-bit references.
// Shared by the table, which makes them, and the alphabetical index, which
// orders them.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/huge_memory.h"
#include "base/line_number.h"

namespace qz {

/// Index of a record in its pool; 0 is the null link.
using BlockRef = uint32_t;

/// Up to five line numbers of one identifier, in 32 bytes: each number's
/// low 32 bits in its slot, and the high 32 bits, which all numbers of a
/// block share, once. A number whose high bits differ from the block's
/// starts a new block, which happens once every 2^32 lines at most.
struct ReferenceBlock {
  uint32_t lines[5];  ///< low 32 bits of each number, filled from the first slot
  uint32_t high;      ///< high 32 bits of every number in the block
  BlockRef next;      ///< the identifier's next block, 0 at the end
  uint16_t count;     ///< filled slots, 1 to 5

  /// The line number in slot k (k < count).
  LineNumber line(int k) const {
    return static_cast<LineNumber>((uint64_t{high} << 32) | lines[k]);
  }
};
static_assert(sizeof(ReferenceBlock) == 32, "a reference block fills 32 bytes");

/// The record of one distinct identifier.
struct IdentifierBlock {
  const char* name;     ///< the identifier's own NUL-terminated copy
  uint32_t length;      ///< length of name
  BlockRef first_ref;   ///< first reference block
  BlockRef last_ref;    ///< the reference block that takes the next number
};

/// Records of several kinds kept in large chunks, named by 32-bit references
/// (8-byte units); 0 is the null link. Records made one after the other lie
/// side by side, so an identifier, its name and its first reference block
/// share a cache line or two. The references name at most kMaxChunks
/// chunks (32 GiB); past them an allocation fails as one the heap refuses,
/// so a reference never wraps.
class RecordArena {
 public:
  static constexpr std::size_t kChunkBytes = std::size_t{1} << 20;  ///< bytes per chunk
  static constexpr unsigned kOffsetBits = 17;                       ///< 8-byte units per chunk, as bits
  static constexpr std::size_t kMaxChunks = std::size_t{1} << (32 - kOffsetBits);  ///< chunks references can name

  /// An empty arena; `skipped_chunks` chunk numbers are taken up front and
  /// never used, so that a test reaches the last chunks without their memory.
  explicit RecordArena(std::size_t skipped_chunks = 0)
      : chunks_(new char*[kMaxChunks]), chunk_count_(skipped_chunks) {}

  /// Room for bytes (rounded up to 8); throws std::bad_alloc.
  BlockRef allocate(std::size_t bytes) {
    bytes = (bytes + 7) & ~std::size_t{7};
    if (bytes > room_) new_chunk(bytes);
    BlockRef r = (static_cast<BlockRef>(chunk_count_ - 1) << kOffsetBits) |
                 static_cast<BlockRef>(used_ >> 3);
    used_ += bytes;
    room_ -= bytes;
    return r;
  }
  /// Takes its blocks from supply from now on (null: allocates them itself);
  /// the supply outlives every allocation made through it.
  void set_supply(HugeBlockSupply* supply) { supply_ = supply; }
  /// Bytes of memory taken for records; safe to read from any thread.
  std::size_t bytes_held() const { return held_.load(std::memory_order_relaxed); }
  /// Address of the record r.
  char* address(BlockRef r) const {
    return chunks_[r >> kOffsetBits] + (std::size_t{r & ((1u << kOffsetBits) - 1)} << 3);
  }

 private:
  /// Starts a chunk for a record of bytes; throws std::bad_alloc beyond a chunk.
  void new_chunk(std::size_t bytes);
  /// The memory of a new chunk; throws std::bad_alloc.
  char* take_chunk();

  static_assert(kHugePageBytes % kChunkBytes == 0, "chunks tile a huge page");
  /// The chunks, kChunkBytes each; the first keeps reference 0 unused.
  /// Room for every chunk a reference can name, made once: an entry never
  /// moves or changes once written, so another thread that was handed a
  /// reference may read its record while this one goes on allocating.
  std::unique_ptr<char*[]> chunks_;
  /// Chunks in use (skipped ones included).
  std::size_t chunk_count_ = 0;
  /// The memory the chunks are cut from: huge-page blocks, since the records
  /// are reached at random and ordinary pages make every reach a TLB miss.
  std::vector<HugeBlock> blocks_;
  /// Where blocks come from, made ahead; null: allocated here.
  HugeBlockSupply* supply_ = nullptr;
  /// Chunks of the last block not yet taken.
  std::size_t chunks_left_ = 0;
  /// Bytes taken in the last chunk.
  std::size_t used_ = 0;
  /// Bytes left in the last chunk.
  std::size_t room_ = 0;
  /// Bytes of the blocks taken, for readers on other threads.
  std::atomic<std::size_t> held_{0};
};

/// Typed access to the records of one kind in a RecordArena.
template <typename T>
class RecordView {
 public:
  /// A view of arena's records, which number *count.
  RecordView(const RecordArena* arena, const uint32_t* count) : arena_(arena), count_(count) {}
  /// The record numbered r (r > 0).
  T& operator[](BlockRef r) const { return *reinterpret_cast<T*>(arena_->address(r)); }
  /// Number of records of this kind made.
  uint32_t size() const { return *count_; }

 private:
  /// The arena the records live in.
  const RecordArena* arena_;
  /// The owner's count of records of this kind.
  const uint32_t* count_;
};

}  // namespace qz
