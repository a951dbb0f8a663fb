#pragma once
// How a JSON ask or a stream of the builder's model access failed, as far as
// a step acts on it.
//
//   TooLong  the server found the request (its words and files) longer than
//            the model's context, and gave its two counts (none when the
//            context its slots share ran out); the same text would fail
//            again, so a step shortens what it can or gives up.
//   CutOff   the answer stopped at its token limit and is not used.
//   Unreadable
//            the model server could not read what the model wrote, and said
//            why; asked again, the model would write the same.
//   Misfit   an answer came, but it does not fit the schema it was asked
//            under (a server that ignores the schema, a truncated object).
//   Other    every other failure.
//
// The notes for the person say which it was; model_failure (beside the
// model access) reads one from an ask's error.

#include <cstdint>
#include <string>

namespace quorvel::builder {

enum class FailureKind { Other, TooLong, CutOff, Misfit, Unreadable };

struct ModelFailure {
  FailureKind kind = FailureKind::Other;
  std::uint64_t prompt_tokens = 0;   // TooLong: the request's tokens (0: not given)
  std::uint64_t context_tokens = 0;  // TooLong: what the context holds (0: not given)
  std::string server_said;           // Unreadable: the server's own words

  bool operator==(const ModelFailure&) const = default;
};

}  // namespace quorvel::builder
