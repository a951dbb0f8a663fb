#pragma once
// Whether a phrase stands in a text as words of its own: texts in normalised
// words (lower case, every character that is not a letter or digit a blank,
// single blanks, one blank at each end) and the phrases they name. The one
// test of a word of its own every rule uses: "voice" is no word of
// "invoices", nor "min" of "minutes", nor "count" of "accounts".

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace quorvel::core::words {

// " don t count the 5 a side games " for "Don't count the 5-a-side games!";
// an empty or blank text gives two blanks.
std::string normalised_words(std::string_view text);

// Whether a phrase also counts with one "s" added on the text side
// ("timers" for "timer"). Word lists that spell out each form they mean
// ("look", "looks") take none, so "make it" is not read in "make its".
enum class PluralS { counts, not_counted };

// The normalised phrase stands in the normalised text as whole words, or
// with one "s" added unless `plural` says not; false for a phrase without
// words.
bool text_mentions_phrase(std::string_view normalised_text, std::string_view phrase, PluralS plural = PluralS::counts);

// Whether one of the phrases stands in the normalised text as above.
bool text_mentions_any_phrase(std::string_view normalised_text, std::span<const std::string_view> phrases,
                              PluralS plural = PluralS::counts);
inline bool text_mentions_any_phrase(std::string_view normalised_text, std::initializer_list<std::string_view> phrases,
                                     PluralS plural = PluralS::counts) {
  return text_mentions_any_phrase(normalised_text, std::span<const std::string_view>(phrases.begin(), phrases.size()),
                                  plural);
}

}  // namespace quorvel::core::words
