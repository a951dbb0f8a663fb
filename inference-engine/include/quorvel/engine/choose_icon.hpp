#pragma once
// The engine's icon operation: one glyph of the built-in glyph list for a
// tool's name and what it is for. The choice itself, with the model's help
// or without, is the tool builder's icon picture step
// (quorvel/builder/decisions/icon_picture.hpp); this is its rule twin.

#include <optional>
#include <string>
#include <string_view>

namespace quorvel::engine {

// best_glyph_for_words of the name as given (not trimmed); `what_for` is not
// read. None when no glyph's name pieces match, so a blank name gives none.
std::optional<std::string> choose_icon_without_engine(std::string_view name, std::string_view what_for);

}  // namespace quorvel::engine
