#pragma once
// Collectors that turn one text (or a list of words already cut) into a
// list of words: cut at white space, at one character or at every character
// outside a set, trimmed, filtered through a word test or a short word list,
// and sometimes cut off after a number of words. Words keep their text
// order and repeats; a limit counts the words kept (0 gives none); views
// point into the caller's text. Comparisons are exact and case-sensitive.

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvel/library/stems.hpp"

namespace quorvel::builder {

// The pieces between characters that are not letters or digits, as the
// parts library's stemmer cuts them (quorvel/library/stems.hpp).
using library::alphanumeric_words;

using WordViews = std::span<const std::string_view>;

inline constexpr std::array<std::string_view, 6> kJoiningWords = {"a", "so", "to", "and", "then", "with"};
inline constexpr std::array<std::string_view, 5> kNameArticles = {"a", "to", "on", "in", "the"};

// The white-space words of the text.
std::vector<std::string_view> white_space_words(std::string_view text);
std::vector<std::string_view> first_words(std::string_view text, std::size_t limit);
std::vector<std::string_view> counter_words_without_filler(std::string_view text, std::size_t limit);
std::vector<std::string_view> words_without_state_filler(std::string_view text, std::size_t limit);
std::vector<std::string_view> words_without_determiners(std::string_view text);
std::vector<std::string_view> words_without_determiners_short(std::string_view text);
// Each word without the characters that are not letters or digits at its
// ends; words that become empty are dropped.
std::vector<std::string_view> trimmed_words(std::string_view text);
// Each word without "(", ")", "," and ";" at its ends.
std::vector<std::string_view> words_trimmed_of_brackets(std::string_view text);
// The words of more than 3 characters (not bytes).
std::vector<std::string_view> words_longer_than_three(WordViews words);
std::vector<std::string_view> words_without_particles(WordViews words);
// From word `skip` on, at most `limit` words, ending before the first
// joining word.
std::vector<std::string_view> words_until_joining_word(WordViews words, std::size_t skip, std::size_t limit);
std::vector<std::string_view> words_split_at_space_or_underscore(std::string_view text);
std::vector<std::string_view> words_with_points(std::string_view text);
std::vector<std::string_view> words_with_hyphens(std::string_view text);
std::vector<std::string_view> words_split_at_punctuation(std::string_view text);
// The pieces at the character, empty ones included; an empty text is one
// empty piece.
std::vector<std::string_view> split_collect_strs(std::string_view text, char32_t separator);
std::vector<std::string_view> split_trimmed_pieces(std::string_view text, char32_t separator);
std::vector<std::string> split_pieces_without_trailing_s(std::string_view text, char32_t separator);
std::vector<std::string_view> name_words_without_articles(std::string_view text, char32_t separator);
std::vector<std::string_view> name_words_without_stopwords(std::string_view text, char32_t separator);
std::vector<std::string> words_without_trailing_s(std::string_view text);
// (position, seconds) of each unit word of seconds or minutes read after a
// number, for the words from position `start` on.
std::vector<std::pair<std::size_t, double>> collect_durations_at_units(WordViews words, std::size_t start);
// (byte position of the phrase's first occurrence, the row's value) for each
// row whose phrase stands in the text, in table order.
std::vector<std::pair<std::size_t, std::string_view>> phrase_table_hits(
    std::string_view text, std::span<const std::pair<std::string_view, std::string_view>> table);
// The last `count` characters, the last one first.
std::vector<char32_t> last_chars_reversed(std::string_view text, std::size_t count);

}  // namespace quorvel::builder
