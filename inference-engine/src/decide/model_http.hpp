#pragma once
// The JSON exchanges a decision has with the model server.

#include <chrono>
#include <expected>
#include <string>
#include <string_view>

#include "quorvel/core/http_client.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/engine/endpoint.hpp"

namespace quorvel::engine::detail {

// Model requests are bounded only by the engine's client limit.
inline constexpr std::chrono::milliseconds kModelRequestTimeout = std::chrono::seconds(1800);
inline constexpr std::chrono::milliseconds kAdapterListTimeout = std::chrono::seconds(5);
inline constexpr std::chrono::milliseconds kAdapterScaleTimeout = std::chrono::seconds(10);

enum class ExchangeFailure {
  NoAnswer,  // not sent, or no answer came
  Unusable,  // a status outside 200 to 299, or a body that is not JSON
};

// Sends `body` (POST, as JSON) or nothing (GET) to endpoint.base_url + path
// with the endpoint's bearer key and reads the answer as JSON.
std::expected<core::json::Value, ExchangeFailure> model_json_exchange(const ModelEndpoint& endpoint,
                                                                      core::http::Method method, std::string_view path,
                                                                      std::string body,
                                                                      std::chrono::milliseconds timeout);

}  // namespace quorvel::engine::detail
