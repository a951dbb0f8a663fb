/*
 * Writes the field lines of a letter from column names, and reads two measurements with their unit
 * from free text. The two functions share no state.
 */
#include "quorvel/builder/phrases/letter_lines.hpp"

#include <algorithm>
#include <vector>

#include "phrase_kit.hpp"
#include "quorvel/builder/collections/column_collectors.hpp"
#include "quorvel/builder/recipes/title_texts.hpp"
#include "quorvel/builder/words/number_words.hpp"

namespace quorvel::builder {

using namespace phrase_kit;
using namespace kit;

std::string letter_field_lines(std::span<const std::string> column_names) {
  const std::vector<std::string_view> names = non_picture_columns(column_names);
  std::string lines;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i].empty()) continue;
    std::string line;
    // The first name stands bare and later ones get a label: "name" and "amount" give "{name}",
    // then "Amount: {amount}". The test is on the position, so if the first name is empty no line
    // goes without a label.
    if (i == 0) {
      line = "{" + std::string(names[i]) + "}";
    } else {
      line = capitalise_first(figure_key_as_words(names[i])) + ": {" + std::string(names[i]) + "}";
    }
    if (!lines.empty()) lines += '\n';
    lines += line;
  }
  return lines;
}

std::optional<Dimensions> parse_dimensions(std::string_view text) {
  std::string cleaned = blank_out(core::unicode::to_lower(text), ",;()");
  // The replacement holds no multiplication sign, so the loop ends, and searching again from `pos`
  // lets its closing blank serve the next sign.
  for (std::size_t pos = cleaned.find(" \u00D7 "); pos != std::string::npos; pos = cleaned.find(" \u00D7 ", pos))
    cleaned.replace(pos, std::string_view(" \u00D7 ").size(), " x ");
  const std::string padded = " " + cleaned + " ";
  const std::vector<std::string_view> words = white_words(padded);
  for (std::size_t i = 0; i < words.size(); ++i) {
    const auto first = number_at_word(words, i);
    if (!first) continue;
    const std::size_t j = first->next;
    if (j >= words.size() || (words[j] != "x" && words[j] != "by")) continue;
    const auto second = number_at_word(words, j + 1);
    if (!second) continue;
    // The second number's unit wins, then the first's, then metres: "3 by 4" gives 3, 4 and "m".
    // The unit is copied because the words are views.
    const std::string_view unit = second->unit ? *second->unit : first->unit ? *first->unit : "m";
    return Dimensions{first->value, second->value, std::string(unit)};
  }
  return std::nullopt;
}

}  // namespace quorvel::builder
