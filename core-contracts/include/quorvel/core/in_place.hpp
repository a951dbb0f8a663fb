#pragma once
// The one pass every in-place filter makes: items are tested first to last,
// exactly once each (so a test may record what it keeps), and the kept ones
// close up in their order.

#include <cstddef>
#include <utility>
#include <vector>

namespace quorvel::core {

template <class T, class Goes>
void remove_in_order(std::vector<T>& items, Goes goes) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (goes(items[i])) continue;
    if (kept != i) items[kept] = std::move(items[i]);
    ++kept;
  }
  items.erase(items.begin() + static_cast<std::ptrdiff_t>(kept), items.end());
}

}  // namespace quorvel::core
