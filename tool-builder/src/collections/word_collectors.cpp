/*
 * Turns a text, or a list of words already cut, into a vector of the words or pieces that pass
 * some test. The splitting itself is done by one-step readers that take the text and a cursor, and
 * the code here runs such a reader until it has nothing more to give and keeps what the filter
 * lets through. Results made of string_view own no characters, so the text behind them has to
 * outlive them; the functions that return std::string hand back copies.
 */
#include "quorvel/builder/collections/word_collectors.hpp"

#include "quorvel/builder/collections/word_splitters.hpp"
#include "quorvel/builder/words/filler_words.hpp"
#include "quorvel/builder/words/phrase_items.hpp"
#include "quorvel/core/unicode.hpp"
#include "collections/word_runs.hpp"
#include "words/word_kit.hpp"

namespace quorvel::builder {

namespace unicode = core::unicode;
using detail::next_piece_at;

namespace {

using Views = std::vector<std::string_view>;

using kit::white_words_where;

// The largest std::size_t, so no count of words reaches it. It stands for "no limit" where the
// shared reader asks for one.
constexpr std::size_t kNoLimit = static_cast<std::size_t>(-1);

// The step has to move the cursor on and return an empty optional at the end of the text, because
// that is the one thing that ends the loop.
template <class Step>
Views drain_views(std::string_view text, Step step) {
  Views out;
  Cursor pos = 0;
  while (auto piece = step(text, pos)) out.push_back(*piece);
  return out;
}

// The same loop for a single separator character, with a test between reading and keeping. A piece
// the test refuses is passed over and reading goes on after it.
template <class Keep>
Views pieces_where(std::string_view text, char32_t separator, Keep keep) {
  Views out;
  Cursor pos = 0;
  while (auto piece = next_piece_at(text, separator, pos))
    if (keep(*piece)) out.push_back(*piece);
  return out;
}

using kit::equals_any;

}  // namespace

Views white_space_words(std::string_view text) {
  return kit::white_words(text);
}

Views first_words(std::string_view text, std::size_t limit) {
  return white_words_where(text, limit, [](std::string_view) { return true; });
}

Views counter_words_without_filler(std::string_view text, std::size_t limit) {
  return white_words_where(text, limit, is_not_counter_filler_word);
}

Views words_without_state_filler(std::string_view text, std::size_t limit) {
  return white_words_where(text, limit, is_not_state_filler_word);
}

Views words_without_determiners(std::string_view text) {
  return white_words_where(text, kNoLimit, is_not_determiner_word);
}

Views words_without_determiners_short(std::string_view text) {
  return white_words_where(text, kNoLimit, is_not_determiner_word_short);
}

// A word drops out in two ways: the trimming gives no result, or it gives an empty one. The result
// can therefore be shorter than the list of words, and positions in the two need not match.
Views trimmed_words(std::string_view text) {
  Views out;
  for (std::string_view word : white_space_words(text))
    if (const auto trimmed = opt_text_trimmed_alnum(word); trimmed && !trimmed->empty()) out.push_back(*trimmed);
  return out;
}

// Marks come off both ends only, so "(red)," gives "red" while "a(b)c" stays whole. A word made of
// marks alone, such as "();", is emptied by the first loop. The second loop therefore tests for
// empty before it asks for back(), and the word is then left out.
Views words_trimmed_of_brackets(std::string_view text) {
  constexpr std::string_view kMarks = "(),;";
  Views out;
  for (std::string_view word : white_space_words(text)) {
    while (!word.empty() && kMarks.find(word.front()) != std::string_view::npos) word.remove_prefix(1);
    while (!word.empty() && kMarks.find(word.back()) != std::string_view::npos) word.remove_suffix(1);
    if (!word.empty()) out.push_back(word);
  }
  return out;
}

// The length comes from char_count and not size(), which would count the bytes of an accented
// letter separately. "tree" stays and "the" goes.
Views words_longer_than_three(WordViews words) {
  Views out;
  for (std::string_view word : words)
    if (unicode::char_count(word) > 3) out.push_back(word);
  return out;
}

Views words_without_particles(WordViews words) {
  Views out;
  for (std::string_view word : words)
    if (is_not_particle_word(word)) out.push_back(word);
  return out;
}

// Joining words before skip are not looked at, and the one that ends the run is not taken. With
// skip 1 and limit 2, four plain words give the second and third. A skip at or past the end gives
// an empty list.
Views words_until_joining_word(WordViews words, std::size_t skip, std::size_t limit) {
  Views out;
  for (std::size_t i = skip; i < words.size() && out.size() < limit; ++i) {
    if (equals_any(words[i], kJoiningWords)) break;
    out.push_back(words[i]);
  }
  return out;
}

Views words_split_at_space_or_underscore(std::string_view text) {
  return drain_views(text, next_spaced_piece);
}

Views words_with_points(std::string_view text) {
  return drain_views(text, next_number_piece);
}

Views words_with_hyphens(std::string_view text) {
  return drain_views(text, next_hyphenated_piece);
}

Views words_split_at_punctuation(std::string_view text) {
  return drain_views(text, next_clause_piece);
}

Views split_collect_strs(std::string_view text, char32_t separator) {
  return pieces_where(text, separator, [](std::string_view) { return true; });
}

// Trimming comes after the split and drops nothing, so the pieces keep the count and order of the
// split, and a blank piece stays as an empty view.
Views split_trimmed_pieces(std::string_view text, char32_t separator) {
  Views out = split_collect_strs(text, separator);
  for (std::string_view& piece : out) piece = unicode::trim(piece);
  return out;
}

// Takes off every "s" at the end and not just one: "glass" becomes "gla". A piece of nothing but
// "s" becomes an empty string and still keeps its place in the list.
std::vector<std::string> split_pieces_without_trailing_s(std::string_view text, char32_t separator) {
  std::vector<std::string> out;
  for (std::string_view piece : split_collect_strs(text, separator)) {
    while (!piece.empty() && piece.back() == 's') piece.remove_suffix(1);
    out.emplace_back(piece);
  }
  return out;
}

Views name_words_without_articles(std::string_view text, char32_t separator) {
  return pieces_where(text, separator, [](std::string_view piece) { return !equals_any(piece, kNameArticles); });
}

Views name_words_without_stopwords(std::string_view text, char32_t separator) {
  return pieces_where(text, separator, is_not_date_filler_word);
}

std::vector<std::string> words_without_trailing_s(std::string_view text) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (auto word = next_word_without_trailing_s(text, pos)) out.push_back(std::move(*word));
  return out;
}

std::vector<std::pair<std::size_t, double>> collect_durations_at_units(WordViews words, std::size_t start) {
  std::vector<std::pair<std::size_t, double>> out;
  // The positions index the whole list, where the unit word's number stands
  // just before it.
  for (std::size_t i = start; i < words.size(); ++i)
    if (auto hit = duration_at_unit_word(i, words[i], words)) out.push_back(*hit);
  return out;
}

// Hits come in the order of the table, not of the text, and a phrase counts once, at its first
// place. With "cat" before "a" in the table, "a cat" gives position 2 and then position 0. The
// search knows no word edges, so a phrase inside a longer word is a hit too.
std::vector<std::pair<std::size_t, std::string_view>> phrase_table_hits(
    std::string_view text, std::span<const std::pair<std::string_view, std::string_view>> table) {
  std::vector<std::pair<std::size_t, std::string_view>> out;
  for (const auto& [phrase, value] : table)
    if (const std::size_t at = text.find(phrase); at != std::string_view::npos) out.emplace_back(at, value);
  return out;
}

// UTF-8 is decoded from the front, so the tail is read forwards and then copied through reverse
// iterators: "abcd" with count 2 gives 'd', 'c'. The call to decode_at moves pos, which is why the
// loop has no step of its own.
std::vector<char32_t> last_chars_reversed(std::string_view text, std::size_t count) {
  const std::string_view tail = unicode::last_chars(text, count);
  std::vector<char32_t> out;
  for (std::size_t pos = 0; pos < tail.size();) out.push_back(unicode::decode_at(tail, pos));
  return std::vector<char32_t>(out.rbegin(), out.rend());
}

}  // namespace quorvel::builder
