/*
 * Makes the errors for a model request that failed and gets their details back out of them. The
 * makers put the details in the text and set a mark; the readers test the mark, and those that
 * give details then parse the text by the same constants, so wording and parsing have to change
 * together. The token counts of an overflow can then go to bytes_that_fit, which works out how far
 * to shorten one part of the request before asking again.
 */
#include "quorvel/core/model_failures.hpp"

#include <algorithm>
#include <charconv>
#include <string_view>

namespace quorvel::core {

namespace {

constexpr std::string_view kTooLongLead = "llama-server refused the request as too long for the model's context (";
constexpr std::string_view kTooLongMiddle = " tokens; the context holds ";
constexpr std::string_view kCutOffLead = "the model's answer was cut off at its limit of ";
constexpr std::string_view kUnreadableLead = "the model's answer could not be read (the model server said: ";
constexpr std::string_view kAnswerStopped = "the model's answer was stopped before it came";
constexpr std::string_view kSharedContextFull =
    "llama-server ran out of the model's context, which the requests it answers at the same time share";

// The number at the start of `text`, and the rest after it.
std::optional<std::uint64_t> leading_number(std::string_view& text) {
  std::uint64_t value = 0;
  // Given "120 tokens" this answers 120 and leaves " tokens". No digit at the start, or a number
  // beyond 64 bits, gives nothing and leaves `text` as it was.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end == text.data()) return std::nullopt;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  return value;
}

}  // namespace

CoreError context_overflow_error(ContextOverflow overflow) {
  // A default overflow means that no counts are known, so it gets a text of its own, which
  // context_overflow_of turns back into a default one.
  if (overflow == ContextOverflow{})
    return CoreError::inference(std::string(kSharedContextFull)).marked(CoreError::Mark::TooLong);
  std::string text(kTooLongLead);
  text += std::to_string(overflow.prompt_tokens);
  text += kTooLongMiddle;
  text += std::to_string(overflow.context_tokens);
  text += ')';
  return CoreError::inference(std::move(text)).marked(CoreError::Mark::TooLong);
}

std::optional<ContextOverflow> context_overflow_of(const CoreError& error) {
  if (error.mark() != CoreError::Mark::TooLong) return std::nullopt;
  // The counts are in the words this file gave it.
  std::string_view text = error.text();
  if (text == kSharedContextFull) return ContextOverflow{};
  if (!text.starts_with(kTooLongLead)) return std::nullopt;
  text.remove_prefix(kTooLongLead.size());
  const auto prompt = leading_number(text);
  if (!prompt || !text.starts_with(kTooLongMiddle)) return std::nullopt;
  text.remove_prefix(kTooLongMiddle.size());
  const auto context = leading_number(text);
  // Nothing but the closing bracket may be left, so a text with anything added gives no counts,
  // even with the right mark.
  if (!context || text != ")") return std::nullopt;
  return ContextOverflow{*prompt, *context};
}

std::string overflow_counts_text(ContextOverflow overflow) {
  if (overflow == ContextOverflow{}) return " (with the other requests it was answering at the same time)";
  return " (they take " + std::to_string(overflow.prompt_tokens) + " tokens; it holds " +
         std::to_string(overflow.context_tokens) + ")";
}

CoreError cut_off_error(std::uint64_t max_tokens) {
  std::string text(kCutOffLead);
  text += std::to_string(max_tokens);
  text += " tokens";
  return CoreError::inference(std::move(text)).marked(CoreError::Mark::CutOff);
}

bool is_cut_off(const CoreError& error) { return error.mark() == CoreError::Mark::CutOff; }

CoreError unreadable_answer_error(std::string_view server_message) {
  std::string text(kUnreadableLead);
  text += server_message;
  text += ')';
  return CoreError::inference(std::move(text)).marked(CoreError::Mark::Unreadable);
}

// The view points into the text of `error`, so it must not be used after the error is gone.
std::optional<std::string_view> unreadable_answer_reason(const CoreError& error) {
  if (error.mark() != CoreError::Mark::Unreadable) return std::nullopt;
  // The message is in the words this file gave it.
  std::string_view text = error.text();
  if (!text.starts_with(kUnreadableLead) || !text.ends_with(')')) return std::nullopt;
  text.remove_prefix(kUnreadableLead.size());
  // Only the last bracket is ours; a server message that itself ends in one keeps it.
  text.remove_suffix(1);
  return text;
}

CoreError answer_stopped_error() {
  return CoreError::inference(std::string(kAnswerStopped)).marked(CoreError::Mark::Stopped);
}

bool is_answer_stopped(const CoreError& error) { return error.mark() == CoreError::Mark::Stopped; }

// A stopped answer is not among these, so it may be asked for again unchanged.
bool fails_alike_when_asked_again(const CoreError& error) {
  return context_overflow_of(error).has_value() || is_cut_off(error) || error.mark() == CoreError::Mark::Unreadable;
}

// Estimates how many bytes of the part can stay. Say 10000 tokens were asked of a context of 8000,
// with 40000 bytes in all, 20000 of them in the part, and 1000 tokens for the answer. That is 4
// bytes a token, a target of 7000 and 5000 tokens of other text; the 2000 left, less a tenth, come
// to 7200 bytes.
std::optional<std::size_t> bytes_that_fit(ContextOverflow overflow, std::size_t request_bytes, std::size_t part_bytes,
                                          std::uint64_t answer_tokens) {
  // Each of the first two is divided by below, the second through the ratio, and an empty part
  // cannot shrink.
  if (overflow.prompt_tokens == 0 || request_bytes == 0 || part_bytes == 0) return std::nullopt;
  constexpr double kSpare = 0.9;
  const double bytes_per_token = static_cast<double>(request_bytes) / static_cast<double>(overflow.prompt_tokens);
  // The answer gets at most half of the context, so a high answer limit does not use up the room
  // for the prompt, and at least one token.
  const std::uint64_t reserve = std::max<std::uint64_t>(1, std::min(answer_tokens, overflow.context_tokens / 2));
  const double target = static_cast<double>(overflow.context_tokens) - static_cast<double>(reserve);
  const double others = static_cast<double>(overflow.prompt_tokens) -
                        static_cast<double>(std::min(part_bytes, request_bytes)) / bytes_per_token;
  const double room = (target - others) * kSpare;
  // The other text fills the target by itself, so no cut of the part can help. The test also keeps
  // a negative number out of the cast below.
  if (room <= 0) return std::nullopt;
  const auto keep = static_cast<std::size_t>(room * bytes_per_token);
  // The server refused it, so the part shrinks whatever the estimate says.
  const std::size_t most = part_bytes - part_bytes / 10 - 1;
  const std::size_t out = std::min(keep, most);
  if (out == 0) return std::nullopt;
  return out;
}

}  // namespace quorvel::core
