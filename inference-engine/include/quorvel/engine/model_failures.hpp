#pragma once
// Three ways a model request fails that callers act on apart from the rest.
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
//              as the answer. Only the server's finish_reason says so.
//   unreadable the server could not read what the model wrote in the form
//              it expects (below), and then says no finish_reason: the limit
//              may have cut the answer (a code fence or a character cut
//              short) or it ended by itself (some bytes that are not UTF-8,
//              under a JSON schema), so the server's own words are told.
//
// They travel as marked Inference errors (quorvel/core/model_failures.hpp);
// here is how the server's answers are read into them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quorvel/core/error.hpp"
#include "quorvel/core/model_failures.hpp"

namespace quorvel::engine {

// The two failures and how they are told apart are the core's (the builder
// and the synthesizer act on them too).
using core::bytes_that_fit;
using core::context_overflow_error;
using core::context_overflow_of;
using core::ContextOverflow;
using core::cut_off_error;
using core::fails_alike_when_asked_again;
using core::is_cut_off;
using core::overflow_counts_text;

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
// The failure of a request whose output the server could not read is the
// core's (unreadable_answer_error): the server's own words, never "cut off".
using core::unreadable_answer_error;
using core::unreadable_answer_reason;

// The counts of a server's error answer when it is the refusal of a prompt
// too long for the context ({"error":{"type":"exceed_context_size_error",
// "n_prompt_tokens":N,"n_ctx":M,...}}), no counts when the shared context ran
// out ({"error":{"message":"Context size has been exceeded.",...}}); none for
// any other body.
std::optional<ContextOverflow> context_overflow_in(std::string_view body);

}  // namespace quorvel::engine
