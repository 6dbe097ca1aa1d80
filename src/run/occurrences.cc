#include "run/occurrences.h"

namespace qz {

void OccurrenceNotes::add(const char* name, uint32_t length, std::size_t chars) {
  Note note{};
  note.name_at = static_cast<uint32_t>(names_.size());
  note.length = length;
  note.chars = chars;
  names_.append(name, length);
  notes_.push_back(note);
}

void OccurrenceNotes::place(std::size_t i, const LineLayout& layout, std::size_t line_chars) {
  Note& n = notes_[i];
  n.line = layout.lines_numbered;
  // A token's characters are letters, digits and '_' (no tab, newline or
  // NUL), each one column wide, and a segment breaks only once full: from
  // the piece and column where the token ends, its first character lies
  // `chars` columns back, every piece before the last one full.
  auto end_segment = static_cast<uint32_t>(layout.line_wrapped ? layout.continuations + 1 : 0);
  auto end_column = static_cast<std::size_t>(layout.column);
  auto full = static_cast<std::size_t>(layout.max_line_length);
  uint32_t segment = end_segment;
  std::size_t column = 0;
  if (n.chars <= end_column) {
    column = end_column - n.chars;
  } else {
    std::size_t back = n.chars - end_column;
    std::size_t pieces = (back + full - 1) / full;
    column = pieces * full - back;
    segment -= static_cast<uint32_t>(pieces);
  }
  // Once a continuation is being laid out, the line's numbered segment has
  // been written and counted, in the listing and in the file.
  bool numbered = end_segment != 0;
  n.shown = numbered ? layout.lines_numbered - 1 : layout.lines_numbered;
  n.file_line = numbered ? layout.file_line - 1 : layout.file_line;
  n.column = static_cast<uint32_t>(line_chars - n.chars + 1);
  n.segment = segment;
  n.shown_column = static_cast<uint32_t>(column);
}

void OccurrenceNotes::drop_last(std::size_t n) {
  if (n == 0) return;
  notes_.resize(notes_.size() - n);
  names_.resize(notes_.empty() ? 0 : notes_.back().name_at + notes_.back().length);
}

void OccurrenceNotes::deliver(OccurrenceSink& sink, const LineMap* map, LineNumber unit_base) {
  if (notes_.empty()) return;
  scratch_.resize(notes_.size());
  for (std::size_t i = 0; i < notes_.size(); ++i) {
    const Note& n = notes_[i];
    Occurrence& o = scratch_[i];
    o.name = std::string_view(names_.data() + n.name_at, n.length);
    o.listing_line = unit_base + n.line;
    o.shown_line = unit_base + n.shown;
    o.file = map != nullptr ? map->file_at(o.shown_line) : 0;
    o.file_line = n.file_line;
    o.column = n.column;
    o.segment = n.segment;
    o.shown_column = n.shown_column;
  }
  sink.take(scratch_.data(), scratch_.size());
}

}  // namespace qz
