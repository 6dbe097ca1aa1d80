// An identifier's places from one view of the index, each with its kind,
// its role and its line's text, handed to the one rendering of entries
// (render/entry) for the page and written as JSON for the API. Made per
// request on a serving thread; bounded by kMostPlaces. Easy to break: the
// places' views point into the FoundEntry and the view it came from, so
// both must outlive them.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "render/entry.h"
#include "serve/served_index.h"

namespace qz {

/// Most places an entry reads the text of; the rest are counted only.
inline constexpr std::size_t kMostPlaces = 20000;

/// An identifier's places, in the order an entry shows them.
struct FoundEntry {
  std::string name;                 ///< the identifier
  std::vector<EntryPlace> places;   ///< ordered (order_places); `where` is 1 when the file is served
  std::deque<std::string> strings;  ///< the served file names and the line texts the places view
  std::size_t total = 0;            ///< places in the index, kept or not
  bool truncated = false;           ///< more than kMostPlaces: the rest left out
};

/// Finds name's places in view with their lines' text (read from the
/// served files, each once); false with the reason (a damaged index).
bool find_entry(const IndexView& view, std::string_view name, FoundEntry& entry, std::string* why);

/// Appends the entry as the API's JSON object: name, definitions,
/// declarations, references (each place with file, line, column, kind and
/// text), total and truncated.
void append_entry_json(std::string& out, const FoundEntry& entry);

}  // namespace qz
