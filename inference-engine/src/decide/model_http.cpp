#include "decide/model_http.hpp"

#include <cstdint>
#include <utility>

namespace quorvel::engine::detail {

namespace {

// Far above any answer these routes give (120 tokens with their values, a
// short adapter list); a server that sends more is not one to trust.
constexpr std::uint64_t kMaxAnswerBytes = 16u * 1024u * 1024u;

}  // namespace

std::expected<core::json::Value, ExchangeFailure> model_json_exchange(const ModelEndpoint& endpoint,
                                                                      core::http::Method method, std::string_view path,
                                                                      std::string body,
                                                                      std::chrono::milliseconds timeout) {
  namespace http = core::http;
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
  request.max_body_bytes = kMaxAnswerBytes;

  const auto response = http::send(request);
  if (!response) return std::unexpected(ExchangeFailure::NoAnswer);
  if (response->status < 200 || response->status > 299) return std::unexpected(ExchangeFailure::Unusable);
  auto value = core::json::parse(response->body);
  if (!value) return std::unexpected(ExchangeFailure::Unusable);
  return std::move(*value);
}

}  // namespace quorvel::engine::detail
