#pragma once
// What one lookup of a LoRA adapter on the model server found, kept per base
// URL for the life of the engine.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel::engine {

// Only the last server asked is remembered. The lock is held while the entry
// is read or written, never across a request, so two lookups that miss at once
// both ask the server and the later store wins.
class AdapterCache {
 public:
  // The outcome stored for exactly this base URL (an id, or none found);
  // nullopt when the entry belongs to another URL or nothing is stored yet.
  std::optional<std::optional<std::uint64_t>> lookup(std::string_view base_url) const;
  // Replaces the entry.
  void store(std::string base_url, std::optional<std::uint64_t> adapter_id);

 private:
  struct Entry {
    std::string base_url;
    std::optional<std::uint64_t> adapter_id;
  };
  mutable std::mutex lock_;
  std::optional<Entry> entry_;
};

}  // namespace quorvel::engine
