/*
 * Turns fnmatch's zero-on-match result into a bool; an error counts as no match.
 */
#include "base/name_match.h"

#include <fnmatch.h>

namespace qz {

bool name_matches(const std::string& pattern, const std::string& name) {
  return fnmatch(pattern.c_str(), name.c_str(), 0) == 0;
}

}  // namespace qz
