// "Each file line once": of the items that share a key (a file and a line),
// keep the first, in order. One rule for every lookup that prints a line
// once, whatever its places are. A template, safe on any thread over a
// vector that thread owns. Easy to break: the order kept is the order
// given, so the caller sorts (listing order, definitions first) before.
#pragma once

#include <cstddef>
#include <set>
#include <utility>
#include <vector>

namespace qz {

/// Keeps, in order, the first of the items whose key_of(item) is the same.
template <typename Item, typename KeyOf>
void keep_first_of_each(std::vector<Item>& items, KeyOf key_of) {
  std::set<decltype(key_of(std::declval<const Item&>()))> seen;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (!seen.insert(key_of(items[i])).second) continue;
    if (kept != i) items[kept] = std::move(items[i]);
    ++kept;
  }
  items.erase(items.begin() + static_cast<std::ptrdiff_t>(kept), items.end());
}

}  // namespace qz
