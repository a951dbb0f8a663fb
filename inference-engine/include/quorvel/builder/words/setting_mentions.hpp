#pragma once
// How a request names a part's settings: texts in normalised words (lower
// case, every character that is not a letter or digit a blank, single
// blanks, one blank at each end) and the setting phrases they name.

#include <cstddef>
#include <string>
#include <string_view>

#include "quorvel/core/blueprint.hpp"

namespace quorvel::builder {

// " don t count the 5 a side games " for "Don't count the 5-a-side games!";
// an empty or blank text gives two blanks.
std::string normalised_words(std::string_view text);

// The normalised phrase stands in the normalised text as whole words, or
// with one "s" added; false for a phrase without words.
bool text_mentions_phrase(std::string_view normalised_text, std::string_view phrase);

// How many ask phrases of the settings of the part's kind the text names
// (a phrase two settings share counts twice).
std::size_t count_option_words_mentioned(const core::WidgetNode& part, std::string_view text);

}  // namespace quorvel::builder
