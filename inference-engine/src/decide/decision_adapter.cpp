// Finding the decision adapter among the adapters the server has loaded, and
// keeping it switched off for every request but the decision passes.

#include <cmath>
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

struct FoundAdapter {
  std::uint64_t id;
  double scale;
};

std::optional<FoundAdapter> find_decision_adapter(const json::Value& adapters) {
  if (!adapters.is_array()) return std::nullopt;
  for (const json::Value& adapter : adapters) {
    if (!adapter.is_object()) continue;
    if (detail::adapter_file_name(adapter).find(kAdapterMarker) == std::string::npos) continue;
    const auto id = detail::adapter_id(adapter);
    if (!id) continue;
    double scale = 0.0;
    if (const auto s = adapter.find("scale"); s != adapter.end() && s->is_number()) scale = s->get<double>();
    return FoundAdapter{*id, scale};
  }
  return std::nullopt;
}

// Sets the adapter's global scale to zero so that requests without their own
// adapter list do not get it; the answer does not matter.
void switch_adapter_off(const ModelEndpoint& endpoint, std::uint64_t id) {
  json::Value entry = json::Value::object();
  entry["id"] = id;
  entry["scale"] = 0.0;
  auto body = json::to_text(json::Value::array({std::move(entry)}));
  if (!body) return;
  (void)detail::model_json_exchange(endpoint, core::http::Method::Post, "/lora-adapters", std::move(*body),
                                    detail::kAdapterScaleTimeout);
}

}  // namespace

std::optional<std::uint64_t> decision_adapter_id(DecisionEngine& engine) {
  if (!decisions_by_adapter()) return std::nullopt;
  const ModelEndpoint endpoint = engine.model_endpoint();
  DecisionAdapterCache& cache = engine.decision_adapter_cache();
  if (auto cached = cache.lookup(endpoint.base_url)) return *cached;

  const std::optional<json::Value> adapters = detail::read_adapter_list(endpoint);
  // No answer, a refused key, or a server still loading its model: nothing is
  // remembered, so the next decision asks again once the server is ready.
  if (!adapters) return std::nullopt;

  std::optional<std::uint64_t> outcome;
  if (const auto found = find_decision_adapter(*adapters)) {
    if (std::fabs(found->scale) > detail::kScaleEpsilon) switch_adapter_off(endpoint, found->id);
    outcome = found->id;
  }
  cache.store(endpoint.base_url, outcome);
  return outcome;
}

}  // namespace quorvel::engine
