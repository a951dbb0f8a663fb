#pragma once
// What to pull out of a pasted text, in a few words for the model.

#include <string>
#include <string_view>

#include "quorvel/builder/phrases/lookup_words.hpp"

namespace quorvel::builder {

// "{title}: {what the words ask for}" after the first of kPullOutPhrases, or
// the title alone; the title lower-cased. The caller clips it.
inline std::string what_to_pull_out(std::string_view phrase_text, std::string_view list_title) {
  return asks_to_pull_out_items(phrase_text, list_title);
}

}  // namespace quorvel::builder
