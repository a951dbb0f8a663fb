#pragma once
// The LoRA adapters the model server holds: which are loaded, which of them is
// the writer adapter, and the per-request "lora" list through which each chat
// request switches on the adapter it wants and every other one off.

#include <cstdint>
#include <optional>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json_fwd.hpp>

namespace quorvel::engine {

class ModelAccess;

// The writer adapter's file name holds this, whatever the letter case.
inline constexpr std::string_view kWriterAdapterMarker = "quorvel-writer";
// "off", exactly, switches the writer adapter off; read on every call.
inline constexpr const char* kWriterSwitchVariable = "QUORVEL_WRITER";

// The writer adapter's id on the engine's server, or none. Asks the server
// (GET /lora-adapters, 5 s) once per base URL and remembers the outcome; a
// server that does not answer is asked again next time. Every answer also
// replaces the process's list of loaded adapter ids, and when the writer
// adapter is there and some adapter is applied globally, every global scale
// is set to 0 (POST /lora-adapters, 10 s), so adapters act only through the
// per-request lists. Never fails.
boost::asio::awaitable<std::optional<std::uint64_t>> load_lora_adapters(ModelAccess& engine);

// The per-request list for the adapters loaded now: [{"id": id, "scale": 1.0
// for the chosen id, else 0.0}, ...] in the server's order; none when no list
// is held (no writer adapter on the last server read).
std::optional<nlohmann::json> lora_request_list(std::optional<std::uint64_t> chosen);

}  // namespace quorvel::engine
