#pragma once
// Other everyday words for what a person wants in one place of a page, under
// which a ready-made library part could be filed: the part choice and the
// template choice search the library with them beside the person's own
// words.

#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "quorvel/builder/decisions/model_access.hpp"

namespace quorvel::builder {

// The "search_words" instructions, sent whole.
std::string_view search_words_prompt();

// Up to six words, lower-case, 1 to 24 bytes each of letters, digits,
// blanks and hyphens, in the model's order (repeats kept). Empty for a
// blank text (no request), a failed request or an answer without a fitting
// "words" list. Never fails.
boost::asio::awaitable<std::vector<std::string>> suggest_search_words(ModelAccess& engine, std::string_view text);

}  // namespace quorvel::builder
