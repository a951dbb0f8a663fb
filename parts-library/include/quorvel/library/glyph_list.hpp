#pragma once
// The built-in glyph list: the pictures a tool's icon can carry, each with the
// stems of its name pieces and of its search words, and the rule-based choice
// of a glyph for a text.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace quorvel::library {

struct GlyphEntry {
  std::string name;                     // e.g. "alarm-clock"
  std::vector<std::string> name_stems;  // name pieces at "-" longer than one byte, stemmed
  std::vector<std::string> word_stems;  // each search word stemmed whole
};

// A glyph described to the decision adapter: its name and its first eight
// word stems joined with ", ".
struct GlyphOption {
  std::string name;
  std::string words;
};

// A glyph's position in a glyph list with its ranking score.
struct RankedGlyph {
  std::size_t position = 0;
  float score = 0.0F;
};

// One item of the document's "glyphs" array; none unless it has a text "name".
std::optional<GlyphEntry> read_glyph_entry(const nlohmann::json& item);

// {"glyphs": [{"name": ..., "words": [...]}, ...]}; empty when the document is
// not JSON or has no "glyphs" array. Items without a text name are left out.
std::vector<GlyphEntry> parse_glyph_list(std::string_view document);

// The glyph document compiled into the program.
std::string_view builtin_glyph_document();

// The built-in glyph list, read on first use (later callers wait for it) and
// unchanged afterwards.
const std::vector<GlyphEntry>& glyph_list();

// The glyph whose name pieces match most content words of `text`; ties go to
// fewer name pieces, then the smaller name in byte order. None when no name
// piece matches. Words of keeping track ("track", "log", "manage") match
// nothing, and words of money spent ("expenses", "bills", "budget") match
// as "wallet".
std::optional<std::string> best_glyph_for_words(std::string_view text, std::span<const GlyphEntry> glyphs);
std::optional<std::string> best_glyph_for_words(std::string_view text);

// One option for each of the first `count` ranked glyphs, in rank order.
// Positions outside `glyphs` are passed over.
std::vector<GlyphOption> options_joined(std::span<const GlyphEntry> glyphs, std::span<const RankedGlyph> ranked,
                                        std::size_t count);

}  // namespace quorvel::library
