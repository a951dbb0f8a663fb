#pragma once
// Membership tests over a list of texts for the collectors: a plain scan for
// short lists, a hash set once a list is long enough that scanning it for
// every item would make a pass quadratic. Private to the collection helpers.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace quorvel::builder::detail {

class TextSet {
 public:
  template <class Texts>
  explicit TextSet(const Texts& texts) {
    for (const auto& text : texts) views_.emplace_back(text);
    if (views_.size() > kScanLimit) hashed_.insert(views_.begin(), views_.end());
  }

  bool contains(std::string_view text) const {
    if (!hashed_.empty()) return hashed_.contains(text);
    for (std::string_view v : views_)
      if (v == text) return true;
    return false;
  }

  bool empty() const { return views_.empty(); }

 private:
  static constexpr std::size_t kScanLimit = 12;
  std::vector<std::string_view> views_;
  std::unordered_set<std::string_view> hashed_;
};

// True when there is no list of ids (every id passes) or `id` is on it.
inline bool admitted(const std::optional<std::span<const std::string>>& ids, const std::string& id) {
  if (!ids) return true;
  for (const std::string& listed : *ids)
    if (listed == id) return true;
  return false;
}

}  // namespace quorvel::builder::detail
