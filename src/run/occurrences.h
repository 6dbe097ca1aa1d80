// Every recorded identifier with the place of its first character, for the
// companion programs: noted on the workers as the listing is laid out, and
// handed to a sink by the ordered stage in listing order. qz itself sets no
// sink and notes nothing.
//
// How the corner cases come out:
// - A token split over a forced break: its first character decides. file_line,
//   column and shown_line are those of the source line (a token never holds a
//   newline); segment and shown_column tell in which piece of the broken line
//   the first character was laid out. listing_line stays the number the
//   report records, which is the next numbered line when the token ends in a
//   continuation (or right at a break), and may then be one past the last
//   line of the whole listing.
// - A file ending without a newline: its last line is listed as a line of
//   its own when the file ends, so no line joins two files and every
//   occurrence lies wholly in one file.
// - A token across a read-block boundary: its place is worked out from where
//   it ends and from how many characters it spans, so the boundary does not
//   matter; a token cut to kTokenLimit keeps the place of its first character.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/line_number.h"
#include "listing/listing.h"
#include "run/line_map.h"

namespace qz {

/// One recorded identifier as the companions see it.
struct Occurrence {
  std::string_view name;     ///< the identifier as recorded (cut to kTokenLimit)
  LineNumber listing_line;   ///< the number the report records it under (may be past a break)
  uint32_t file;             ///< index of its file in LineMap::names() (Run::line_map must be set)
  LineNumber file_line;      ///< line of its first character within that file
  uint32_t column;           ///< 1-based byte column of its first character in that source line
                             ///< (CRs dropped as the listing drops them; a tab counts 1 byte)
  LineNumber shown_line;     ///< listing number of the numbered line whose source line holds
                             ///< its first character
  uint32_t segment;          ///< 0: that numbered line's own segment; k: its k-th continuation
  uint32_t shown_column;     ///< 0-based column of its first character in that segment's text
                             ///< (tabs expanded; a NUL earlier in the segment cuts the text
                             ///< shown, not this column)
};

/// Takes occurrences in listing order, on the thread that writes the listing, batch by batch.
class OccurrenceSink {
 public:
  /// Virtual, for the companions' sinks.
  virtual ~OccurrenceSink() = default;
  /// The next n occurrences, in listing order, before the lines that hold
  /// them are written; the names live only during the call.
  virtual void take(const Occurrence* occurrences, std::size_t n) = 0;
};

/// The occurrences a worker notes in one chunk, with the unit's numbers:
/// lines count the numbered lines of the unit before them, as the chunk's
/// identifiers do, until the ordered stage adds where the unit began.
class OccurrenceNotes {
 public:
  /// Notes the next identifier, `length` bytes of name that span `chars`
  /// characters of the source (more when it was cut); its place follows
  /// with place().
  void add(const char* name, uint32_t length, std::size_t chars);
  /// Sets the place of note i from the layout's state once every character
  /// up to the identifier's end is laid out, `line_chars` being the
  /// characters of its source line up to there.
  void place(std::size_t i, const LineLayout& layout, std::size_t line_chars);
  /// Forgets the last n notes (identifiers that will never be placed).
  void drop_last(std::size_t n);
  /// Notes held.
  std::size_t size() const { return notes_.size(); }
  /// True when the notes are to be handed over with their chunk.
  bool full() const { return notes_.size() >= kMaxNotes; }
  /// Bytes of memory the notes hold.
  std::size_t footprint() const { return notes_.capacity() * sizeof(Note) + names_.capacity(); }
  /// Forgets the notes, keeping their room.
  void clear() {
    notes_.clear();
    names_.clear();
  }
  /// Hands every note to sink, its lines counted from unit_base, its file
  /// found in map (0 without one).
  void deliver(OccurrenceSink& sink, const LineMap* map, LineNumber unit_base);

  /// Notes that fill a chunk.
  static constexpr std::size_t kMaxNotes = std::size_t{1} << 14;

 private:
  /// One identifier, placed within its unit.
  struct Note {
    uint32_t name_at;        ///< where its name begins in names_
    uint32_t length;         ///< bytes of name
    std::size_t chars;       ///< characters it spans in the source
    LineNumber line;         ///< numbered lines of the unit laid out at its end
    LineNumber shown;        ///< numbered lines of the unit before its source line's
    LineNumber file_line;    ///< its source line within its file
    uint32_t column;         ///< 1-based column of its first character
    uint32_t segment;        ///< the piece of the line its first character is in
    uint32_t shown_column;   ///< its first character's column in that piece
  };
  std::vector<Note> notes_;          ///< in the order found
  std::string names_;                ///< the names, one after another
  std::vector<Occurrence> scratch_;  ///< what deliver() hands over
};

}  // namespace qz
