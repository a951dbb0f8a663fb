// Ranking glyphs against the words of a text. Weights and scores are 32-bit
// floats on purpose: rounding at that width decides which near-equal scores
// tie, and the ranking must not change with the width of the arithmetic.

#include "quorvel/engine/glyphs.hpp"

#include <algorithm>
#include <cmath>

#include "quorvel/core/unicode.hpp"

namespace quorvel::engine {

namespace {

// How many word stems a glyph's detail shows.
constexpr std::size_t kDetailWords = 8;

bool contains(const std::vector<std::string>& stems, const std::string& word) {
  return std::find(stems.begin(), stems.end(), word) != stems.end();
}

std::string detail_of(const GlyphEntry& glyph) {
  std::string out;
  const std::size_t shown = std::min(glyph.word_stems.size(), kDetailWords);
  for (std::size_t i = 0; i < shown; ++i) {
    if (i > 0) out += ", ";
    out += glyph.word_stems[i];
  }
  return out;
}

}  // namespace

std::vector<DecisionOption> match_glyphs(std::string_view text, std::size_t limit, std::span<const GlyphEntry> glyphs,
                                         const ContentWordStems& content_word_stems) {
  if (limit == 0 || glyphs.empty()) return {};
  std::vector<std::string> words = content_word_stems(core::unicode::to_lower(text));
  // Each word counts once, however often the text repeats it.
  std::vector<std::string> query;
  query.reserve(words.size());
  for (std::string& word : words)
    if (!contains(query, word)) query.push_back(std::move(word));
  if (query.empty()) return {};

  const float glyph_count = static_cast<float>(glyphs.size());
  std::vector<float> weights;
  weights.reserve(query.size());
  for (const std::string& word : query) {
    std::size_t described = 0;
    for (const GlyphEntry& glyph : glyphs)
      if (contains(glyph.word_stems, word)) ++described;
    weights.push_back(std::log(glyph_count / (static_cast<float>(described) + 1.0f) + 1.0f));
  }

  struct Scored {
    float score;
    std::size_t index;
  };
  std::vector<Scored> scored;
  for (std::size_t g = 0; g < glyphs.size(); ++g) {
    float score = 0.0f;
    for (std::size_t w = 0; w < query.size(); ++w) {
      if (contains(glyphs[g].name_stems, query[w]))
        score += 3.0f * weights[w];
      else if (contains(glyphs[g].word_stems, query[w]))
        score += weights[w];
    }
    if (score > 0.0f) scored.push_back({score, g});
  }
  // Scores are positive and finite, so this is a strict order; stability
  // keeps equal scores in list order.
  std::stable_sort(scored.begin(), scored.end(), [](const Scored& a, const Scored& b) { return a.score > b.score; });

  std::vector<DecisionOption> out;
  const std::size_t kept = std::min(scored.size(), limit);
  out.reserve(kept);
  for (std::size_t i = 0; i < kept; ++i) {
    const GlyphEntry& glyph = glyphs[scored[i].index];
    out.push_back({glyph.name, detail_of(glyph)});
  }
  return out;
}

}  // namespace quorvel::engine
