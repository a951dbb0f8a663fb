#pragma once
// The picture of a tool's icon: one glyph of the built-in glyph list, named
// by its glyph name, for a tool's name and what it is for.
//
// With no engine the word stems of the name alone decide. The choice with an
// engine (the model's nouns, the glyph matches, the decision adapter and the
// model's pick) is made on the model side and falls back to this one.

#include <optional>
#include <string>
#include <string_view>

namespace quorvel::engine {

// best_glyph_for_words of the name as given (not trimmed); `what_for` is not
// read. None when no glyph's name pieces match, so a blank name gives none.
std::optional<std::string> choose_icon_without_engine(std::string_view name, std::string_view what_for);

}  // namespace quorvel::engine
