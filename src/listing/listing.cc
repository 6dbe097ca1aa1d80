#include "listing/listing.h"

#include <cstring>
#include <new>

namespace qz {

void Listing::alloc_line_buffer(const Settings& settings, OutStream& console) {
  max_line_length = settings.page_width - 11;
  tab_width = settings.tab_width;
  try {
    line_buffer.assign(static_cast<std::size_t>(settings.page_width - 10), '\0');
  } catch (const std::bad_alloc&) {
    console.write("ERROR: Unable to allocate line buffer\n");
    exit_run(1);
  }
  column = 0;
  line_wrapped = false;
}

void Listing::listing_tab() {
  // The stop is counted from the first column of the segment; a stop beyond
  // the segment fills it to its end, and the rest of the tab is not carried
  // over to the continuation.
  char* buf = line_buffer.data();
  do {
    buf[column++] = ' ';
  } while (column % tab_width != 0 && column <= max_line_length);
  if (column > max_line_length) column = max_line_length;
}

namespace {

// Characters that listing_write leaves to listing_putc.
struct ListSpecial {
  bool v[256];
  constexpr ListSpecial() : v() {
    v[0] = v['\t'] = v['\n'] = true;
  }
  constexpr bool operator[](unsigned char c) const { return v[c]; }
};
constexpr ListSpecial kListSpecial;

}  // namespace

void Listing::listing_write(const char* run, std::size_t n, LineProbe* probes,
                            std::size_t probe_count) {
  char* buf = line_buffer.data();
  const char* end = run + n;
  std::size_t next_probe = 0;
  for (;;) {
    while (next_probe < probe_count && probes[next_probe].at <= run) {
      probes[next_probe++].line = listing_line;
    }
    if (run == end) break;
    // Plain characters go in as one copy, up to a tab, a newline, a NUL, the
    // end of the segment or the next probe, whichever comes first.
    std::size_t room = static_cast<std::size_t>(max_line_length - column);
    std::size_t limit = static_cast<std::size_t>(end - run);
    if (room < limit) limit = room;
    if (next_probe < probe_count) {
      std::size_t to_probe = static_cast<std::size_t>(probes[next_probe].at - run);
      if (to_probe < limit) limit = to_probe;
    }
    std::size_t k = 0;
    while (k < limit && !kListSpecial[static_cast<unsigned char>(run[k])]) ++k;
    std::memcpy(buf + column, run, k);
    column += static_cast<int32_t>(k);
    run += k;
    if (column == max_line_length) {
      listing_flush_line();
      line_wrapped = true;
      continue;
    }
    if (k < limit) {
      // A tab, a newline or a NUL: the one-character rule takes it.
      listing_putc(static_cast<unsigned char>(*run));
      ++run;
    }
  }
}

void Listing::listing_flush_line() {
  char* buf = line_buffer.data();
  buf[column] = '\0';
  // The text ends at a NUL read from the source, as a C string would.
  std::size_t len = segment_has_nul ? std::strlen(buf) : static_cast<std::size_t>(column);
  segment_has_nul = false;
  column = 0;
  pages->count_output_line();
  OutStream& out = pages->out();
  char* p = out.reserve(len + 48);
  char* start = p;
  if (line_wrapped) {
    line_wrapped = false;
    std::memset(p, ' ', 11);
    p += 11;
  } else {
    p = format_int(p, listing_line, 4);
    *p++ = ' ';
    p = format_int(p, file_line, 4);
    *p++ = ':';
    *p++ = ' ';
    ++listing_line;
    ++file_line;
  }
  std::memcpy(p, buf, len);
  p += len;
  *p++ = '\n';
  out.commit(static_cast<std::size_t>(p - start));
}

void Listing::listing_end_file() {
  if (column > 0) listing_flush_line();
  line_wrapped = false;
}

}  // namespace qz
