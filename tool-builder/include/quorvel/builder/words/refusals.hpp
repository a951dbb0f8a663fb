#pragma once
// The words of a request that refuse something ("I don't need a map",
// "remove the timer", "no chart please") apart from those that ask for it.

#include <string>
#include <string_view>

namespace quorvel::builder {

// A request's words in two normalised texts (see normalised_words): what
// it asks for, and what it refuses or asks to take away. A refusal ("no",
// "not", "don't", "without", "remove", "delete", "get rid of", ...) holds
// to the end of its clause (a full stop, comma, semicolon, "but", "instead"
// or a word that asks again, such as "add"); the words before it in the
// clause still ask.
struct RequestWords {
  std::string wanted;
  std::string refused;
};

RequestWords split_refusals(std::string_view text);

}  // namespace quorvel::builder
