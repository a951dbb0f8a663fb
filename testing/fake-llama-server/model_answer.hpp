#pragma once
// How the stand-in's model counts: a request's length in tokens, how many the
// answer may take, and the answer the script gives cut where they run out,
// as the real server cuts at max_tokens and at the end of its context.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvel/core/json.hpp"

namespace fake_llama {

using quorvel::core::json::Value;

// The stand-in has no tokenizer: a token is this many bytes of text (a
// started one counts whole).
inline constexpr std::uint64_t kBytesPerToken = 4;
// The context without -c: the model's own.
inline constexpr std::uint64_t kModelContextTokens = 32768;
// What the chat template adds for each message.
inline constexpr std::uint64_t kTokensPerMessage = 4;
// The server makes its context a whole number of these (-c 6000 gives 6144).
inline constexpr std::uint64_t kContextGranule = 256;

// The context the server makes for -c (none or 0: the model's own).
std::uint64_t context_size(std::optional<std::uint64_t> asked);

std::uint64_t tokens_in(std::string_view text);

// The prompt of a chat request (its messages' texts, a picture part as 256
// tokens) or of a completion request (its "prompt").
std::uint64_t prompt_tokens(const Value& body);

// The tokens the answer may take: "max_tokens" (or "n_predict") when the
// request sets it, and never more than the context leaves.
std::uint64_t answer_budget(const Value& body, std::uint64_t context_tokens, std::uint64_t prompt);

// An answer as the model writes it: the reasoning first, then the content;
// "length" when the budget ended it.
struct WrittenAnswer {
  std::optional<Value> reasoning;
  Value content;
  std::string finish_reason = "stop";
};

// The answer cut to `budget` tokens: the reasoning counts first, so a cut
// inside it leaves the content "". Contents that are not text (scripted
// odd shapes) are never cut.
WrittenAnswer cut_to_budget(std::optional<Value> reasoning, Value content, std::uint64_t budget);

// Output given as bytes, as the model writes it a token (4 bytes) at a time:
// cut where the budget ends, inside a character or not.
struct WrittenBytes {
  std::string bytes;
  bool cut = false;
};
WrittenBytes cut_bytes(std::string_view bytes, std::uint64_t budget);

// What a stream sends of such bytes, token by token: each token's text once
// it completes a character (the start of one split between tokens waits for
// the rest), with the tokens it took. What never reads as UTF-8 stays in
// `unsent`.
std::vector<std::pair<std::string, std::uint64_t>> streamed_pieces(std::string_view bytes, std::string& unsent);
// The same as the catalogue model's template has it: only the start of a
// character still waits for its rest; bytes that can never read go out as
// U+FFFD. A character the bytes end inside stays in `unsent`.
std::vector<std::pair<std::string, std::uint64_t>> streamed_pieces_lossy(std::string_view bytes, std::string& unsent);

// What a model held to a grammar whose white space has no bound writes: the
// first character of the answer, then white space until the budget is gone.
WrittenAnswer run_away(const Value& content, std::uint64_t budget);

}  // namespace fake_llama
