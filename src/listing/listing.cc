#include "listing/listing.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "base/byte_search.h"

namespace qz {

namespace {

// A tab's spaces, written in one copy of fixed size when they are no more.
constexpr char kSpaces[16] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};

}  // namespace

void LineLayout::alloc_line_buffer(const Settings& settings, OutStream& console) {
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

void LineLayout::listing_tab() {
  // Spaces up to the next multiple of tab_width, counted from the first
  // column of the segment; a stop beyond the segment fills it to its end,
  // and the rest of the tab is not carried over to the continuation.
  int32_t stop = (column / tab_width + 1) * tab_width;
  if (stop > max_line_length + 1) stop = max_line_length + 1;
  std::memset(line_buffer.data() + column, ' ', static_cast<std::size_t>(stop - column));
  column = stop > max_line_length ? max_line_length : stop;
}

void LineLayout::listing_write(const char* run, std::size_t n, LineProbe* probes,
                            std::size_t probe_count) {
  char* buf = line_buffer.data();
  const char* end = run + n;
  std::size_t next = 0;
  for (;;) {
    while (next < probe_count && probes[next].at <= run) probes[next++].line = lines_numbered;
    if (run == end) break;
    // Plain characters go in as one copy, up to a tab, a newline, a NUL or
    // the end of the segment, whichever comes first.
    std::size_t room = static_cast<std::size_t>(max_line_length - column);
    std::size_t limit = static_cast<std::size_t>(end - run);
    if (room < limit) limit = room;
    if (column == 0) {
      // A whole line that fits its segment and holds no NUL is laid out
      // straight into its record, tabs expanded, not by way of the line
      // buffer. Every place up to its newline has the number from before
      // the line is written.
      WholeLine line = lay_out_whole_line(run, end);
      if (line.newline != nullptr) {
        while (next < probe_count && probes[next].at <= line.newline) probes[next++].line = lines_numbered;
        out->commit(count_segment(), line.bytes);
        run = line.newline + 1;
        continue;
      }
    }
    const Byte* from = reinterpret_cast<const Byte*>(run);
    std::size_t k = static_cast<std::size_t>(find_any3(from, from + limit, '\t', '\n', '\0') - from);
    std::memcpy(buf + column, run, k);
    column += static_cast<int32_t>(k);
    run += k;
    // No line is written inside the copy, so a place inside it has the
    // current number. A place at its end has the number after a break
    // that the full segment makes, but before a newline that follows.
    while (next < probe_count && probes[next].at < run) probes[next++].line = lines_numbered;
    if (column == max_line_length) {
      listing_flush_line();
      line_wrapped = true;
      continue;
    }
    if (k < limit) {
      while (next < probe_count && probes[next].at <= run) probes[next++].line = lines_numbered;
      // A tab, a newline or a NUL: the one-character rule takes it.
      listing_putc(static_cast<unsigned char>(*run));
      ++run;
    }
  }
}

void NumberText::set_slow(LineNumber v) {
  if (v == value) return;
  if (v > 0 && v == value + 1) {
    for (std::size_t i = length; i-- > 0;) {
      uint64_t& w = words[i / 8];
      unsigned shift = char_shift(i);
      auto c = static_cast<unsigned char>(w >> shift);
      unsigned char next = c == '9' ? '0' : c == ' ' ? '1' : static_cast<unsigned char>(c + 1);
      w = (w & ~(uint64_t{0xFF} << shift)) | (uint64_t{next} << shift);
      if (c == '9') continue;
      value = v;
      return;
    }
    // All nines: one digit more than before.
  }
  char text[kBytes] = {};
  length = static_cast<std::size_t>(format_int(text, v, 4) - text);
  std::memcpy(words, text, kBytes);
  value = v;
}

void LineLayout::listing_flush_line() {
  char* buf = line_buffer.data();
  buf[column] = '\0';
  // The text ends at a NUL read from the source, as a C string would.
  std::size_t len = segment_has_nul ? std::strlen(buf) : static_cast<std::size_t>(column);
  segment_has_nul = false;
  column = 0;
  write_segment(buf, len);
}

// Kept in line in listing_write, its one caller, once for nearly every line.
[[gnu::always_inline]] inline LineLayout::WholeLine LineLayout::lay_out_whole_line(const char* run, const char* end) {
  const auto max = static_cast<std::size_t>(max_line_length);
  const auto tab = static_cast<std::size_t>(tab_width);
  // The head takes up to 22 bytes (24 are written), and the copies of plain
  // stretches and of a tab's spaces write up to 15 bytes past the text.
  char* p = out->reserve(max + 40);
  if (!line_wrapped) file_text.set(file_line);
  char* text = put_head(p);
  const Byte* at = reinterpret_cast<const Byte*>(run);
  const Byte* stop_at = reinterpret_cast<const Byte*>(end);
  std::size_t col = 0;
  for (;;) {
    // Plain characters up to a tab, a newline or a NUL that stands before
    // the segment is full and before the run ends.
    std::size_t limit = std::min(max - col, static_cast<std::size_t>(stop_at - at));
    // A tab right after a tab, as in an indent, has no plain characters
    // before it: no search is needed.
    std::size_t k = limit != 0 && *at == '\t' ? 0 : copy_to_line_stop(text + col, at, limit, stop_at);
    if (k == limit) return {};
    col += k;
    at += k;
    if (*at == '\n') break;
    // A NUL ends the text early, and a tab that reaches the segment's end
    // breaks the line: both are left to the character rule.
    if (*at == '\0') return {};
    std::size_t stop = (col / tab + 1) * tab;
    if (stop >= max) return {};
    if (stop - col <= sizeof kSpaces) {
      std::memcpy(text + col, kSpaces, sizeof kSpaces);
    } else {
      std::memset(text + col, ' ', stop - col);
    }
    col = stop;
    ++at;
  }
  text[col] = '\n';
  return {reinterpret_cast<const char*>(at), static_cast<std::size_t>(text + col + 1 - p)};
}

char* LineLayout::put_head(char* p) const {
  if (line_wrapped) {
    std::memset(p, ' ', 11);
    return p + 11;
  }
  // The listing number goes in front when the line is numbered in order;
  // the file's own number and the colon are known here. The whole text
  // buffer, a fixed size the compiler copies without a call; the room
  // reserved holds it with the widest 64-bit number.
  file_text.copy_to(p);
  p += file_text.length;
  *p++ = ':';
  *p++ = ' ';
  return p;
}

RecordKind LineLayout::count_segment() {
  ++lines_written;
  if (line_wrapped) {
    line_wrapped = false;
    ++continuations;
    return RecordKind::kContinuation;
  }
  ++lines_numbered;
  ++file_line;
  continuations = 0;
  return RecordKind::kNumbered;
}

void LineLayout::write_segment(const char* text, std::size_t len) {
  char* p = out->reserve(len + 32);
  char* start = p;
  if (!line_wrapped) file_text.set(file_line);
  p = put_head(p);
  std::memcpy(p, text, len);
  p += len;
  *p++ = '\n';
  out->commit(count_segment(), static_cast<std::size_t>(p - start));
}

void LineLayout::listing_end_file() {
  if (column > 0) listing_flush_line();
  line_wrapped = false;
}

namespace {

// Copies n bytes, and up to RecordBuffer::kSlack - 1 after them, in steps
// of fixed size: a line is short, and a library call for each costs more
// than the copy (31 million lines on the whole Linux tree).
inline void copy_in_steps(char* d, const char* s, std::size_t n) {
  for (std::size_t i = 0; i < n; i += RecordBuffer::kSlack) std::memcpy(d + i, s + i, RecordBuffer::kSlack);
}

}  // namespace

void ListingPlace::count_lines(LineNumber n) {
  if (n <= 0) return;
  // The line that takes the count past a page's lines brings a header,
  // after which the page holds two lines; so do every kPageLines - 1 after.
  LineNumber first = Pages::kPageLines + 1 - page_lines;
  if (n < first) {
    page_lines += static_cast<int32_t>(n);
    return;
  }
  LineNumber rest = n - first;
  constexpr LineNumber kPerPage = Pages::kPageLines - 1;
  page_number += 1 + rest / kPerPage;
  page_lines = 2 + static_cast<int32_t>(rest % kPerPage);
}

ListingPlace RecordTally::after(ListingPlace from) const {
  from.listing_line += numbered;
  if (page_start_at < 0) {
    from.count_lines(lines);
    return from;
  }
  from.count_lines(page_start_at);
  ++from.page_number;
  from.page_lines = 2;
  from.count_lines(lines - page_start_at);
  return from;
}

namespace {

// The text of one stretch of records: the rules of the list output's lines,
// headers and marks, written into plain buffers.
struct TextMaker {
  const ListingStyle& style;
  ListingPlace& place;
  ListingText& text;
  RecordBuffer& list;
  RecordBuffer& console;  // the list itself when the console is the list output

  void header() {
    ++place.page_number;
    std::string title = page_title(style.title, style.page_width, place.page_number);
    char* d = list.reserve_raw(title.size() + 3);
    d[0] = '\f';
    std::memcpy(d + 1, title.data(), title.size());
    d[title.size() + 1] = '\n';
    d[title.size() + 2] = '\n';
    list.commit_raw(title.size() + 3);
    place.page_lines = 2;
  }
  void count_line() {
    if (++place.page_lines > Pages::kPageLines) header();
    if (!style.marks) return;
    char* d = console.reserve_raw(kMarkBytes);
    console.commit_raw(static_cast<std::size_t>(progress_mark_text(d, place.listing_line) - d));
    if (place.listing_line % 60 == 1) text.marks = true;
  }
};

}  // namespace

void format_records(const char* records, std::size_t n, const ListingStyle& style, ListingPlace& place,
                    NumberText& number, ListingText& text) {
  TextMaker make{style, place, text, text.list, style.one_stream ? text.list : text.console};
  RecordBuffer& list = text.list;
  const char* p = records;
  const char* end = records + n;
  while (p != end) {
    uint32_t head;
    std::memcpy(&head, p, 4);
    p += 4;
    std::size_t len = head >> 2;
    switch (static_cast<RecordKind>(head & 3u)) {
      case RecordKind::kNumbered: {
        make.count_line();
        number.set(place.listing_line);
        std::size_t w = number.length;
        char* d = list.reserve_raw(NumberText::kBytes + 1 + len + RecordBuffer::kSlack);
        number.copy_to(d);
        d[w] = ' ';
        copy_in_steps(d + w + 1, p, len);
        list.commit_raw(w + 1 + len);
        ++place.listing_line;
        break;
      }
      case RecordKind::kContinuation: {
        make.count_line();
        char* d = list.reserve_raw(len + RecordBuffer::kSlack);
        copy_in_steps(d, p, len);
        list.commit_raw(len);
        break;
      }
      case RecordKind::kConsole: {
        // Flushed at once when written, so that a run killed later keeps
        // the message.
        char* d = make.console.reserve_raw(len);
        if (len != 0) std::memcpy(d, p, len);
        make.console.commit_raw(len);
        text.cuts.push_back({list.size(), style.one_stream ? 0 : text.console.size()});
        break;
      }
      case RecordKind::kPageStart:
        make.header();
        break;
    }
    p += len;
  }
}

void write_listing_text(Pages& pages, const ListingText& text) {
  OutStream& list = pages.out();
  OutStream& console = *pages.console;
  const bool one_stream = &list == &console;
  std::size_t l = 0;
  std::size_t c = 0;
  // Each stream's bytes in order, the console's up to each message before
  // the list's after it, as the lines and messages came.
  for (const ListingText::Cut& cut : text.cuts) {
    list.write(text.list.data() + l, cut.list - l);
    l = cut.list;
    if (!one_stream) {
      console.write(text.console.data() + c, cut.console - c);
      c = cut.console;
    }
    console.flush();
  }
  list.write(text.list.data() + l, text.list.size() - l);
  if (!one_stream) console.write(text.console.data() + c, text.console.size() - c);
  if (text.marks) pages.flush_marks_when_due();
}

void ListingNumbers::move_to(const ListingPlace& place) {
  listing_line = place.listing_line;
  pages->page_number = place.page_number;
  pages->page_lines = place.page_lines;
}

ListingStyle ListingNumbers::style() const {
  const Pages& p = *pages;
  ListingStyle s;
  s.title = *p.top_file_name;
  s.page_width = p.settings->page_width;
  s.marks = !p.report_phase && p.list_file != nullptr && !p.settings->quiet;
  s.one_stream = p.list_file == nullptr || p.list_file == p.console;
  return s;
}

void ListingNumbers::replay(const char* records, std::size_t n) {
  ListingPlace at = place();
  text.clear();
  format_records(records, n, style(), at, listing_text, text);
  move_to(at);
  write_listing_text(*pages, text);
}

}  // namespace qz
