#include "quorvel/engine/model_failures.hpp"

#include <string>

#include "quorvel/core/json.hpp"

namespace quorvel::engine {

namespace {

namespace json = core::json;

constexpr std::string_view kTooLongMiddle = " tokens; the context holds ";
constexpr std::string_view kUnreadableLead = "The model produced output that does not match the expected";
// What the server says when the requests it answers at once need more of the
// context than it holds.
constexpr std::string_view kServerContextExceeded = "Context size has been exceeded.";

std::optional<std::uint64_t> count_member(const json::Value& error, const char* name) {
  const auto it = error.find(name);
  if (it == error.end() || !it->is_number_unsigned()) return std::nullopt;
  return it->get<std::uint64_t>();
}

}  // namespace

bool is_unreadable_output(std::string_view server_message) {
  return server_message.starts_with(kUnreadableLead);
}

bool is_shared_context_exceeded(std::string_view server_message) {
  return server_message == kServerContextExceeded;
}

std::optional<std::string> server_error_message(std::string_view body) {
  const auto value = json::parse(body);
  if (!value || !value->is_object()) return std::nullopt;
  const auto error = value->find("error");
  if (error == value->end() || !error->is_object()) return std::nullopt;
  const auto message = error->find("message");
  if (message == error->end() || !message->is_string()) return std::nullopt;
  return message->get<std::string>();
}

std::optional<ContextOverflow> context_overflow_in(std::string_view body) {
  const auto value = json::parse(body);
  if (!value || !value->is_object()) return std::nullopt;
  const auto error = value->find("error");
  if (error == value->end() || !error->is_object()) return std::nullopt;
  // The slots share one context: the request fitted, but not beside the
  // others being answered, and the server gives no counts for that.
  const auto message = error->find("message");
  if (message != error->end() && message->is_string() &&
      is_shared_context_exceeded(message->get_ref<const std::string&>()))
    return ContextOverflow{};
  const auto type = error->find("type");
  if (type == error->end() || *type != "exceed_context_size_error") return std::nullopt;
  const auto prompt = count_member(*error, "n_prompt_tokens");
  const auto context = count_member(*error, "n_ctx");
  if (!prompt || !context) return std::nullopt;
  return ContextOverflow{*prompt, *context};
}

}  // namespace quorvel::engine
