#include "llama_http/model_http.hpp"

#include <utility>

#include "quorvel/core/time.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/engine/chat_stream.hpp"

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

std::expected<json::Value, ExchangeFailure> model_json_exchange(const ModelEndpoint& endpoint, http::Method method,
                                                                std::string_view path, std::string body,
                                                                std::chrono::milliseconds timeout) {
  const auto response =
      http::send(model_request(endpoint, method, path, std::move(body), timeout, kMaxJsonAnswerBytes));
  if (!response) return std::unexpected(ExchangeFailure::NoAnswer);
  if (response->status < 200 || response->status > 299) return std::unexpected(ExchangeFailure::Unusable);
  auto value = json::parse(response->body);
  if (!value) return std::unexpected(ExchangeFailure::Unusable);
  return std::move(*value);
}

std::expected<ModelAnswer, http::Error> model_exchange(http::Request request, bool read_failure_body) {
  std::optional<int> head_status;
  request.on_head = [&](const http::Response& head) {
    head_status = head.status;
    return read_failure_body || (head.status >= 200 && head.status <= 299);
  };
  auto response = http::send(request);
  if (!head_status) {
    if (response) return ModelAnswer{response->status, std::move(response->body), std::nullopt};
    return std::unexpected(std::move(response.error()));
  }
  ModelAnswer answer;
  answer.status = *head_status;
  if (response) {
    answer.body = std::move(response->body);
  } else {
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
  decoder.finish(out);
  return out;
}

std::string adapter_file_name(const json::Value& entry) {
  if (!entry.is_object()) return {};
  const auto path = entry.find("path");
  if (path == entry.end() || !path->is_string()) return {};
  std::string lower = core::unicode::to_lower(path->get_ref<const std::string&>());
  const auto slash = lower.find_last_of("/\\");
  return slash == std::string::npos ? lower : lower.substr(slash + 1);
}

std::optional<std::uint64_t> adapter_id(const json::Value& entry) {
  if (!entry.is_object()) return std::nullopt;
  const auto id = entry.find("id");
  if (id == entry.end()) return std::nullopt;
  if (id->is_number_unsigned()) return id->get<std::uint64_t>();
  if (id->is_number_integer() && id->get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(id->get<std::int64_t>());
  return std::nullopt;
}

std::uint64_t now_unix_seconds() {
  const std::int64_t seconds = core::unix_seconds(std::chrono::system_clock::now());
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

}  // namespace quorvel::engine::detail
