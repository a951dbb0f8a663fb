/*
 * Counts the viewers heard from lately, by keeping the latest time for each under one lock and
 * dropping stale ones when asked for the count.
 */
#include "quorvel/shell/viewer_registry.hpp"

namespace quorvel::shell {

void ViewerRegistry::heard(std::string_view viewer) {
  const auto at = now_();
  std::lock_guard guard(lock_);
  auto it = seen_.find(viewer);
  if (it == seen_.end())
    seen_.emplace(std::string(viewer), at);
  else
    it->second = at;
}

void ViewerRegistry::forget(std::string_view viewer) {
  std::lock_guard guard(lock_);
  if (auto it = seen_.find(viewer); it != seen_.end()) seen_.erase(it);
}

// Counting also removes entries, so a viewer that has gone silent stays stored until the next
// call.
std::size_t ViewerRegistry::live_viewer_count() {
  const auto at = now_();
  std::lock_guard guard(lock_);
  std::erase_if(seen_, [&](const auto& entry) {
    // Whole seconds: 34.9 s counts as 34 and keeps the entry.
    return std::chrono::duration_cast<std::chrono::seconds>(at - entry.second) >= kStaleAfter;
  });
  return seen_.size();
}

}  // namespace quorvel::shell
