// An identifier's entry as the server shows it: its places from the index,
// each with its kind and its line's text, definitions first by kind, then
// declarations, then every other place grouped by file. Made per request on
// a serving thread from one view; bounded by kMostPlaces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/line_number.h"
#include "kinds/kinds.h"
#include "serve/served_index.h"

namespace qz {

/// Most places an entry reads the text of; the rest are counted only.
inline constexpr std::size_t kMostPlaces = 20000;

/// One place of an entry.
struct EntryPlace {
  std::string file;      ///< the file as served (or as the index names it when not served)
  LineNumber line = 0;   ///< its line
  uint32_t column = 0;   ///< 1-based byte column
  Kind kind = Kind::kOther;  ///< what the name is there
  std::string text;      ///< the line's text (empty when the file is not served)
  bool served = false;   ///< the file can be shown
};

/// An identifier's entry.
struct Entry {
  std::string name;                       ///< the identifier
  std::vector<EntryPlace> definitions;    ///< by kind, then in listing order
  std::vector<EntryPlace> declarations;   ///< prototypes and extern declarations
  std::vector<EntryPlace> references;     ///< the rest, in listing order (so grouped by file)
  std::size_t total = 0;                  ///< places in the index, kept or not
  bool truncated = false;                 ///< more than kMostPlaces: the rest left out
};

/// Makes the entry of name from view; false with the reason (a damaged index).
bool make_entry(const IndexView& view, std::string_view name, Entry& entry, std::string* why);

/// The order definitions are shown in: a lower rank first.
int definition_rank(Kind k);

}  // namespace qz
