#pragma once
// Splits of a request's text at its joining words, and the typed words that
// follow a phrase: what the rule naming a part outright takes its title from.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace quorvel::builder {

using TextSplit = std::pair<std::string, std::string>;

// The text before and after its first " to "; none without one.
std::optional<TextSplit> split_at_to(std::string_view text);
// The earlier split unchanged when there is one, else the split at the first
// " for " (" that "). Chained after split_at_to, the separator's priority
// decides, not its place in the text.
std::optional<TextSplit> split_at_for(std::optional<TextSplit> earlier, std::string_view text);
std::optional<TextSplit> split_at_that(std::optional<TextSplit> earlier, std::string_view text);

// For the first phrase of the list (in list order) that the lower-cased
// request holds: the typed request from the byte after that phrase's first
// occurrence on, trimmed; none when no phrase stands in it. A cut that
// would fall inside a character of the typed text moves to the next
// character's start.
std::optional<std::string> words_after_phrase(std::span<const std::string_view> phrases, std::string_view lowered,
                                              std::string_view typed);

}  // namespace quorvel::builder
