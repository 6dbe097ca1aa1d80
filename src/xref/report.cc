#include "xref/report.h"

#include <algorithm>
#include <cstring>

#include "driver/run.h"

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

void put_line_number(OutStream& out, const SmallNumbers& small, int32_t v) {
  if (v >= 0 && v < 10000) {
    std::memcpy(out.reserve(5), small.text[v], 5);
    out.commit(5);
    return;
  }
  if (v >= 10000 && v < 100000000) {
    // The high digits as they stand, then the low four with their zeros.
    int32_t high = v / 10000;
    const char* h = small.text[high];
    std::size_t skip = high < 10 ? 3 : high < 100 ? 2 : high < 1000 ? 1 : 0;
    char* p = out.reserve(16);
    std::memcpy(p, h + skip, 4);
    std::memcpy(p + 4 - skip, small.zero_padded[v % 10000], 4);
    p[8 - skip] = ' ';
    out.commit(9 - skip);
    return;
  }
  char* p = out.reserve(32);
  char* e = format_int(p, v, 4);
  *e++ = ' ';
  out.commit(static_cast<std::size_t>(e - p));
}

}  // namespace

void print_report(Run& run) {
  Pages& pages = run.pages;
  pages.report_phase = true;
  int32_t per_line = (run.settings.page_width - 35) / 5;
  pages.print_page_header();
  OutStream& out = pages.out();
  const RecordView<IdentifierBlock>& ids = run.symbols.identifiers;
  const RecordView<ReferenceBlock>& refs = run.symbols.references;

  static const SmallNumbers small;
  char last_first = '\0';
  for (const AlphaList& list : run.alpha.alpha_lists) {
    for (BlockRef id = list.head; id != 0; id = ids[id].alpha_next) {
      const IdentifierBlock& ident = ids[id];
      // One empty line before the first entry of each first character.
      if (ident.name[0] != last_first) {
        pages.list_newline();
        last_first = ident.name[0];
      }
      // "%-33.32s: "
      std::size_t shown = std::min<std::size_t>(ident.length, 32);
      char* p = out.reserve(35);
      std::memcpy(p, ident.name, shown);
      std::memcpy(p + shown, kIndent, 33 - shown);
      p[33] = ':';
      p[34] = ' ';
      out.commit(35);
      int32_t on_line = 0;
      for (BlockRef r = ident.first_ref; r != 0; r = refs[r].next) {
        const ReferenceBlock& block = refs[r];
        for (int k = 0; k < 5 && block.lines[k] != 0; ++k) {
          put_line_number(out, small, block.lines[k]);
          // The wrap comes straight after the per_line-th number, before it
          // is known whether more follow: an entry with a multiple of
          // per_line numbers ends with a line holding only the indent.
          if (++on_line == per_line) {
            pages.list_newline();
            out.write(kIndent, 35);
            on_line = 0;
          }
        }
      }
      pages.list_newline();
    }
  }
  pages.list_newline();

  if (!run.settings.hash_stats) return;
  pages.print_page_header();
  int32_t number = 0;
  for (int b = 0; b < SymbolTable::kBuckets; ++b) {
    const HashBucket& bucket = run.symbols.hash_table[b];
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
