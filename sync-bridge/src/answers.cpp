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
void add_cors(const RequestHead& head, BridgeResponse& response, bool tool_page) {
  const std::string* origin = head.header("origin");
  if (origin != nullptr && (cors_origin_allowed(*origin) || (tool_page && *origin == "null")))
    response.headers.emplace_back("access-control-allow-origin", *origin);
  response.headers.emplace_back("vary", "origin, access-control-request-method, access-control-request-headers");
}

// Every answer is read as the type it names, never as what its bytes look
// like: a JSON error or an empty 404 is never run as a page or a script.
// A route that names it already (in whatever case) keeps its one copy.
void add_nosniff(BridgeResponse& response) {
  for (const auto& [name, value] : response.headers)
    if (boost::beast::iequals(name, "X-Content-Type-Options")) return;
  response.headers.emplace_back("X-Content-Type-Options", "nosniff");
}

}  // namespace detail

BridgeResponse json_response(unsigned status, const json::Value& value) {
  auto text = json::to_text(value);
  if (!text) return BridgeResponse{500, "application/json", R"({"error":"The answer could not be written."})", {}};
  return BridgeResponse{status, "application/json", std::move(*text), {}};
}

BridgeResponse plain(unsigned status, std::string text) {
  return BridgeResponse{status, text.empty() ? std::string() : "text/plain; charset=utf-8", std::move(text), {}};
}

BridgeResponse no_factory() {
  return error_response(500, "The tools are not available here.");
}

BridgeResponse error_response(unsigned status, std::string_view text) {
  return json_response(status, json::Value::object({{"error", std::string(text)}}));
}

}  // namespace quorvel::bridge
