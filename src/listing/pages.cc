#include "listing/pages.h"

namespace qz {

char* progress_mark_text(char* d, LineNumber line) {
  if (line % 60 != 1) {
    *d = '.';
    return d + 1;
  }
  d[0] = '\n';
  d[1] = '<';
  char* e = format_int(d + 2, line, 4);
  e[0] = '>';
  e[1] = ' ';
  return e + 2;
}

void Pages::progress_mark() {
  LineNumber line = *listing_line;
  char* d = console->reserve(kMarkBytes);
  console->commit(static_cast<std::size_t>(progress_mark_text(d, line) - d));
  if (line % 60 == 1) flush_marks_when_due();
}

void Pages::flush_marks_when_due() {
  // The marks are there to be seen while the run goes on: flushed a few
  // times a second, not at every mark, which would cost a write (and a
  // wake-up of the console's writer) every 60 lines.
  auto now = std::chrono::steady_clock::now();
  if (now - marks_shown >= std::chrono::milliseconds(50)) {
    marks_shown = now;
    console->flush();
  }
}

std::string page_title(const std::string& name, int32_t page_width, LineNumber page_number) {
  long long len = static_cast<long long>(name.size());
  long long room = static_cast<long long>(page_width) - 29 - len;
  long long left = 0;
  long long right = 0;
  std::string shown;
  if (room >= 0) {
    left = room / 2;
    right = room - left;
    shown = name;
  } else {
    // Too long for the title: keep the tail that fits the room for a name,
    // since the end of a path is what tells files apart.
    std::size_t keep = page_width > 29 ? static_cast<std::size_t>(page_width - 29) : 0;
    shown = name.substr(name.size() - keep);
  }
  std::string t = "QZ: C XREF Utility ";
  // A "%*c" field always writes its character, so a field of 0 is one space.
  t.append(static_cast<std::size_t>(left > 0 ? left : 1), ' ');
  t += shown;
  t.append(static_cast<std::size_t>(right > 0 ? right : 1), ' ');
  t += " Page ";
  std::string num = std::to_string(page_number);
  if (num.size() < 4) t.append(4 - num.size(), ' ');
  t += num;
  return t;
}

void Pages::print_page_header() {
  ++page_number;
  OutStream& o = out();
  o.put('\f');
  o.write(page_title(*top_file_name, settings->page_width, page_number));
  o.write("\n\n", 2);
  page_lines = 2;
}

void Pages::list_newline() {
  out().put('\n');
  count_output_line();
}

void Pages::list_write_failed() {
  if (list_file != nullptr) list_file->disarm();
  console->write("\nERROR: Write error on list output file - ");
  console->write(settings->list_file_name);
  console->put('\n');
  exit_run(1);
}

}  // namespace qz
