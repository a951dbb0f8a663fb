#include "quorvel/engine/lora.hpp"

#include <cmath>
#include <cstdlib>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include "llama_http/model_http.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/core/json_members.hpp"
#include "quorvel/core/runtime.hpp"
#include "quorvel/engine/model_access.hpp"

namespace quorvel::engine {

namespace json = core::json;
namespace http = core::http;

namespace {

// The ids of the adapters on the server read last, in the server's order.
// One list for the whole process.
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

// Sets every listed adapter's global scale to 0 when any of them is applied
// by the server itself; the answer does not matter, as requests carry their
// own lists.
void switch_global_scales_off(const ModelEndpoint& endpoint, const json::Value& entries) {
  bool any_applied = false;
  for (const json::Value& entry : entries) any_applied = any_applied || applied_globally(entry);
  if (!any_applied) return;
  std::string body = json::to_text(json::Value(lora_list_all_off(entries))).value_or(std::string());
  (void)detail::model_json_exchange(endpoint, http::Method::Post, "/lora-adapters", std::move(body),
                                    detail::kAdapterScaleTimeout);
}

}  // namespace

namespace detail {

std::optional<json::Value> take_adapter_list(const ModelEndpoint& endpoint) {
  std::optional<json::Value> listed = read_adapter_list(endpoint);
  // No answer, a refused key or a server still loading: nothing is known
  // yet, the next request asks again.
  if (!listed) return std::nullopt;
  switch_global_scales_off(endpoint, *listed);
  loaded_adapter_ids().replace(adapter_ids(*listed));
  return listed;
}

}  // namespace detail

void switch_adapters_off(const ModelEndpoint& endpoint) {
  (void)detail::take_adapter_list(endpoint);
}

boost::asio::awaitable<std::optional<std::uint64_t>> load_lora_adapters(ModelAccess& engine) {
  // Read once per server also with the writer switched off: the requests
  // still have to name every adapter the server holds, at 0.
  const bool off = writer_switched_off();
  const ModelEndpoint endpoint = engine.model_endpoint();
  AdapterCache& cache = engine.writer_adapter_cache();
  if (auto cached = cache.lookup(endpoint.base_url)) co_return off ? std::nullopt : *cached;

  auto reading = core::spawn_blocking([&endpoint] { return detail::take_adapter_list(endpoint); });
  const std::optional<json::Value> listed = co_await std::move(reading);
  if (!listed) co_return std::nullopt;
  const std::optional<std::uint64_t> writer = find_writer(*listed);
  cache.store(endpoint.base_url, writer);
  co_return off ? std::nullopt : writer;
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

std::optional<json::Value> next_lora_off_entry(const json::Value& adapters, std::size_t& cursor) {
  const auto elements = core::json_array_elements(adapters);
  while (cursor < elements.size()) {
    const auto id = detail::adapter_id(elements[cursor++]);
    if (!id) continue;
    json::Value entry = json::Value::object();
    entry["id"] = *id;
    entry["scale"] = 0.0;
    return entry;
  }
  return std::nullopt;
}

std::vector<json::Value> lora_list_all_off(const json::Value& adapters) {
  std::vector<json::Value> out;
  std::size_t cursor = 0;
  while (auto entry = next_lora_off_entry(adapters, cursor)) out.push_back(std::move(*entry));
  return out;
}

std::vector<std::uint64_t> adapter_ids(const json::Value& adapters) {
  std::vector<std::uint64_t> out;
  for (const json::Value& element : core::json_array_elements(adapters))
    if (const auto id = detail::adapter_id(element)) out.push_back(*id);
  return out;
}

}  // namespace quorvel::engine
