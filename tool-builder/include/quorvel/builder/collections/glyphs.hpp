#pragma once
// Narrowing the glyph list down to the few pictures whose names and words
// best match a text, as the candidates of a tool's icon.

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvel/builder/words/prompt_lines.hpp"
#include "quorvel/library/glyph_list.hpp"

namespace quorvel::builder {

// One glyph as read for matching (the built-in glyph list's entry).
using GlyphEntry = library::GlyphEntry;

// The stems of a text's content words, in the text's order, each once.
using ContentWordStems = std::function<std::vector<std::string>(std::string_view)>;

// From `position` on, the next glyph whose score for the query words is
// above 0, as (score, position); `position` moves past it. A word adds its
// weight three times when it is one of the glyph's name stems, once when it
// is only one of its word stems. Only the first min(words, weights) words
// count.
std::optional<std::pair<float, std::size_t>> next_scored_glyph(std::span<const GlyphEntry> glyphs,
                                                               std::size_t& position,
                                                               std::span<const std::string> words,
                                                               std::span<const float> weights);

// At most `limit` glyphs, best first: a query word weighs more the fewer
// glyphs it describes, and three times as much when it is part of a glyph's
// name. Glyphs with equal scores keep the list's order. Each option's text is
// the glyph name, its detail the glyph's first eight word stems joined by
// ", ". Empty when nothing matches.
std::vector<IconCandidate> match_glyphs(std::string_view text, std::size_t limit, std::span<const GlyphEntry> glyphs,
                                         const ContentWordStems& content_word_stems);

}  // namespace quorvel::builder
