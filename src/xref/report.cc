#include "xref/report.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "base/ordered_ring.h"
#include "base/parallel.h"


namespace qz {

namespace {

constexpr const char kIndent[] = "                                   ";  // 35 spaces

// "%4d " of every number below 10000, so that the millions of numbers of a
// large report are copied and not formatted one digit at a time.
struct SmallNumbers {
  char text[10000][5];
  char zero_padded[10000][4];
  SmallNumbers() {
    for (int v = 0; v < 10000; ++v) {
      int n = v;
      for (int i = 3; i >= 0; --i) {
        zero_padded[v][i] = static_cast<char>('0' + n % 10);
        n /= 10;
      }
    }
    for (int v = 0; v < 10000; ++v) {
      char* t = text[v];
      int n = v;
      for (int i = 3; i >= 0; --i) {
        t[i] = (i == 3 || n != 0) ? static_cast<char>('0' + n % 10) : ' ';
        n /= 10;
      }
      t[4] = ' ';
    }
  }
};

// The text of a run of report entries, made apart from the page logic:
// every line ends with '\n', and the lines are counted for the pages when
// they are written, in order.
struct EntryText {
  std::unique_ptr<char[]> text;     // the lines, one after the other
  std::size_t size = 0;             // bytes of room in text
  std::size_t used = 0;             // bytes of text in use
  std::vector<std::size_t> ends;    // offset just past each line end

  char* room(std::size_t n) {
    if (used + n > size) grow(used + n);
    return text.get() + used;
  }
  void grow(std::size_t need) {
    std::size_t bigger = std::max(size * 2, need + 65536);
    auto more = std::make_unique_for_overwrite<char[]>(bigger);
    if (used != 0) std::memcpy(more.get(), text.get(), used);
    text = std::move(more);
    size = bigger;
  }
  void newline() {
    *room(1) = '\n';
    ++used;
    ends.push_back(used);
  }
};

void put_line_number(EntryText& t, const SmallNumbers& small, LineNumber v) {
  char* p = t.room(32);
  if (v >= 0 && v < 10000) {
    std::memcpy(p, small.text[v], 5);
    t.used += 5;
    return;
  }
  if (v >= 10000 && v < 100000000) {
    // The high digits as they stand, then the low four with their zeros.
    LineNumber high = v / 10000;
    const char* h = small.text[high];
    std::size_t skip = high < 10 ? 3 : high < 100 ? 2 : high < 1000 ? 1 : 0;
    std::memcpy(p, h + skip, 4);
    std::memcpy(p + 4 - skip, small.zero_padded[v % 10000], 4);
    p[8 - skip] = ' ';
    t.used += 9 - skip;
    return;
  }
  char* e = format_int(p, v, 4);
  *e++ = ' ';
  t.used += static_cast<std::size_t>(e - p);
}

// Entries order[0..n), after an entry whose name began with previous_first.
void format_entries(const ShardedTable& symbols, const EntryRef* order, std::size_t n, char previous_first,
                    int32_t per_line, const SmallNumbers& small, EntryText& t) {
  // The entries' records lie far apart: the records of entries a few
  // places ahead are fetched while one is formatted, then, once they are
  // in, the first block of their numbers, then its next block, which was
  // made later and lies elsewhere.
  constexpr std::size_t kAhead = 4;
  auto record_of = [&](std::size_t k) -> const IdentifierBlock& {
    return symbols.shard(order[k].shard).identifiers[order[k].ref];
  };
  auto blocks_of = [&](std::size_t k) -> const RecordView<ReferenceBlock>& {
    return symbols.shard(order[k].shard).references;
  };
  for (std::size_t i = 0; i < n; ++i) {
    if (i + 3 * kAhead < n) __builtin_prefetch(&record_of(i + 3 * kAhead));
    if (i + 2 * kAhead < n) __builtin_prefetch(&blocks_of(i + 2 * kAhead)[record_of(i + 2 * kAhead).first_ref]);
    if (i + kAhead < n) {
      BlockRef next = blocks_of(i + kAhead)[record_of(i + kAhead).first_ref].next;
      if (next != 0) __builtin_prefetch(&blocks_of(i + kAhead)[next]);
    }
    const SymbolTable& shard = symbols.shard(order[i].shard);
    const RecordView<ReferenceBlock>& refs = shard.references;
    const IdentifierBlock& ident = shard.identifiers[order[i].ref];
    // One empty line before the first entry of each first character.
    if (ident.name[0] != previous_first) {
      t.newline();
      previous_first = ident.name[0];
    }
    // "%-33.32s: "
    std::size_t shown = std::min<std::size_t>(ident.length, 32);
    char* p = t.room(35);
    std::memcpy(p, ident.name, shown);
    std::memcpy(p + shown, kIndent, 33 - shown);
    p[33] = ':';
    p[34] = ' ';
    t.used += 35;
    int32_t on_line = 0;
    for (BlockRef r = ident.first_ref; r != 0; r = refs[r].next) {
      const ReferenceBlock& block = refs[r];
      // A long entry's blocks lie apart: the next is fetched while this
      // one's numbers are formatted.
      if (block.next != 0) __builtin_prefetch(&refs[block.next]);
      for (int k = 0; k < block.count; ++k) {
        put_line_number(t, small, block.line(k));
        // The wrap comes straight after the per_line-th number, before it
        // is known whether more follow: an entry with a multiple of
        // per_line numbers ends with a line holding only the indent.
        if (++on_line == per_line) {
          t.newline();
          std::memcpy(t.room(35), kIndent, 35);
          t.used += 35;
          on_line = 0;
        }
      }
    }
    t.newline();
  }
}

// Writes the lines of t, each counted for the page after it is written, as
// list_newline does. The lines up to the one that fills a page go out in
// one write, and that line's count brings the header.
void write_entries(Pages& pages, EntryText& t) {
  OutStream& out = pages.out();
  const std::size_t lines = t.ends.size();
  std::size_t start = 0;
  for (std::size_t i = 0; i < lines;) {
    // The line that makes the count pass a page's lines is the last of the
    // run; page_lines never exceeds kPageLines between lines.
    std::size_t room = static_cast<std::size_t>(Pages::kPageLines + 1 - pages.page_lines);
    std::size_t take = std::min(room, lines - i);
    std::size_t end = t.ends[i + take - 1];
    out.write(t.text.get() + start, end - start);
    pages.page_lines += static_cast<int32_t>(take - 1);
    pages.count_output_line();
    start = end;
    i += take;
  }
  t.used = 0;
  t.ends.clear();
  // An entry with a great many numbers makes its chunk's text large; that
  // room is not kept for the chunks after it.
  if (t.size > (std::size_t{1} << 22)) {
    t.text.reset();
    t.size = 0;
    std::vector<std::size_t>().swap(t.ends);
  }
}

// The report's chunks between their making and their writing, in the order
// of base/ordered_ring.h: chunk c is made into slot c % slots once chunk
// c - slots is written, by whichever thread claims it (the pool's helpers,
// or the writing thread rather than wait), and written in order by the one
// thread that writes. A failure to make a chunk is thrown on the writing
// thread when the chunk's turn comes, after every chunk before it.
template <typename MakeChunk>
class ChunkRing {
 public:
  ChunkRing(std::size_t slots, MakeChunk& make)
      : texts_(slots), failures_(slots), make_(make), order_(slots, 1, &ChunkRing::make, this) {}

  // The text of chunk c's slot.
  EntryText& text(std::size_t c) { return texts_[c % texts_.size()]; }
  // The order of the chunks.
  OrderedRing& order() { return order_; }
  // On the writing thread: waits until the oldest chunk is made, making
  // chunks not yet claimed in the meantime; throws what making it threw.
  EntryText& wait_oldest() {
    order_.wait_oldest();
    std::size_t slot = order_.oldest() % texts_.size();
    if (failures_[slot]) std::rethrow_exception(failures_[slot]);
    return texts_[slot];
  }

 private:
  static void make(void* self, std::size_t c) noexcept {
    auto* ring = static_cast<ChunkRing*>(self);
    std::size_t slot = c % ring->texts_.size();
    try {
      ring->make_(c, ring->texts_[slot]);
    } catch (...) {
      ring->failures_[slot] = std::current_exception();
    }
  }

  std::vector<EntryText> texts_;              // one per slot
  std::vector<std::exception_ptr> failures_;  // per slot: what making its chunk threw
  MakeChunk& make_;                           // makes chunk c into a text
  OrderedRing order_;                         // which chunk is claimed, made, written
};

// Ends the making however the writing ends (a failed write ends the run, a
// helper's failure is thrown), and joins the helpers, so that none touches
// the texts after.
struct RingGuard {
  WorkerPool& pool;
  OrderedRing& order;
  bool active = false;
  ~RingGuard() {
    if (!active) return;
    order.close();
    pool.abandon_round();
  }
};

}  // namespace

void print_report(Pages& pages, const Settings& settings, const ShardedTable& symbols, WorkerPool& pool) {
  pages.report_phase = true;
  int32_t per_line = (settings.page_width - 35) / 5;
  pages.print_page_header();
  OutStream& out = pages.out();

  static const SmallNumbers small;
  const std::vector<EntryRef>& order = symbols.report_order();
  // The entries are made in chunks, side by side on the pool when the table
  // is large (each entry's records lie far apart in memory, and their
  // fetches then overlap), and written in order on this thread, where the
  // lines are counted into pages. The helpers make chunks ahead, as far as
  // the ring's slots go, while this thread writes, so neither side waits
  // for the other's slowest chunk.
  constexpr std::size_t kChunk = 1024;
  constexpr std::size_t kSlots = 64;
  const std::size_t chunks = (order.size() + kChunk - 1) / kChunk;
  // The helpers only format: every write, and with it any write hook that
  // may end the run, stays on this thread.
  auto make_chunk = [&](std::size_t c, EntryText& t) {
    std::size_t begin = c * kChunk;
    std::size_t n = std::min(kChunk, order.size() - begin);
    char previous = begin == 0 ? '\0' : symbols.identifier(order[begin - 1]).name[0];
    format_entries(symbols, order.data() + begin, n, previous, per_line, small, t);
  };
  ChunkRing<decltype(make_chunk)> ring(std::max<std::size_t>(1, std::min(chunks, kSlots)), make_chunk);
  OrderedRing& chunk_order = ring.order();
  while (chunk_order.queued() < chunks && !chunk_order.full()) chunk_order.queue();
  auto maker = [&](std::size_t) { chunk_order.help(); };
  RingGuard guard{pool, chunk_order};
  // A small report is made on this thread alone, not worth waking the pool.
  if (chunks >= 4) {
    pool.begin_round(kRunPoolThreads, maker);
    guard.active = true;
  }
  for (std::size_t c = 0; c < chunks; ++c) {
    write_entries(pages, ring.wait_oldest());
    chunk_order.pop();
    if (chunk_order.queued() < chunks) chunk_order.queue();
  }
  if (guard.active) {
    guard.active = false;
    chunk_order.close();
    pool.end_round();
  }
  pages.list_newline();

  if (!settings.hash_stats) return;
  pages.print_page_header();
  int32_t number = 0;
  for (int b = 0; b < SymbolTable::kBuckets; ++b) {
    const HashBucket& bucket = symbols.bucket(b);
    if (bucket.chain_length == 0) continue;
    ++number;
    // Counted before it is written, so a due page break comes first.
    pages.count_output_line();
    const IdentifierBlock& head = symbols.shard(symbols.shard_of_bucket(b)).identifiers[bucket.head];
    out.put_int(number, 5);
    out.put(' ');
    out.put_hex4(static_cast<unsigned>(b));
    out.put(' ');
    out.put_int(bucket.chain_length, 5);
    out.put(' ');
    out.write(head.name, head.length);
    out.put('\n');
  }
}

}  // namespace qz
