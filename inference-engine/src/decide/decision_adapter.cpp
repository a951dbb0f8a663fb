// Finding the decision adapter among the adapters the server has loaded. The
// reading switches off every adapter the server applies by itself; the
// decision passes switch this one on in their own lists.

#include <cstdlib>
#include <utility>

#include "llama_http/model_http.hpp"
#include "quorvel/engine/decide.hpp"

namespace quorvel::engine {

namespace json = core::json;

namespace {

// Decisions through the adapter only when this variable says so exactly.
constexpr const char* kDecisionsVariable = "QUORVEL_DECISIONS";
constexpr std::string_view kDecisionsByAdapter = "adapter";
// The decision adapter's file name holds this, whatever the letter case.
constexpr std::string_view kAdapterMarker = "tarvo";

bool decisions_by_adapter() {
  const char* value = std::getenv(kDecisionsVariable);
  return value != nullptr && std::string_view(value) == kDecisionsByAdapter;
}

std::optional<std::uint64_t> find_decision_adapter(const json::Value& adapters) {
  if (!adapters.is_array()) return std::nullopt;
  for (const json::Value& adapter : adapters) {
    if (!adapter.is_object()) continue;
    if (detail::adapter_file_name(adapter).find(kAdapterMarker) == std::string::npos) continue;
    if (const auto id = detail::adapter_id(adapter)) return id;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::uint64_t> decision_adapter_id(DecisionEngine& engine) {
  if (!decisions_by_adapter()) return std::nullopt;
  const ModelEndpoint endpoint = engine.model_endpoint();
  DecisionAdapterCache& cache = engine.decision_adapter_cache();
  if (auto cached = cache.lookup(endpoint.base_url)) return *cached;

  const std::optional<json::Value> adapters = detail::take_adapter_list(endpoint);
  // No answer, a refused key, or a server still loading its model: nothing is
  // remembered, so the next decision asks again once the server is ready.
  if (!adapters) return std::nullopt;

  const std::optional<std::uint64_t> outcome = find_decision_adapter(*adapters);
  cache.store(endpoint.base_url, outcome);
  return outcome;
}

}  // namespace quorvel::engine
