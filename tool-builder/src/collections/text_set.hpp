#pragma once
// Membership tests over a list of texts for the collectors (the core's text
// set), and the test of an id against a list that may be absent. Private to
// the collection helpers.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/core/text_set.hpp"

namespace quorvel::builder::detail {

using core::TextSet;

// True when there is no list of ids (every id passes) or `id` is on it.
inline bool admitted(const std::optional<std::span<const std::string>>& ids, const std::string& id) {
  if (!ids) return true;
  for (const std::string& listed : *ids)
    if (listed == id) return true;
  return false;
}

}  // namespace quorvel::builder::detail
