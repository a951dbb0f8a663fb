#include "quorvel/engine/model_failures.hpp"

#include <algorithm>
#include <charconv>
#include <string>

#include "quorvel/core/json.hpp"

namespace quorvel::engine {

namespace {

namespace json = core::json;

constexpr std::string_view kTooLongLead = "llama-server refused the request as too long for the model's context (";
constexpr std::string_view kTooLongMiddle = " tokens; the context holds ";
constexpr std::string_view kCutOffLead = "the model's answer was cut off at its limit of ";
constexpr std::string_view kUnreadableLead = "The model produced output that does not match the expected";
constexpr std::string_view kSharedContextFull =
    "llama-server ran out of the model's context, which the requests it answers at the same time share";
// What the server says when the requests it answers at once need more of the
// context than it holds.
constexpr std::string_view kServerContextExceeded = "Context size has been exceeded.";

// The number at the start of `text`, and the rest after it.
std::optional<std::uint64_t> leading_number(std::string_view& text) {
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end == text.data()) return std::nullopt;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  return value;
}

std::optional<std::uint64_t> count_member(const json::Value& error, const char* name) {
  const auto it = error.find(name);
  if (it == error.end() || !it->is_number_unsigned()) return std::nullopt;
  return it->get<std::uint64_t>();
}

}  // namespace

core::CoreError context_overflow_error(ContextOverflow overflow) {
  if (overflow == ContextOverflow{}) return core::CoreError::inference(std::string(kSharedContextFull));
  std::string text(kTooLongLead);
  text += std::to_string(overflow.prompt_tokens);
  text += kTooLongMiddle;
  text += std::to_string(overflow.context_tokens);
  text += ')';
  return core::CoreError::inference(std::move(text));
}

std::optional<ContextOverflow> context_overflow_of(const core::CoreError& error) {
  if (error.kind() != core::CoreError::Kind::Inference) return std::nullopt;
  std::string_view text = error.text();
  if (text == kSharedContextFull) return ContextOverflow{};
  if (!text.starts_with(kTooLongLead)) return std::nullopt;
  text.remove_prefix(kTooLongLead.size());
  const auto prompt = leading_number(text);
  if (!prompt || !text.starts_with(kTooLongMiddle)) return std::nullopt;
  text.remove_prefix(kTooLongMiddle.size());
  const auto context = leading_number(text);
  if (!context || text != ")") return std::nullopt;
  return ContextOverflow{*prompt, *context};
}

std::string overflow_counts_text(ContextOverflow overflow) {
  if (overflow == ContextOverflow{}) return " (with the other requests it was answering at the same time)";
  return " (they take " + std::to_string(overflow.prompt_tokens) + " tokens; it holds " +
         std::to_string(overflow.context_tokens) + ")";
}

core::CoreError cut_off_error(std::uint64_t max_tokens) {
  std::string text(kCutOffLead);
  text += std::to_string(max_tokens);
  text += " tokens";
  return core::CoreError::inference(std::move(text));
}

bool is_cut_off(const core::CoreError& error) {
  return error.kind() == core::CoreError::Kind::Inference && error.text().starts_with(kCutOffLead);
}

bool fails_alike_when_asked_again(const core::CoreError& error) {
  return context_overflow_of(error).has_value() || is_cut_off(error);
}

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

core::CoreError unreadable_output_error(std::string_view server_message, bool limit_reached, std::uint64_t max_tokens) {
  if (limit_reached) return cut_off_error(max_tokens);
  std::string text = "the model's answer could not be read (the model server said: ";
  text += server_message;
  text += ')';
  return core::CoreError::inference(std::move(text));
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

std::optional<std::size_t> bytes_that_fit(ContextOverflow overflow, std::size_t request_bytes, std::size_t part_bytes,
                                          std::uint64_t answer_tokens) {
  if (overflow.prompt_tokens == 0 || request_bytes == 0 || part_bytes == 0) return std::nullopt;
  constexpr double kSpare = 0.9;
  const double bytes_per_token = static_cast<double>(request_bytes) / static_cast<double>(overflow.prompt_tokens);
  const std::uint64_t reserve = std::max<std::uint64_t>(1, std::min(answer_tokens, overflow.context_tokens / 2));
  const double target = static_cast<double>(overflow.context_tokens) - static_cast<double>(reserve);
  const double others = static_cast<double>(overflow.prompt_tokens) -
                        static_cast<double>(std::min(part_bytes, request_bytes)) / bytes_per_token;
  const double room = (target - others) * kSpare;
  if (room <= 0) return std::nullopt;
  const auto keep = static_cast<std::size_t>(room * bytes_per_token);
  // The server refused it, so the part shrinks whatever the estimate says.
  const std::size_t most = part_bytes - part_bytes / 10 - 1;
  const std::size_t out = std::min(keep, most);
  if (out == 0) return std::nullopt;
  return out;
}

}  // namespace quorvel::engine
