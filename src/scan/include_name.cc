#include "scan/include_name.h"

namespace qz {

namespace {

// A character of an #include line, read straight from the stream: -1 at the
// end of the data or after a read failure.
int include_char(SourceReader& src) {
  int c = src.stream->get();
  if (c != TextStream::kEnd) return c;
  mark_end_of_data(src);
  return -1;
}

IncludeLine failed(SourceReader& src, IncludeLine line, int which, char shown) {
  src.stream->sync();
  line.fileid_error = which;
  line.shown = shown;
  return line;
}

}  // namespace

IncludeLine read_include_name(SourceReader& src, const std::string& include_path) {
  // Every character read here reaches the listing through the stream, so
  // the include line is listed exactly as it stands; nothing of it is scanned.
  IncludeLine line;
  int c;
  do {
    c = include_char(src);
    // The end of the data shows as the end-of-file value, code 255 as %c.
    if (c < 0) return failed(src, std::move(line), 1, '\xff');
  } while (c == ' ' || c == '\t' || c == '\n');
  char close = '\0';
  if (c == '<') {
    line.is_system = true;
    close = '>';
  } else if (c == '"') {
    close = '"';
  } else {
    return failed(src, std::move(line), 2, static_cast<char>(c));
  }
  if (line.is_system) line.name = include_path;
  for (;;) {
    c = include_char(src);
    if (c < 0) return failed(src, std::move(line), 3, close);
    if (c == close) break;
    if (c != ' ') line.name.push_back(static_cast<char>(c));
  }
  // The name is a C string: a NUL read inside it ends it.
  std::size_t nul = line.name.find('\0');
  if (nul != std::string::npos) line.name.resize(nul);
  do {
    c = include_char(src);
  } while (c >= 0 && c != '\n');
  src.stream->sync();
  // A line ended by the end of the data still gets its line end.
  line.needs_line_end = c < 0;
  return line;
}

}  // namespace qz
