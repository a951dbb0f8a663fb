#pragma once
// The pieces every request to the model server shares: how a request is built
// (bearer key, JSON content type, whole-exchange time-out), how a status and
// an error body are shown, and how an entry of the server's adapter list is
// read.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "quorvel/core/error.hpp"
#include "quorvel/core/http_client.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/engine/endpoint.hpp"

namespace quorvel::engine::detail {

inline constexpr std::chrono::milliseconds kAdapterListTimeout = std::chrono::seconds(5);
inline constexpr std::chrono::milliseconds kAdapterScaleTimeout = std::chrono::seconds(10);

// A global adapter scale this small already counts as switched off.
inline constexpr double kScaleEpsilon = 2.220446049250313e-16;

// A request to endpoint.base_url + path: the endpoint's bearer key when it has
// one (an empty key sends no Authorization at all), the body as JSON for
// every method but GET, only `timeout` over the whole exchange, and no body
// larger than `max_body_bytes`.
core::http::Request model_request(const ModelEndpoint& endpoint, core::http::Method method, std::string_view path,
                                  std::string body, std::chrono::milliseconds timeout, std::uint64_t max_body_bytes);

enum class ExchangeFailure {
  NoAnswer,  // not sent, or no answer came
  Unusable,  // a status outside 200 to 299, or a body that is not JSON
};

struct ExchangeError {
  ExchangeFailure kind = ExchangeFailure::NoAnswer;
  int status = 0;  // the answer's status, when one came

  // The same question may be answered otherwise soon: no answer, a refused
  // key (401, 403), or a server that is busy or still loading its model
  // (408, 429, 5xx, such as the 503 of loading).
  bool passing() const;
};

// Sends `body` (POST, as JSON) or nothing (GET) to endpoint.base_url + path
// with the endpoint's bearer key and reads the answer as JSON. A refused key
// is said once in the log (note_key_refused). An exchange whose
// `stop_requested` turns true is closed at once and has no answer.
std::expected<core::json::Value, ExchangeError> model_json_exchange(const ModelEndpoint& endpoint,
                                                                    core::http::Method method, std::string_view path,
                                                                    std::string body, std::chrono::milliseconds timeout,
                                                                    std::function<bool()> stop_requested = {});

// Whether the status says the key was not taken (401, 403).
bool key_refused(int status);
// Says once for the server that it refuses the key it is sent (or, for an
// outside server, which gets none, that it asks for one).
void note_key_refused(const ModelEndpoint& endpoint, int status);

// The server's adapter list (GET /lora-adapters, 5 s) as both adapter
// lookups read it: its entries (none when the answer is not a list, which is
// remembered as "no adapters" for that server), or nothing at all when the
// answer may differ soon (ExchangeError::passing), so that the next lookup
// asks again. A server without the route is said once in the log.
std::optional<core::json::Value> read_adapter_list(const ModelEndpoint& endpoint);
// read_adapter_list, and what every reading of it does besides: the ids
// become the process's list of loaded adapters (lora_request_list), and a
// server that applies any adapter by itself has every global scale set to 0.
std::optional<core::json::Value> take_adapter_list(const ModelEndpoint& endpoint);

// What one blocking exchange gave when an answer's head arrived.
struct ModelAnswer {
  int status = 0;
  // The whole body; empty when it was not read (see body_error).
  std::string body;
  // The head came but the body did not arrive whole (or was not read).
  std::optional<core::http::Error> body_error;

  bool success() const { return status >= 200 && status <= 299; }
};

// Runs `request` (its on_head is taken over). An error means no answer's head
// arrived. With `read_failure_body` false the body of an answer outside 200
// to 299 is not read: the transfer stops at its head.
std::expected<ModelAnswer, core::http::Error> model_exchange(core::http::Request request, bool read_failure_body);

// An inference error whose message is `prefix` followed by `what`.
inline core::CoreError server_failure(std::string_view prefix, std::string_view what) {
  std::string text(prefix);
  text += what;
  return core::CoreError::inference(std::move(text));
}

// "400 Bad Request"; a code without a standard phrase: "599 <unknown status code>".
std::string status_text(int status);
// The bytes as text, every invalid UTF-8 sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// The last component of an adapter entry's "path" (after the last "/" or
// "\"), lower-cased; empty when the entry has no string path.
std::string adapter_file_name(const core::json::Value& entry);
// The entry's "id" when it is a non-negative integer.
std::optional<std::uint64_t> adapter_id(const core::json::Value& entry);

// Whole seconds since 1970 for the last-use cell; 0 when the clock reads
// earlier.
std::uint64_t now_unix_seconds();

}  // namespace quorvel::engine::detail
