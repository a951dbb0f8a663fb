#include "quorvel/engine/lora.hpp"

#include <cmath>
#include <cstdlib>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include "llama_http/model_http.hpp"
#include "quorvel/builder/collections/json_collectors.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/core/runtime.hpp"
#include "quorvel/engine/model_access.hpp"

namespace quorvel::engine {

namespace json = core::json;
namespace http = core::http;

namespace {

// The ids of the adapters on the server read last, in the server's order;
// empty when it had no writer adapter. One list for the whole process.
class LoadedAdapterIds {
 public:
  void replace(std::vector<std::uint64_t> ids) {
    std::unique_lock guard(lock_);
    ids_ = std::move(ids);
  }
  template <class F>
  auto read(F&& f) const {
    std::shared_lock guard(lock_);
    return f(ids_);
  }

 private:
  mutable std::shared_mutex lock_;
  std::vector<std::uint64_t> ids_;
};

LoadedAdapterIds& loaded_adapter_ids() {
  static LoadedAdapterIds ids;
  return ids;
}

bool writer_switched_off() {
  const char* value = std::getenv(kWriterSwitchVariable);
  return value != nullptr && std::string_view(value) == "off";
}

bool applied_globally(const json::Value& entry) {
  if (!entry.is_object()) return false;
  const auto scale = entry.find("scale");
  return scale != entry.end() && scale->is_number() && std::fabs(scale->get<double>()) > detail::kScaleEpsilon;
}

std::optional<std::uint64_t> find_writer(const json::Value& entries) {
  for (const json::Value& entry : entries) {
    if (detail::adapter_file_name(entry).find(kWriterAdapterMarker) == std::string::npos) continue;
    if (const auto id = detail::adapter_id(entry)) return id;
  }
  return std::nullopt;
}

}  // namespace

boost::asio::awaitable<std::optional<std::uint64_t>> load_lora_adapters(ModelAccess& engine) {
  if (writer_switched_off()) co_return std::nullopt;
  const ModelEndpoint endpoint = engine.model_endpoint();
  AdapterCache& cache = engine.writer_adapter_cache();
  if (auto cached = cache.lookup(endpoint.base_url)) co_return *cached;

  const std::optional<json::Value> listed =
      co_await core::spawn_blocking([&endpoint] { return detail::read_adapter_list(endpoint); });
  // No answer, a refused key or a server still loading: nothing is
  // remembered, the next request asks again.
  if (!listed) co_return std::nullopt;

  const json::Value& entries = *listed;
  const std::optional<std::uint64_t> writer = find_writer(entries);
  std::vector<std::uint64_t> ids;
  if (writer) {
    bool any_applied = false;
    for (const json::Value& entry : entries) any_applied = any_applied || applied_globally(entry);
    ids = builder::adapter_ids(entries);
    if (any_applied) {
      std::string body = json::to_text(json::Value(builder::lora_list_all_off(entries))).value_or(std::string());
      // Whatever the server answers, requests carry their own lists.
      co_await core::spawn_blocking([&endpoint, &body] {
        (void)detail::model_json_exchange(endpoint, http::Method::Post, "/lora-adapters", std::move(body),
                                          detail::kAdapterScaleTimeout);
      });
    }
  }
  loaded_adapter_ids().replace(std::move(ids));
  cache.store(endpoint.base_url, writer);
  co_return writer;
}

std::optional<json::Value> lora_request_list(std::optional<std::uint64_t> chosen) {
  return loaded_adapter_ids().read([&](const std::vector<std::uint64_t>& ids) -> std::optional<json::Value> {
    if (ids.empty()) return std::nullopt;
    json::Value list = json::Value::array();
    for (const std::uint64_t id : ids)
      list.push_back(json::Value::object({{"id", id}, {"scale", chosen && *chosen == id ? 1.0 : 0.0}}));
    return list;
  });
}

}  // namespace quorvel::engine
