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

// "%4d" for the counters, without a general printf per line.
char* put_number4(char* p, int32_t v) {
  char tmp[12];
  int n = 0;
  uint32_t mag = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
  do {
    tmp[n++] = static_cast<char>('0' + mag % 10);
    mag /= 10;
  } while (mag != 0);
  if (v < 0) tmp[n++] = '-';
  for (int pad = 4 - n; pad > 0; --pad) *p++ = ' ';
  while (n > 0) *p++ = tmp[--n];
  return p;
}

}  // namespace

void Listing::listing_flush_line() {
  char* buf = line_buffer.data();
  buf[column] = '\0';
  // The text ends at a NUL read from the source, as a C string would.
  std::size_t len = std::strlen(buf);
  column = 0;
  pages->count_output_line();
  OutStream& out = pages->out();
  if (line_wrapped) {
    line_wrapped = false;
    out.write("           ", 11);
  } else {
    char head[32];
    char* p = put_number4(head, listing_line);
    *p++ = ' ';
    p = put_number4(p, file_line);
    *p++ = ':';
    *p++ = ' ';
    out.write(head, static_cast<std::size_t>(p - head));
    ++listing_line;
    ++file_line;
  }
  out.write(buf, len);
  out.put('\n');
}

void Listing::listing_end_file() {
  if (column > 0) listing_flush_line();
  line_wrapped = false;
}

}  // namespace qz
