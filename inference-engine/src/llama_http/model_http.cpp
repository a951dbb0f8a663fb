/*
 * Builds requests to the model server, runs them and turns their outcome into values, with no
 * exception thrown here for a failed exchange. JSON questions go from model_json_exchange through
 * model_request to http::send; read_adapter_list sits on top and uses ExchangeError::passing to
 * choose between asking again and settling on an empty list. model_exchange takes a request
 * already built and keeps the status apart from the body. Refused keys and a missing adapter route
 * end in note_server_once, and the remaining helpers read statuses, text and adapter entries.
 */
#include "llama_http/model_http.hpp"

#include <utility>

#include "quorvel/core/time.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/engine/chat_stream.hpp"
#include "quorvel/engine/server_notes.hpp"

namespace quorvel::engine::detail {

namespace http = core::http;
namespace json = core::json;

namespace {

// Far above any answer the JSON routes give (120 tokens with their values, a
// short adapter list); a server that sends more is not one to trust.
constexpr std::uint64_t kMaxJsonAnswerBytes = 16u * 1024u * 1024u;

}  // namespace

http::Request model_request(const ModelEndpoint& endpoint, http::Method method, std::string_view path, std::string body,
                            std::chrono::milliseconds timeout, std::uint64_t max_body_bytes) {
  http::Request request;
  request.method = method;
  request.url = endpoint.base_url + std::string(path);
  if (!endpoint.key.empty()) request.headers.add("Authorization", "Bearer " + endpoint.key);
  if (method != http::Method::Get) {
    request.headers.add("Content-Type", "application/json");
    request.body = std::move(body);
  }
  request.timeout = timeout;
  // Only the whole exchange is bounded, as for every model request.
  request.connect_timeout = std::chrono::milliseconds(0);
  request.max_body_bytes = max_body_bytes;
  return request;
}

bool ExchangeError::passing() const {
  // NoAnswer carries status 0, which would match none of the status tests below.
  if (kind == ExchangeFailure::NoAnswer) return true;
  // Everything else is lasting: a 404, but also a 200 whose body was not JSON, since that error
  // keeps its 2xx status.
  return key_refused(status) || status == 408 || status == 429 || (status >= 500 && status <= 599);
}

std::expected<json::Value, ExchangeError> model_json_exchange(const ModelEndpoint& endpoint, http::Method method,
                                                              std::string_view path, std::string body,
                                                              std::chrono::milliseconds timeout,
                                                              std::function<bool()> stop_requested) {
  http::Request request = model_request(endpoint, method, path, std::move(body), timeout, kMaxJsonAnswerBytes);
  request.stop_requested = std::move(stop_requested);
  const auto response = http::send(request);
  if (!response) return std::unexpected(ExchangeError{ExchangeFailure::NoAnswer, 0});
  if (response->status < 200 || response->status > 299) {
    // Of the failing statuses only 401 and 403 leave a note here; a 503, for example, is just
    // returned to the caller.
    if (key_refused(response->status)) note_key_refused(endpoint, response->status);
    return std::unexpected(ExchangeError{ExchangeFailure::Unusable, response->status});
  }
  auto value = json::parse(response->body);
  // The status is within 200 to 299 here, so passing() gives false and read_adapter_list settles
  // on an empty list instead of nullopt.
  if (!value) return std::unexpected(ExchangeError{ExchangeFailure::Unusable, response->status});
  return std::move(*value);
}

bool key_refused(int status) {
  return status == 401 || status == 403;
}

void note_key_refused(const ModelEndpoint& endpoint, int status) {
  std::string text = "The model server at " + endpoint.base_url + " answers " + status_text(status) + " to ";
  if (endpoint.key.empty()) {
    text +=
        "requests without a key. Quorvel sends no key to a server at an address of your choosing; use one that asks "
        "for none.";
  } else {
    text += "the key of the server Quorvel started, so it is not that server.";
  }
  // Both refusals share the topic "key", so a 403 that follows a 401 from the same base_url adds
  // no second note.
  note_server_once(endpoint.base_url, "key", text);
}

std::optional<json::Value> read_adapter_list(const ModelEndpoint& endpoint) {
  auto listed = model_json_exchange(endpoint, http::Method::Get, "/lora-adapters", {}, kAdapterListTimeout);
  if (listed) {
    if (listed->is_array()) return std::move(*listed);
    return json::Value::array();
  }
  // nullopt and an empty array must stay distinct: the first leaves the question open, the second
  // answers it with no adapters.
  if (listed.error().passing()) return std::nullopt;
  const int status = listed.error().status;
  // Other lasting failures, such as a 400, give the same empty list but without a note.
  if (status == 404 || status == 405 || status == 501) {
    note_server_once(endpoint.base_url, "adapter list",
                     "The model server at " + endpoint.base_url + " has no adapter list (GET /lora-adapters answered " +
                         status_text(status) + "), so Quorvel's adapters are not used with it. llama-server build " +
                         std::to_string(kMinimumLlamaServerBuild) + " or newer has it.");
  }
  return json::Value::array();
}

std::expected<ModelAnswer, http::Error> model_exchange(http::Request request, bool read_failure_body) {
  std::optional<int> head_status;
  // Captures this function's locals by reference, so it may only run while the send below is in
  // progress. The head's status is stored before the decision to go on, so it survives a transfer
  // that stops here.
  request.on_head = [&](const http::Response& head) {
    head_status = head.status;
    return read_failure_body || (head.status >= 200 && head.status <= 299);
  };
  auto response = http::send(request);
  // With no head seen, a response that came all the same still counts as a full answer; only an
  // error is passed on as one.
  if (!head_status) {
    if (response) return ModelAnswer{response->status, std::move(response->body), std::nullopt};
    return std::unexpected(std::move(response.error()));
  }
  ModelAnswer answer;
  answer.status = *head_status;
  if (response) {
    answer.body = std::move(response->body);
  } else {
    // A failure after the head is not returned as unexpected, or the caller would lose the status.
    // A 500 with read_failure_body false thus gives status 500, an empty body and body_error set.
    answer.body_error = std::move(response.error());
  }
  return answer;
}

std::string status_text(int status) {
  std::string out = std::to_string(status);
  out += ' ';
  const std::string_view phrase = http::reason_phrase(status);
  out += phrase.empty() ? std::string_view("<unknown status code>") : phrase;
  return out;
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  Utf8StreamDecoder decoder;
  decoder.decode(bytes, out);
  // Without this, a character cut off by the end of the bytes would vanish: "a" followed by E2 82
  // gives "a" and one U+FFFD.
  decoder.finish(out);
  return out;
}

std::string adapter_file_name(const json::Value& entry) {
  if (!entry.is_object()) return {};
  const auto path = entry.find("path");
  if (path == entry.end() || !path->is_string()) return {};
  std::string lower = core::unicode::to_lower(path->get_ref<const std::string&>());
  const auto slash = lower.find_last_of("/\\");
  // Both separators count on every platform: "C:\Loras\Tone.gguf" gives "tone.gguf". A path ending
  // in a separator gives an empty name.
  return slash == std::string::npos ? lower : lower.substr(slash + 1);
}

std::optional<std::uint64_t> adapter_id(const json::Value& entry) {
  if (!entry.is_object()) return std::nullopt;
  const auto id = entry.find("id");
  if (id == entry.end()) return std::nullopt;
  if (id->is_number_unsigned()) return id->get<std::uint64_t>();
  // A non-negative id may also be held as a signed number; the sign is checked before the cast, so
  // -1 gives nothing instead of a huge id.
  if (id->is_number_integer() && id->get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(id->get<std::int64_t>());
  return std::nullopt;
}

std::uint64_t now_unix_seconds() {
  const std::int64_t seconds = core::unix_seconds(std::chrono::system_clock::now());
  // A plain cast would turn -1 into 18446744073709551615, a time far in the future.
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

}  // namespace quorvel::engine::detail
