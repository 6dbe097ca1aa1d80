#include "xref/shards.h"

#include <algorithm>
#include <cstring>

namespace qz {

void ShardedTable::set_shards(unsigned shards) {
  shards = std::clamp(shards, 1u, kMaxShards);
  shards_.clear();
  alphas_.clear();
  for (unsigned s = 0; s < shards; ++s) {
    shards_.push_back(std::make_unique<SymbolTable>());
    alphas_.push_back(std::make_unique<AlphaIndex>());
  }
  // Neighbouring buckets go to different shards: the chains' lengths vary
  // a great deal, and dealing the buckets out in turn evens the shards.
  for (int b = 0; b < SymbolTable::kBuckets; ++b) bucket_shard_[b] = static_cast<uint8_t>(b % shards);
  order_.clear();
  for (std::size_t& start : list_start_) start = 0;
}

void ShardedTable::init(OutStream* console) {
  for (unsigned s = 0; s < shard_count(); ++s) shards_[s]->init(alphas_[s].get(), console);
}

void ShardedTable::record_reference(const char* name, uint32_t length, LineNumber line) {
  shards_[bucket_shard_[hash_index(name)]]->record_reference(name, length, line);
}

std::size_t ShardedTable::bytes_held() const {
  std::size_t total = 0;
  for (const std::unique_ptr<SymbolTable>& s : shards_) total += s->bytes_held();
  return total;
}

int64_t ShardedTable::unique_symbols() const {
  int64_t total = 0;
  for (const std::unique_ptr<SymbolTable>& s : shards_) total += s->unique_symbols;
  return total;
}

namespace {

// Tables of fewer identifiers are sorted and merged on the calling thread:
// handing out the 53 lists costs more than it saves below this (kernel/ of
// Linux, 44,000 names: 11 ms of sorting and merging on one thread).
constexpr std::size_t kParallelSortFrom = 16384;

// Byte-wise order of two names, the one that ends first being the smaller.
bool name_less(const IdentifierBlock& a, const IdentifierBlock& b) {
  int c = std::memcmp(a.name, b.name, std::min(a.length, b.length));
  return c != 0 ? c < 0 : a.length < b.length;
}

}  // namespace

void ShardedTable::merge_list(int l) {
  EntryRef* out = order_.data() + list_start_[l];
  // Where each shard's sorted list stands; the smallest name of all the
  // shards' next members is taken each time (few shards: a plain scan).
  struct Cursor {
    const BlockRef* at;
    const BlockRef* end;
  };
  std::vector<Cursor> cursors;
  std::vector<uint32_t> shard_of_cursor;
  for (unsigned s = 0; s < shard_count(); ++s) {
    const std::vector<BlockRef>& m = alphas_[s]->members(l);
    if (m.empty()) continue;
    cursors.push_back({m.data(), m.data() + m.size()});
    shard_of_cursor.push_back(s);
  }
  while (!cursors.empty()) {
    std::size_t best = 0;
    const IdentifierBlock* best_id = &shards_[shard_of_cursor[0]]->identifiers[*cursors[0].at];
    for (std::size_t c = 1; c < cursors.size(); ++c) {
      const IdentifierBlock& id = shards_[shard_of_cursor[c]]->identifiers[*cursors[c].at];
      if (name_less(id, *best_id)) {
        best = c;
        best_id = &id;
      }
    }
    *out++ = {shard_of_cursor[best], *cursors[best].at};
    if (++cursors[best].at == cursors[best].end) {
      cursors.erase(cursors.begin() + static_cast<std::ptrdiff_t>(best));
      shard_of_cursor.erase(shard_of_cursor.begin() + static_cast<std::ptrdiff_t>(best));
    }
  }
}

void ShardedTable::alpha_finish(WorkerPool& pool) {
  std::size_t total = 0;
  for (const std::unique_ptr<AlphaIndex>& a : alphas_) total += a->size();
  const std::size_t lists = AlphaIndex::kLists;
  const std::size_t pieces = lists * shard_count();
  // The lists of the shards are independent, so a large table sorts them
  // side by side; a small one is not worth waking the pool for.
  auto sort_piece = [&](std::size_t p) {
    unsigned s = static_cast<unsigned>(p / lists);
    alphas_[s]->alpha_finish_list(static_cast<int>(p % lists), shards_[s]->identifiers);
  };
  auto merge_piece = [&](std::size_t l) { merge_list(static_cast<int>(l)); };
  // Each list's place in the report's order is known before any is merged.
  list_start_[0] = 0;
  for (std::size_t l = 0; l < lists; ++l) {
    std::size_t size = 0;
    for (const std::unique_ptr<AlphaIndex>& a : alphas_) size += a->members(static_cast<int>(l)).size();
    list_start_[l + 1] = list_start_[l] + size;
  }
  order_.resize(total);
  if (total < kParallelSortFrom) {
    for (std::size_t p = 0; p < pieces; ++p) sort_piece(p);
    for (std::size_t l = 0; l < lists; ++l) merge_piece(l);
  } else {
    pool.share_out(pieces, sort_piece);
    pool.share_out(lists, merge_piece);
  }
  // The merged order is all that is read from here on.
  for (const std::unique_ptr<AlphaIndex>& a : alphas_) a->release_members();
}

std::vector<LineNumber> ShardedTable::find(std::string_view name) const {
  // The name's bucket picks the one shard that can hold it.
  int bucket = hash_index(name.data(), static_cast<uint32_t>(name.size()));
  return shards_[bucket_shard_[bucket]]->find(name);
}

}  // namespace qz
