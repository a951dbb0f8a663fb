#include "service_exchange.hpp"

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
  if (!sent && !(out.capped && sent.error().kind == http::ErrorKind::Cancelled) && out.answered) out.body_failed = true;
  return out;
}

std::string text_member(const core::json::Value& value, const char* key) {
  if (!value.is_object()) return {};
  const auto it = value.find(key);
  return it != value.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace quorvel::connectors::detail
