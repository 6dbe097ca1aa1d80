#include "listing/listing.h"

#include <cstring>
#include <new>

#include "base/byte_search.h"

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
  // Spaces up to the next multiple of tab_width, counted from the first
  // column of the segment; a stop beyond the segment fills it to its end,
  // and the rest of the tab is not carried over to the continuation.
  int32_t stop = (column / tab_width + 1) * tab_width;
  if (stop > max_line_length + 1) stop = max_line_length + 1;
  std::memset(line_buffer.data() + column, ' ', static_cast<std::size_t>(stop - column));
  column = stop > max_line_length ? max_line_length : stop;
}

void Listing::listing_write(const char* run, std::size_t n, LineProbe* probes,
                            std::size_t probe_count) {
  char* buf = line_buffer.data();
  const char* end = run + n;
  std::size_t next = 0;
  for (;;) {
    while (next < probe_count && probes[next].at <= run) probes[next++].line = listing_line;
    if (run == end) break;
    // Plain characters go in as one copy, up to a tab, a newline, a NUL or
    // the end of the segment, whichever comes first.
    std::size_t room = static_cast<std::size_t>(max_line_length - column);
    std::size_t limit = static_cast<std::size_t>(end - run);
    if (room < limit) limit = room;
    const Byte* from = reinterpret_cast<const Byte*>(run);
    std::size_t k = static_cast<std::size_t>(find_any3(from, from + limit, '\t', '\n', '\0') - from);
    std::memcpy(buf + column, run, k);
    column += static_cast<int32_t>(k);
    run += k;
    // No line is written inside the copy, so a place inside it has the
    // current number. A place at its end has the number after a break
    // that the full segment makes, but before a newline that follows.
    while (next < probe_count && probes[next].at < run) probes[next++].line = listing_line;
    if (column == max_line_length) {
      listing_flush_line();
      line_wrapped = true;
      continue;
    }
    if (k < limit) {
      while (next < probe_count && probes[next].at <= run) probes[next++].line = listing_line;
      // A tab, a newline or a NUL: the one-character rule takes it.
      listing_putc(static_cast<unsigned char>(*run));
      ++run;
    }
  }
}

const char* NumberText::of(LineNumber v) {
  if (v == value) return text;
  if (v > 0 && v == value + 1) {
    for (std::size_t i = length; i-- > 0;) {
      if (text[i] == '9') {
        text[i] = '0';
        continue;
      }
      text[i] = text[i] == ' ' ? '1' : static_cast<char>(text[i] + 1);
      value = v;
      return text;
    }
    // All nines: one digit more than before.
  }
  length = static_cast<std::size_t>(format_int(text, v, 4) - text);
  value = v;
  return text;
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
    // Whole text buffers, a fixed size the compiler copies without a call;
    // the room reserved holds both with the widest 64-bit numbers.
    const char* t = listing_text.of(listing_line);
    std::memcpy(p, t, sizeof listing_text.text);
    p += listing_text.length;
    *p++ = ' ';
    t = file_text.of(file_line);
    std::memcpy(p, t, sizeof file_text.text);
    p += file_text.length;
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
