#pragma once
// Four ways a model request fails that callers act on apart from the rest.
//
//   too long   the server refused the request because its prompt does not
//              fit the model's context; it says how many tokens the prompt
//              took and how many the context holds. The same text would be
//              refused again, so it is never simply asked once more. The
//              server also fails an answer under way when the requests it
//              answers at the same time need more of the one context their
//              slots share than it holds; that is too long as well, only
//              without counts.
//   cut off    the answer stopped at its token limit, so what came is only
//              its start and is never read as the answer.
//   unreadable the server could not read what the model wrote in the form
//              it expects, and says so in its own words; the same request
//              writes the same answer again.
//   stopped    the request was closed before its answer came because the
//              work it was for was stopped (a build the person stopped, the
//              program's end): nothing is to be made in its place.
//
// They travel as Inference errors marked TooLong, CutOff, Unreadable or Stopped
// (never told by their words, which a server's own message may repeat);
// these functions make them and tell them apart again, for the engine that
// meets them and for the builder and the synthesizer that act on them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quorvel/core/error.hpp"

namespace quorvel::core {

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
CoreError context_overflow_error(ContextOverflow overflow);
std::optional<ContextOverflow> context_overflow_of(const CoreError& error);
// The counts as a person is told them, after "too long for the model's
// context": " (they take N tokens; it holds M)", or without counts " (with
// the other requests it was answering at the same time)".
std::string overflow_counts_text(ContextOverflow overflow);

// "the model's answer was cut off at its limit of N tokens".
CoreError cut_off_error(std::uint64_t max_tokens);
bool is_cut_off(const CoreError& error);

// "the model's answer could not be read (the model server said: <message>)".
CoreError unreadable_answer_error(std::string_view server_message);
// The server's message of such an error; none for any other.
std::optional<std::string_view> unreadable_answer_reason(const CoreError& error);

// "the model's answer was stopped before it came".
CoreError answer_stopped_error();
bool is_answer_stopped(const CoreError& error);

// Whether the same request asked again would fail the same way: too long
// for the context, cut off at its limit (the same long answer would be cut
// again), or unreadable to the server.
bool fails_alike_when_asked_again(const CoreError& error);

// How many bytes of a part of the request (attached text, a chunk of a
// document) may stay so that the request fits the context with
// `answer_tokens` left for the answer (at most half the context is kept for
// it). The request took `overflow.prompt_tokens` for its `request_bytes`
// bytes of text, the part being `part_bytes` of them; tokens are reckoned at
// that rate, with a tenth to spare. None when the request does not fit even
// without the part.
std::optional<std::size_t> bytes_that_fit(ContextOverflow overflow, std::size_t request_bytes, std::size_t part_bytes,
                                          std::uint64_t answer_tokens);

}  // namespace quorvel::core
