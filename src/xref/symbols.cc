#include "xref/symbols.h"

#include <bit>
#include <cstring>
#include <new>

#include "xref/alpha.h"

namespace qz {

int hash_index(const char* name) { return hash_index(name, static_cast<uint32_t>(std::strlen(name))); }

int hash_index(const char* name, uint32_t length) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(name);
  // v = v * 10 + byte, taken modulo 2^16, four bytes a step: the same sum
  // with a quarter of the dependent multiplications.
  uint32_t v = 0;
  uint32_t i = 0;
  // Overflow of the 32-bit sum is harmless, because 2^16 divides 2^32 and the final mask keeps the
  // right remainder. For "src", 115 * 100 + 114 * 10 + 99 = 12739, and 12739 % 749 = 6.
  for (; i + 4 <= length; i += 4) v = v * 10000u + p[i] * 1000u + p[i + 1] * 100u + p[i + 2] * 10u + p[i + 3];
  for (; i < length; ++i) v = v * 10u + p[i];
  v &= 0xFFFFu;
  // Read as a signed 16-bit number, a v of 32768 or more is negative; its
  // magnitude, taken in a wider type, picks the bucket.
  int32_t wide = v < 32768 ? v : 65536 - static_cast<int32_t>(v);
  return wide % SymbolTable::kBuckets;
}

void SymbolTable::init(AlphaIndex* alpha, OutStream* console) {
  alpha_ = alpha;
  console_ = console;
}

void SymbolTable::out_of_memory(const char* message) {
  if (defer_failures_) throw Failure{message};
  console_->write(message);
  exit_run(1);
}

BlockRef SymbolTable::new_identifier(const char* name, uint32_t length) {
  BlockRef r = 0;
  try {
    r = arena_.allocate(sizeof(IdentifierBlock));
  } catch (const std::bad_alloc&) {
    out_of_memory("\nERROR: Unable to allocate identifier block\n");
  }
  // Counted only once the allocation has succeeded; record_reference takes this count as the load
  // of the index.
  ++identifier_count_;
  char* copy = nullptr;
  try {
    // The name's own block, exactly its length and the terminator (padded
    // to the arena's unit), right behind the identifier's record.
    copy = arena_.address(arena_.allocate(std::size_t{length} + 1));
  } catch (const std::bad_alloc&) {
    out_of_memory("\nERROR: Unable to allocate identifier name block\n");
  }
  std::memcpy(copy, name, length);
  copy[length] = '\0';
  IdentifierBlock& b = identifiers[r];
  b.name = copy;
  b.length = length;
  b.first_ref = 0;
  b.last_ref = 0;
  return r;
}

BlockRef SymbolTable::new_reference_block(LineNumber line) {
  BlockRef r = 0;
  try {
    r = arena_.allocate(sizeof(ReferenceBlock));
  } catch (const std::bad_alloc&) {
    out_of_memory("\nERROR: Unable to allocate reference block\n");
  }
  ++reference_count_;
  ReferenceBlock& b = references[r];
  uint64_t wide = static_cast<uint64_t>(line);
  b.lines[0] = static_cast<uint32_t>(wide);
  b.lines[1] = b.lines[2] = b.lines[3] = b.lines[4] = 0;
  // The upper half is kept once for the whole block: 4294967297 is stored as high 1 and lines[0]
  // 1.
  b.high = static_cast<uint32_t>(wide >> 32);
  b.count = 1;
  b.next = 0;
  return r;
}

// Kept in line in record(), its one caller, once for nearly every token.
[[gnu::always_inline]] inline BlockRef SymbolTable::add_reference(BlockRef block, LineNumber line) {
  ReferenceBlock& b = references[block];
  uint64_t wide = static_cast<uint64_t>(line);
  if (b.count == 5 || b.high != static_cast<uint32_t>(wide >> 32)) {
    BlockRef n = new_reference_block(line);
    references[block].next = n;
    return n;
  }
  b.lines[b.count++] = static_cast<uint32_t>(wide);
  return block;
}

void SymbolTable::grow_index() {
  std::size_t size = index_.empty() ? (std::size_t{1} << 12) : index_.size() * 2;
  std::vector<uint64_t, HugePageAllocator<uint64_t>> bigger;
  try {
    bigger.assign(size, 0);
  } catch (const std::bad_alloc&) {
    out_of_memory("\nERROR: Unable to allocate identifier block\n");
  }
  uint64_t mask = size - 1;
  for (uint64_t slot : index_) {
    if (slot == 0) continue;
    // The slot's upper half is the full hash, so no name is read again. Entries are already
    // distinct, so the first empty slot will do.
    uint64_t i = (slot >> 32) & mask;
    while (bigger[i] != 0) i = (i + 1) & mask;
    bigger[i] = slot;
  }
  index_.swap(bigger);
  index_mask_ = mask;
  index_bytes_.store(size * sizeof(uint64_t), std::memory_order_relaxed);
}

namespace {

// True when the length bytes at a and b are the same, both readable in
// 8-byte words up to length rounded up to 8 (an identifier's own copy is
// padded to the arena's 8-byte unit); bytes past length do not count.
bool same_name_in_words(const char* a, const char* b, uint32_t length) {
  for (uint32_t i = 0;; i += 8) {
    uint64_t x;
    uint64_t y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    uint64_t diff = x ^ y;
    if (length - i <= 8) {
      unsigned bits = 8 * (length - i);
      uint64_t kept = bits == 64 ? ~uint64_t{0}
                      : std::endian::native == std::endian::little ? (uint64_t{1} << bits) - 1
                                                                    : ~(~uint64_t{0} >> bits);
      return (diff & kept) == 0;
    }
    if (diff != 0) return false;
  }
}

}  // namespace

template <bool kWords>
void SymbolTable::record(const char* name, uint32_t length, LineNumber line, uint32_t h) {
  if (std::size_t{identifier_count_} * 10 >= index_.size() * 7) grow_index();
  uint64_t i = h & index_mask_;
  for (;;) {
    uint64_t slot = index_[i];
    if (slot == 0) break;
    if (static_cast<uint32_t>(slot >> 32) == h) {
      BlockRef id = static_cast<BlockRef>(slot);
      IdentifierBlock& b = identifiers[id];
      bool same = kWords ? b.length == length && same_name_in_words(b.name, name, length)
                         : b.length == length && std::memcmp(b.name, name, length) == 0;
      if (same) {
        BlockRef last = add_reference(b.last_ref, line);
        identifiers[id].last_ref = last;
        return;
      }
    }
    i = (i + 1) & index_mask_;
  }
  // A new identifier: the head of its chain, its alphabetical list, then
  // its first reference block.
  ++unique_symbols;
  BlockRef id = new_identifier(name, length);
  HashBucket& bucket = hash_table[hash_index(name)];
  bucket.head = id;
  ++bucket.chain_length;
  try {
    alpha_->alpha_insert(id, name);
  } catch (const std::bad_alloc&) {
    out_of_memory("\nERROR: Unable to allocate identifier block\n");
  }
  BlockRef first = new_reference_block(line);
  identifiers[id].first_ref = first;
  identifiers[id].last_ref = first;
  index_[i] = (uint64_t{h} << 32) | id;
}

template void SymbolTable::record<false>(const char*, uint32_t, LineNumber, uint32_t);
template void SymbolTable::record<true>(const char*, uint32_t, LineNumber, uint32_t);

std::vector<LineNumber> SymbolTable::find(std::string_view name) const {
  std::vector<LineNumber> lines;
  if (index_.empty()) return lines;
  uint32_t length = static_cast<uint32_t>(name.size());
  uint32_t h = lookup_hash(name.data(), length);
  for (uint64_t i = h & index_mask_;; i = (i + 1) & index_mask_) {
    uint64_t slot = index_[i];
    // Slots are never emptied one by one, so the first empty one proves the name absent.
    if (slot == 0) return lines;
    if (static_cast<uint32_t>(slot >> 32) != h) continue;
    const IdentifierBlock& b = identifiers[static_cast<BlockRef>(slot)];
    if (b.length != length || std::memcmp(b.name, name.data(), length) != 0) continue;
    return lines_of(b);
  }
}

std::vector<LineNumber> SymbolTable::lines_of(const IdentifierBlock& b) const {
  std::vector<LineNumber> lines;
  // The same walk as the report's: the filled slots of each block in turn.
  for (BlockRef r = b.first_ref; r != 0; r = references[r].next) {
    const ReferenceBlock& block = references[r];
    for (int k = 0; k < block.count; ++k) lines.push_back(block.line(k));
  }
  return lines;
}

void SymbolTable::release_lookup() {
  // Swapping with a temporary gives the storage back, where clear() would keep the capacity.
  std::vector<uint64_t, HugePageAllocator<uint64_t>>().swap(index_);
  index_mask_ = 0;
  index_bytes_.store(0, std::memory_order_relaxed);
}

}  // namespace qz
