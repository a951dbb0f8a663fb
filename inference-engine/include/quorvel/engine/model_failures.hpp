#pragma once
// Two ways a model request fails that callers act on apart from the rest.
//
//   too long   the server refused the request because its prompt does not
//              fit the model's context; it says how many tokens the prompt
//              took and how many the context holds. The same text would be
//              refused again, so it is never simply asked once more. The
//              server also fails an answer under way when the requests it
//              answers at the same time need more of the one context their
//              slots share than it holds ("Context size has been
//              exceeded."); that is too long as well, only without counts.
//   cut off    the answer stopped at its token limit (finish_reason
//              "length"), so what came is only its start and is never read
//              as the answer. The server says so in another way when it
//              cannot read what the model wrote (below): an answer held to
//              a JSON schema that the limit cut (the server's own grammar
//              lets the model open a code fence, and a fence cut short is
//              no JSON), or a character the limit cut in two.
//
// Both travel as Inference errors whose text starts in a fixed way; these
// functions make them and tell them apart again.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quorvel/core/error.hpp"

namespace quorvel::engine {

// The server's two counts of a refused request; both 0 when it gave none
// (the shared context ran out).
struct ContextOverflow {
  std::uint64_t prompt_tokens = 0;
  std::uint64_t context_tokens = 0;

  bool operator==(const ContextOverflow&) const = default;
};

// "llama-server refused the request as too long for the model's context (N
// tokens; the context holds M)"; without counts, that the context it shares
// between the requests it answers at once ran out.
core::CoreError context_overflow_error(ContextOverflow overflow);
std::optional<ContextOverflow> context_overflow_of(const core::CoreError& error);
// The counts as a person is told them, after "too long for the model's
// context": " (they take N tokens; it holds M)", or without counts " (with
// the other requests it was answering at the same time)".
std::string overflow_counts_text(ContextOverflow overflow);

// "the model's answer was cut off at its limit of N tokens".
core::CoreError cut_off_error(std::uint64_t max_tokens);
bool is_cut_off(const core::CoreError& error);

// Whether the same request asked again would fail the same way: too long
// for the context, or cut off at its limit (the same long answer would be
// cut again).
bool fails_alike_when_asked_again(const core::CoreError& error);

// Whether the server's message says it could not read the model's output in
// the form it expects ("The model produced output that does not match the
// expected ... format"), as a 500 or as an error event of a stream.
bool is_unreadable_output(std::string_view server_message);
// Whether the server's message says the context its slots share ran out
// beside the other requests it was answering ("Context size has been
// exceeded."), as a 500 or as an error event of a stream.
bool is_shared_context_exceeded(std::string_view server_message);
// The message of a server's error answer ({"error":{"message":...}}).
std::optional<std::string> server_error_message(std::string_view body);
// The failure of a request whose output the server could not read: cut off
// at `max_tokens` when `limit_reached` explains it, else "the model's answer
// could not be read (the model server said: <message>)".
core::CoreError unreadable_output_error(std::string_view server_message, bool limit_reached, std::uint64_t max_tokens);

// The counts of a server's error answer when it is the refusal of a prompt
// too long for the context ({"error":{"type":"exceed_context_size_error",
// "n_prompt_tokens":N,"n_ctx":M,...}}), no counts when the shared context ran
// out ({"error":{"message":"Context size has been exceeded.",...}}); none for
// any other body.
std::optional<ContextOverflow> context_overflow_in(std::string_view body);

// How many bytes of a part of the request (attached text, a chunk of a
// document) may stay so that the request fits the context with
// `answer_tokens` left for the answer (at most half the context is kept for
// it). The request took `overflow.prompt_tokens` for its `request_bytes`
// bytes of text, the part being `part_bytes` of them; tokens are reckoned at
// that rate, with a tenth to spare. None when the request does not fit even
// without the part.
std::optional<std::size_t> bytes_that_fit(ContextOverflow overflow, std::size_t request_bytes, std::size_t part_bytes,
                                          std::uint64_t answer_tokens);

}  // namespace quorvel::engine
