// Ranking glyphs against the words of a text. Weights and scores are 32-bit
// floats on purpose: rounding at that width decides which near-equal scores
// tie, and the ranking must not change with the width of the arithmetic.

#include "quorvel/builder/collections/glyphs.hpp"

#include <algorithm>
#include <cmath>

#include "quorvel/builder/collections/library_collectors.hpp"
#include "quorvel/builder/collections/orderings.hpp"
#include "quorvel/core/unicode.hpp"

namespace quorvel::builder {

namespace {

bool contains(const std::vector<std::string>& stems, const std::string& word) {
  return std::find(stems.begin(), stems.end(), word) != stems.end();
}

}  // namespace

std::optional<std::pair<float, std::size_t>> next_scored_glyph(std::span<const GlyphEntry> glyphs,
                                                               std::size_t& position,
                                                               std::span<const std::string> words,
                                                               std::span<const float> weights) {
  const std::size_t counted = std::min(words.size(), weights.size());
  while (position < glyphs.size()) {
    const std::size_t at = position++;
    float score = 0.0F;
    for (std::size_t w = 0; w < counted; ++w) {
      if (contains(glyphs[at].name_stems, words[w]))
        score += 3.0F * weights[w];
      else if (contains(glyphs[at].word_stems, words[w]))
        score += weights[w];
    }
    if (score > 0.0F) return std::pair{score, at};
  }
  return std::nullopt;
}

std::vector<IconCandidate> match_glyphs(std::string_view text, std::size_t limit, std::span<const GlyphEntry> glyphs,
                                         const ContentWordStems& content_word_stems) {
  if (limit == 0 || glyphs.empty()) return {};
  std::vector<std::string> words = content_word_stems(core::unicode::to_lower(text));
  // Each word counts once, however often the text repeats it.
  std::vector<std::string> query;
  query.reserve(words.size());
  for (std::string& word : words)
    if (!contains(query, word)) query.push_back(std::move(word));
  if (query.empty()) return {};

  const std::vector<float> weights = glyph_word_weights(query, glyphs);
  std::vector<ScoredEntry> scored = scored_glyphs(glyphs, 0, query, weights);
  sort_by_f32(scored);
  std::vector<IconCandidate> out;
  for (library::GlyphOption& option : collect_joined_options(glyphs, scored, limit))
    out.push_back({std::move(option.name), std::move(option.words)});
  return out;
}

}  // namespace quorvel::builder
