#pragma once
// Which settings of a part a request's words point at, and whether the
// reason the model gives for a setting quotes the request.

#include <cstddef>
#include <string_view>
#include <vector>

#include "quorvel/core/blueprint.hpp"
#include "quorvel/library/records.hpp"

namespace quorvel::builder {

// Most settings offered for one part.
inline constexpr std::size_t kMostRankedOptions = 10;

// The settings that apply to the part (a `needs` path that holds a value, a
// dotted setting only under a props key that holds one, "settings." paths
// always, "@" settings only on a part with a metric formula), ordered by how
// many of their `ask` phrases the text names (highest first, library order
// among equals; with `only_named`, unnamed ones dropped), at most 10.
std::vector<library::PartOption> rank_options_for_words(std::vector<library::PartOption> options,
                                                        const core::WidgetNode& part, std::string_view text,
                                                        bool only_named);

// Whether the text bears the phrase out: every word of the phrase longer
// than 3 characters stands in the text as a whole word (or with "s" added,
// or, ending in "s", without its trailing "s" run); a phrase without such
// words must stand whole. Both are compared in normalised words; an empty
// phrase is false.
bool all_long_words_in_text(std::string_view phrase, std::string_view text);

}  // namespace quorvel::builder
