/*
 * Finds whole words and phrases in text by reducing both to lowercase words with one blank between
 * and around them, so that a plain substring search respects word edges. The caller passes text
 * already put through normalised_words; each phrase is normalised here at every call.
 */
#include "quorvel/core/word_phrases.hpp"

#include "quorvel/core/unicode.hpp"

namespace quorvel::core::words {

std::string normalised_words(std::string_view text) {
  const std::string lower = unicode::to_lower(text);
  std::string out = " ";
  bool in_word = false;
  std::size_t pos = 0;
  while (pos < lower.size()) {
    const std::size_t at = pos;
    const char32_t c = unicode::decode_at(lower, pos);
    if (unicode::is_alphabetic(c) || unicode::is_numeric(c)) {
      if (!in_word && out.size() > 1) out.push_back(' ');
      out.append(lower, at, pos - at);
      in_word = true;
    } else {
      in_word = false;
    }
  }
  out.push_back(' ');
  // With no word found the result is two blanks, so text_mentions_phrase can cut one from each end
  // of whatever it gets.
  if (out.size() == 2) return "  ";
  return out;
}

bool text_mentions_phrase(std::string_view normalised_text, std::string_view phrase, PluralS plural) {
  const std::string words = normalised_words(phrase);
  const std::string_view inner = std::string_view(words).substr(1, words.size() - 2);
  // A phrase without words must match nothing; searched as it is, its two blanks would be found in
  // a normalised text that has no words either.
  if (unicode::trim(inner).empty()) return false;
  const std::string whole = " " + std::string(inner) + " ";
  if (normalised_text.find(whole) != std::string_view::npos) return true;
  return plural == PluralS::counts && normalised_text.find(" " + std::string(inner) + "s ") != std::string_view::npos;
}

bool text_mentions_any_phrase(std::string_view normalised_text, std::span<const std::string_view> phrases,
                              PluralS plural) {
  for (std::string_view phrase : phrases)
    if (text_mentions_phrase(normalised_text, phrase, plural)) return true;
  return false;
}

}  // namespace quorvel::core::words
