#pragma once
// The LoRA adapters the model server holds: which are loaded, which of them is
// the writer adapter, and the per-request "lora" list through which each chat
// request switches on the adapter it wants and every other one off.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json_fwd.hpp>

namespace quorvel::engine {

class ModelAccess;
struct ModelEndpoint;

// The writer adapter's file name holds this, whatever the letter case.
inline constexpr std::string_view kWriterAdapterMarker = "quorvel-writer";
// "off", exactly, switches the writer adapter off; read on every call.
inline constexpr const char* kWriterSwitchVariable = "QUORVEL_WRITER";

// The writer adapter's id on the engine's server, or none (always none with
// the writer switched off). Reads the server's adapters (GET /lora-adapters,
// 5 s) once per base URL, also with the writer switched off, and remembers
// the outcome; a server that does not answer is asked again next time. Every
// reading also replaces the process's list of loaded adapter ids, and when
// the server applies any adapter by itself, every global scale is set to 0
// (POST /lora-adapters, 10 s). Never fails.
boost::asio::awaitable<std::optional<std::uint64_t>> load_lora_adapters(ModelAccess& engine);

// The per-request list for the adapters loaded now: [{"id": id, "scale": 1.0
// for the chosen id, else 0.0}, ...] in the server's order; none when the
// server read last holds no adapter (or none was read yet). Every chat and
// completion request carries it, since a server applies its global scales to
// a request without a list of its own (and llama-server's read 1.0 after
// --lora-init-without-apply).
std::optional<nlohmann::json> lora_request_list(std::optional<std::uint64_t> chosen);

// Reads the server's adapters and sets every global scale to 0 when any is
// not; the managed server gets this once after each start. Blocking; never
// fails.
void switch_adapters_off(const ModelEndpoint& endpoint);

// {"id": n, "scale": 0.0} for each adapter of the server's list whose "id"
// is a non-negative whole number n, and the ids themselves.
std::vector<nlohmann::json> lora_list_all_off(const nlohmann::json& adapters);
std::optional<nlohmann::json> next_lora_off_entry(const nlohmann::json& adapters, std::size_t& cursor);
std::vector<std::uint64_t> adapter_ids(const nlohmann::json& adapters);

}  // namespace quorvel::engine
