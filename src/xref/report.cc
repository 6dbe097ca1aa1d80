#include "xref/report.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/parallel.h"
#include "xref/alpha.h"
#include "xref/symbols.h"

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
void format_entries(const SymbolTable& symbols, const BlockRef* order, std::size_t n, char previous_first,
                    int32_t per_line, const SmallNumbers& small, EntryText& t) {
  const RecordView<IdentifierBlock>& ids = symbols.identifiers;
  const RecordView<ReferenceBlock>& refs = symbols.references;
  for (std::size_t i = 0; i < n; ++i) {
    const IdentifierBlock& ident = ids[order[i]];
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
// list_newline does.
void write_entries(Pages& pages, EntryText& t) {
  OutStream& out = pages.out();
  std::size_t start = 0;
  for (std::size_t end : t.ends) {
    out.write(t.text.get() + start, end - start);
    pages.count_output_line();
    start = end;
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

}  // namespace

void print_report(Pages& pages, const Settings& settings, const SymbolTable& symbols,
                  const AlphaIndex& alpha) {
  pages.report_phase = true;
  int32_t per_line = (settings.page_width - 35) / 5;
  pages.print_page_header();
  OutStream& out = pages.out();
  const RecordView<IdentifierBlock>& ids = symbols.identifiers;

  static const SmallNumbers small;
  std::vector<BlockRef> order;
  for (int l = 0; l < AlphaIndex::kLists; ++l) {
    const std::vector<BlockRef>& m = alpha.members(l);
    order.insert(order.end(), m.begin(), m.end());
  }
  // The entries are made in chunks, side by side on a few threads when the
  // table is large (each entry's records lie far apart in memory, and their
  // fetches then overlap), and written in order on this one, where the
  // lines are counted into pages.
  constexpr std::size_t kChunk = 1024;
  constexpr std::size_t kRound = 32;
  std::size_t chunks = (order.size() + kChunk - 1) / kChunk;
  unsigned workers = chunks < 4 ? 1 : worker_count(chunks, 4);
  std::vector<EntryText> texts(std::min(chunks, kRound));
  for (std::size_t first = 0; first < chunks; first += kRound) {
    std::size_t count = std::min(kRound, chunks - first);
    // The jobs only format: every write, and with it any write hook that
    // may end the run, stays on this thread.
    share_out(count, workers, [&](std::size_t c) {
      std::size_t begin = (first + c) * kChunk;
      std::size_t n = std::min(kChunk, order.size() - begin);
      char previous = begin == 0 ? '\0' : ids[order[begin - 1]].name[0];
      format_entries(symbols, order.data() + begin, n, previous, per_line, small, texts[c]);
    });
    for (std::size_t c = 0; c < count; ++c) write_entries(pages, texts[c]);
  }
  pages.list_newline();

  if (!settings.hash_stats) return;
  pages.print_page_header();
  int32_t number = 0;
  for (int b = 0; b < SymbolTable::kBuckets; ++b) {
    const HashBucket& bucket = symbols.hash_table[b];
    if (bucket.chain_length == 0) continue;
    ++number;
    // Counted before it is written, so a due page break comes first.
    pages.count_output_line();
    const IdentifierBlock& head = ids[bucket.head];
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
