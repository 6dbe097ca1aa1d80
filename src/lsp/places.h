// The one interface every feature asks: the places of a name and the names
// a search finds, from the kept index (KeptIndex), and the next generation
// of the index taken up after an update. Kept small so that the features
// never depend on how the index answers. Used by the answering thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "index/index_query.h"
#include "kinds/kinds.h"

namespace qz {

/// One place of a name.
struct NamePlace {
  std::string file;     ///< the file, as the index names it, "./" dropped
  uint32_t line = 0;    ///< its line, from 1
  uint32_t column = 0;  ///< 1-based byte column of the name's first character
  Kind kind = Kind::kOther;  ///< what the name is there
};

/// Where the places come from.
class PlaceIndex {
 public:
  /// Virtual, so that indexes are deleted through the base.
  virtual ~PlaceIndex() = default;
  /// Appends the places of name (its definitions alone when definitions);
  /// false with the reason when the index is damaged.
  virtual bool find(std::string_view name, bool definitions, std::vector<NamePlace>& places, std::string* why) = 0;
  /// The names the search finds, sorted and bounded; false with the reason.
  virtual bool names(const NameSearch& search, NameList& out, std::string* why) = 0;
  /// Appends the names holding text after their first character (text:
  /// identifier characters only), sorted; false with the reason.
  virtual bool names_holding(std::string_view text, std::vector<std::string>& out, std::string* why) = 0;
  /// Takes up what an update of the index has made; false with the reason
  /// (the answers then keep coming from the index held).
  virtual bool refresh(std::string* why) = 0;
};

/// The kept index of folder, opened; nullptr with the reason in *why.
std::unique_ptr<PlaceIndex> open_kept_index(const std::string& folder, std::string* why);

/// A file's name as the answers compare names: "./" and empty parts dropped.
std::string plain_name(std::string_view name);

}  // namespace qz
