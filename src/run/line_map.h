// Where each numbered listing line came from: its file and its line there.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/line_number.h"

namespace qz {

/// A stretch of the listing read from one file: numbered lines from
/// listing_line on are that file's lines from file_line on, one for one.
struct LineSegment {
  LineNumber listing_line;  ///< listing number of the stretch's first line
  LineNumber file_line;     ///< that line's number within its file
  uint32_t file;            ///< index of the file's name in LineMap::names()
};

/// Where a listing number came from.
struct LineOrigin {
  uint32_t file;                 ///< index of the file's name in LineMap::names()
  const std::string* file_name;  ///< the file as it was handed to process_file
  LineNumber file_line;          ///< the line within that file
};

/// The map from listing numbers to files and lines that a run records when
/// asked to (Run::line_map). A numbered line advances the listing number and
/// the file's line number together, so the map needs one segment where a
/// file starts and one where an included file hands back to its includer.
class LineMap {
 public:
  /// Records that the numbered line listing_line is file_name's line file_line,
  /// and so on one for one until the next segment. Called with the listing
  /// numbers of every line before it written.
  void open_segment(LineNumber listing_line, const std::string& file_name, LineNumber file_line);
  /// Records the listing number the next numbered line would have carried:
  /// every number below it was written.
  void close(LineNumber next_listing_line) { end_ = next_listing_line; }
  /// The file of the last segment that begins at or before listing number
  /// n (0 when there is none): the file of line n once it is mapped, also
  /// before the map is closed.
  uint32_t file_at(LineNumber n) const;
  /// The file and line of listing number n; false when no line has it.
  bool locate(LineNumber n, LineOrigin& origin) const;
  /// One past the last listing number written (1 for an empty listing).
  LineNumber end() const { return end_; }
  /// The segments, their listing numbers ascending.
  const std::vector<LineSegment>& segments() const { return segments_; }
  /// The distinct file names, in the order first seen.
  const std::vector<std::string>& names() const { return names_; }

 private:
  /// The segments, in listing order, no two with the same first number.
  std::vector<LineSegment> segments_;
  /// Each file name once; segments name files by index.
  std::vector<std::string> names_;
  /// Index of each name in names_.
  std::unordered_map<std::string, uint32_t> name_index_;
  /// One past the last listing number written.
  LineNumber end_ = 1;
};

}  // namespace qz
