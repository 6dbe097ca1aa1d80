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
  lookup_released_ = false;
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

}  // namespace

void ShardedTable::merge_list(int l) {
  EntryRef* out = order_.data() + list_start_[l];
  // One cursor for each sorted run of the list in any shard, the shard's
  // sorted members being one more; the cursors stand in a heap by the name
  // each points at, the smallest on top. A name's key is worked out once,
  // when its cursor reaches it.
  struct Cursor {
    NameKey key;                  // of the name it points at
    const IdentifierBlock* id;    // that name's record
    const BlockRef* at;           // the name it points at
    const BlockRef* end;          // the end of its run
    uint32_t shard;               // the shard of the run
  };
  std::vector<Cursor> heap;
  auto before = [](const Cursor& a, const Cursor& b) {
    int c = compare_keys(a.key, b.key);
    return c != 0 ? c < 0 : tail_before(*a.id, *b.id);
  };
  // The records a run reaches next lie anywhere in its shard's arena: the one
  // a few places ahead is fetched while the merge goes on, with the line
  // after it, which holds the start of the name behind the record.
  constexpr std::ptrdiff_t kAhead = 8;
  auto load = [&](Cursor& c) {
    const RecordView<IdentifierBlock>& ids = shards_[c.shard]->identifiers;
    if (c.end - c.at > kAhead) {
      const char* ahead = reinterpret_cast<const char*>(&ids[c.at[kAhead]]);
      __builtin_prefetch(ahead);
      __builtin_prefetch(ahead + 64);
    }
    c.id = &ids[*c.at];
    c.key = name_key(*c.id);
  };
  auto add = [&](unsigned s, const std::vector<BlockRef>& run) {
    if (run.empty()) return;
    Cursor c{{}, nullptr, run.data(), run.data() + run.size(), s};
    for (std::ptrdiff_t k = 1; k <= kAhead && k < c.end - c.at; ++k) {
      __builtin_prefetch(&shards_[s]->identifiers[c.at[k]]);
    }
    load(c);
    heap.push_back(c);
  };
  for (unsigned s = 0; s < shard_count(); ++s) {
    for (const std::vector<BlockRef>& run : alphas_[s]->runs(l)) add(s, run);
    add(s, alphas_[s]->members(l));
  }
  // A min-heap: the std:: heap functions keep the largest on top.
  auto after = [&](const Cursor& a, const Cursor& b) { return before(b, a); };
  std::make_heap(heap.begin(), heap.end(), after);
  while (!heap.empty()) {
    Cursor& top = heap.front();
    *out++ = {top.shard, *top.at};
    if (++top.at == top.end) {
      std::pop_heap(heap.begin(), heap.end(), after);
      heap.pop_back();
      continue;
    }
    load(top);
    // The top's new name sinks to its place (the rest are in heap order).
    std::size_t i = 0;
    const std::size_t n = heap.size();
    for (;;) {
      std::size_t child = 2 * i + 1;
      if (child >= n) break;
      if (child + 1 < n && before(heap[child + 1], heap[child])) ++child;
      if (!before(heap[child], heap[i])) break;
      std::swap(heap[i], heap[child]);
      i = child;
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
    for (const std::unique_ptr<AlphaIndex>& a : alphas_) {
      size += a->members(static_cast<int>(l)).size();
      for (const std::vector<BlockRef>& run : a->runs(static_cast<int>(l))) size += run.size();
    }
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

void ShardedTable::release_lookup() {
  for (const std::unique_ptr<SymbolTable>& s : shards_) s->release_lookup();
  lookup_released_ = true;
}

std::vector<LineNumber> ShardedTable::find(std::string_view name) const {
  if (lookup_released_) {
    // Each list is in ascending byte order of names, the one that ends
    // first being the smaller.
    if (name.empty()) return {};
    std::span<const EntryRef> list = members(alpha_list_index(static_cast<unsigned char>(name[0])));
    auto at = std::lower_bound(list.begin(), list.end(), name, [&](const EntryRef& e, std::string_view n) {
      const IdentifierBlock& b = identifier(e);
      return std::string_view(b.name, b.length) < n;
    });
    if (at == list.end() || std::string_view(identifier(*at).name, identifier(*at).length) != name) return {};
    return shards_[at->shard]->lines_of(identifier(*at));
  }
  // The name's bucket picks the one shard that can hold it.
  int bucket = hash_index(name.data(), static_cast<uint32_t>(name.size()));
  return shards_[bucket_shard_[bucket]]->find(name);
}

}  // namespace qz
