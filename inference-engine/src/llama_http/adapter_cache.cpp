/*
 * Remembers, under a lock, the adapter id of one server at a time; storing for another server
 * replaces it.
 */
#include "quorvel/engine/adapter_cache.hpp"

#include <utility>

namespace quorvel::engine {

std::optional<std::optional<std::uint64_t>> AdapterCache::lookup(std::string_view base_url) const {
  std::lock_guard guard(lock_);
  // An empty outer value means nothing is stored for this server; an empty inner one means it was
  // stored as having no adapter.
  if (!entry_ || entry_->base_url != base_url) return std::nullopt;
  return entry_->adapter_id;
}

void AdapterCache::store(std::string base_url, std::optional<std::uint64_t> adapter_id) {
  std::lock_guard guard(lock_);
  entry_ = Entry{std::move(base_url), adapter_id};
}

}  // namespace quorvel::engine
