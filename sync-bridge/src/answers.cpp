// The answers the routes build (JSON, an error, plain text) and the layers
// every answer passes on its way out.

#include "answers.hpp"

#include <boost/beast/core/string.hpp>

namespace quorvel::bridge {

namespace json = core::json;

namespace detail {

// A tool's page runs sandboxed, so its requests come from the origin
// "null"; they are let read their answers when the page's token admitted
// them (the token, not the origin, is what is trusted).
namespace {

std::optional<std::string_view> allowed_origin(const RequestHead& head, bool tool_page) {
  const std::string* origin = head.header("origin");
  if (origin != nullptr && (cors_origin_allowed(*origin) || (tool_page && *origin == "null"))) return *origin;
  return std::nullopt;
}

// Every answer is read as the type it names, never as what its bytes look
// like: a JSON error or an empty 404 is never run as a page or a script.
// A route that names it already (in whatever case) keeps its one copy.
bool needs_nosniff(const BridgeResponse& response) {
  for (const auto& [name, value] : response.headers)
    if (boost::beast::iequals(name, kNosniffName)) return false;
  return true;
}

}  // namespace

void add_cors(const RequestHead& head, BridgeResponse& response, bool tool_page) {
  if (const auto origin = allowed_origin(head, tool_page)) response.headers.emplace_back(kAllowOriginName, *origin);
  response.headers.emplace_back(kVaryName, kVaryText);
}

EveryAnswerHeaders every_answer_headers(const RequestHead& head, const BridgeResponse& response, bool tool_page) {
  return EveryAnswerHeaders{allowed_origin(head, tool_page), needs_nosniff(response)};
}

void add_every_answer_headers(const EveryAnswerHeaders& added, BridgeResponse& response) {
  response.headers.reserve(response.headers.size() + 3);
  if (added.allow_origin) response.headers.emplace_back(kAllowOriginName, *added.allow_origin);
  response.headers.emplace_back(kVaryName, kVaryText);
  if (added.nosniff) response.headers.emplace_back(kNosniffName, kNosniffText);
}

}  // namespace detail

BridgeResponse json_response(unsigned status, const json::Value& value) {
  auto text = json::to_text(value);
  if (!text) return BridgeResponse{500, "application/json", R"({"error":"The answer could not be written."})", {}};
  return BridgeResponse{status, "application/json", std::move(*text), {}};
}

std::string_view ContentType::fixed(std::string_view text) {
  static constexpr std::string_view kFixed[] = {"application/json", "text/html; charset=utf-8",
                                                "text/plain; charset=utf-8"};
  for (const std::string_view kept : kFixed)
    if (text == kept) return kept;
  return {};
}

BridgeResponse plain(unsigned status, std::string text) {
  ContentType type = text.empty() ? ContentType() : ContentType("text/plain; charset=utf-8");
  return BridgeResponse{status, std::move(type), std::move(text), {}};
}

BridgeResponse no_factory() {
  return error_response(500, "The tools are not available here.");
}

BridgeResponse error_response(unsigned status, std::string_view text) {
  return json_response(status, json::Value::object({{"error", std::string(text)}}));
}

}  // namespace quorvel::bridge
