/*
 * Runs one blocking HTTP request and sorts its outcome into the fields of Exchange, with small
 * helpers for building requests and reading answers.
 */
#include "service_exchange.hpp"

#include <utility>

namespace quorvel::connectors::detail {

namespace http = core::http;

Exchange exchange(http::Request request, std::size_t cap) {
  Exchange out;
  request.on_head = [&](const http::Response& head) {
    out.answered = true;
    out.status = head.status;
    return true;
  };
  request.on_chunk = [&](std::string_view chunk) {
    // The body never exceeds the cap, so this cannot wrap round. With a cap of 10 and 7 bytes
    // held, a chunk of 5 adds 3 and stops the transfer. A body of exactly 10 is not capped.
    const std::size_t room = cap - out.body.size();
    if (chunk.size() > room) {
      out.body.append(chunk.substr(0, room));
      out.capped = true;
      return false;
    }
    out.body.append(chunk);
    return true;
  };
  auto sent = http::send(request);
  // Stopping at the cap comes back as a cancelled send, which is no failure. An error before the
  // head arrived leaves `answered` false instead.
  if (!sent && !(out.capped && sent.error().kind == http::ErrorKind::Cancelled) && out.answered) out.body_failed = true;
  return out;
}

std::string text_member(const core::json::Value& value, const char* key) {
  if (!value.is_object()) return {};
  const auto it = value.find(key);
  return it != value.end() && it->is_string() ? it->get<std::string>() : std::string();
}

http::Request service_request(http::Method method, std::string url, std::chrono::milliseconds timeout,
                              std::string_view user_agent) {
  http::Request request;
  request.method = method;
  request.url = std::move(url);
  request.timeout = timeout;
  request.follow_redirects = false;
  request.headers.add("User-Agent", std::string(user_agent));
  return request;
}

}  // namespace quorvel::connectors::detail
