#pragma once
// How a request names a part's settings: texts in normalised words (lower
// case, every character that is not a letter or digit a blank, single
// blanks, one blank at each end) and the setting phrases they name.

#include <cstddef>
#include <string_view>

#include "quorvel/core/blueprint.hpp"
#include "quorvel/core/word_phrases.hpp"

namespace quorvel::builder {

// The one test of a word of its own every rule uses (word_phrases.hpp).
using core::words::normalised_words;
using core::words::PluralS;
using core::words::text_mentions_any_phrase;
using core::words::text_mentions_phrase;

// How many ask phrases of the settings of the part's kind the text names
// (a phrase two settings share counts twice).
std::size_t count_option_words_mentioned(const core::WidgetNode& part, std::string_view text);

}  // namespace quorvel::builder
