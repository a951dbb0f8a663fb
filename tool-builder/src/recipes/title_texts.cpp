/*
 * Small text helpers that tidy words for display: they shorten, join, capitalise and strip them
 * without keeping any state. Capitalising goes through one helper, which the title functions call
 * last, after trimming has settled what the first character is. Lengths are counted in characters
 * rather than bytes where text is limited.
 */
#include "quorvel/builder/recipes/title_texts.hpp"

#include <algorithm>
#include <array>

#include "quorvel/builder/words/build_trace.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/library/key_text.hpp"

namespace quorvel::builder {

namespace unicode = core::unicode;

// Gives empty text for a unit longer than 8 characters and for "none" in any ASCII case; anything
// else comes back unchanged.
std::string none_to_empty(std::string_view unit) {
  if (unicode::char_count(unit) > 8) return {};
  if (unit.size() == 4) {
    std::string lower(unit);
    for (char& c : lower)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (lower == "none") return {};
  }
  return std::string(unit);
}

// One name stands alone, two give "a and b" and three give "a, b and c". No names give empty text.
std::string join_with_and(std::span<const std::string> names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += i + 1 == names.size() ? " and " : ", ";
    out += names[i];
  }
  return out;
}

std::string capitalise_first(std::string_view text) {
  if (text.empty()) return {};
  std::size_t pos = 0;
  // Moves pos past the first character, so a letter of several bytes such as "é" is raised whole
  // and not cut in two.
  unicode::decode_at(text, pos);
  return unicode::to_upper(text.substr(0, pos)) + std::string(text.substr(pos));
}

std::string title_from_words(std::string_view text) {
  std::string_view trimmed = unicode::trim(text);
  while (!trimmed.empty() && trimmed.back() == '.') trimmed.remove_suffix(1);
  return capitalise_first(library::clean_first_line(trimmed));
}

// A guess from the ending: "cards" passes, "bus" is too short and "glass" ends in "ss". The
// comparison is case-sensitive, so "This" is not caught by the list.
bool looks_plural(std::string_view word) {
  static constexpr std::array<std::string_view, 5> kNotPlural{"this", "plus", "class", "minus", "todays"};
  return word.size() >= 4 && word.ends_with('s') && !word.ends_with("ss") &&
         std::find(kNotPlural.begin(), kNotPlural.end(), word) == kNotPlural.end();
}

std::string figure_key_as_words(std::string_view key) {
  std::string words(key);
  std::replace(words.begin(), words.end(), '_', ' ');
  return words;
}

std::string split_trailing_bracket(std::string_view name) {
  std::string clipped = clip_chars(name, 60);
  if (clipped.ends_with(')')) {
    const std::size_t open = clipped.rfind(" (");
    // A name that is nothing but a bracket, such as " (kg)", has no full character before it and
    // is kept. "Weight (kg)" becomes "Weight". With several brackets only the last goes.
    if (open != std::string::npos && open >= unicode::sequence_length(clipped, 0))
      clipped = std::string(unicode::trim(std::string_view(clipped).substr(0, open)));
  }
  return capitalise_first(unicode::clip_chars(clipped, 40));
}

}  // namespace quorvel::builder
