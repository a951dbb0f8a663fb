#pragma once
// Membership tests over a list of texts: a plain scan for short lists, a
// hash set once a list is long enough that scanning it for every item would
// make a pass quadratic. The texts must outlive the set.

#include <cstddef>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace quorvel::core {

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

}  // namespace quorvel::core
