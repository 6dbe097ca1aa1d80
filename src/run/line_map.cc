#include "run/line_map.h"

#include <algorithm>

namespace qz {

void LineMap::open_segment(LineNumber listing_line, const std::string& file_name,
                           LineNumber file_line) {
  auto [it, added] = name_index_.try_emplace(file_name, static_cast<uint32_t>(names_.size()));
  if (added) names_.push_back(file_name);
  LineSegment segment{listing_line, file_line, it->second};
  // A file that gave no numbered line (an empty one) leaves a segment that
  // the next one starts at the same number; the later one holds.
  if (!segments_.empty() && segments_.back().listing_line == listing_line) {
    segments_.back() = segment;
  } else {
    segments_.push_back(segment);
  }
  if (listing_line >= end_) end_ = listing_line;
}

uint32_t LineMap::file_at(LineNumber n) const {
  auto after = std::upper_bound(segments_.begin(), segments_.end(), n,
                                [](LineNumber v, const LineSegment& s) { return v < s.listing_line; });
  return after == segments_.begin() ? 0 : (after - 1)->file;
}

bool LineMap::locate(LineNumber n, LineOrigin& origin) const {
  if (n < 1 || n >= end_) return false;
  auto after = std::upper_bound(segments_.begin(), segments_.end(), n,
                                [](LineNumber v, const LineSegment& s) { return v < s.listing_line; });
  if (after == segments_.begin()) return false;
  const LineSegment& s = *(after - 1);
  origin.file = s.file;
  origin.file_name = &names_[s.file];
  origin.file_line = s.file_line + (n - s.listing_line);
  return true;
}

}  // namespace qz
