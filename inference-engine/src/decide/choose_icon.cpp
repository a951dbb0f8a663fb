/*
 * Picks an icon by the words of the name alone; the second argument is ignored.
 */
#include "quorvel/engine/choose_icon.hpp"

#include "quorvel/library/glyph_list.hpp"

namespace quorvel::engine {

std::optional<std::string> choose_icon_without_engine(std::string_view name, std::string_view /*what_for*/) {
  return library::best_glyph_for_words(name);
}

}  // namespace quorvel::engine
