/*
 * Reads a request for a chance result and answers with a RandomPick: a count with a low and a high
 * bound, or a list of options. The text is cleaned and padded with blanks, so that phrase tests
 * can lean on word edges, and then goes through tests from the most exact to the loosest. A lone
 * token is tried first, then a coin, dice notation, a number range, and last plain dice with
 * defaults. The first test that succeeds decides, so their order is part of the behaviour.
 */
#include "quorvel/builder/phrases/random_pick_recipes.hpp"

#include <array>

#include "../recipes/recipe_kit.hpp"
#include "quorvel/builder/recipes/number_words.hpp"
#include "quorvel/builder/recipes/title_texts.hpp"
#include "quorvel/core/unicode.hpp"

namespace quorvel::builder {

namespace {

namespace unicode = core::unicode;
using recipe::whole_i64;

// The blank in front ties a phrase to the start of a word, while the open end lets " coin" match
// "coins" too.
constexpr std::array<std::string_view, 2> kCoinPhrases{" coin", " heads or tails"};
constexpr std::array<std::string_view, 7> kNumberPhrases{" random number",  " number at random", " number between",
                                                         " number from ",   " lucky number",     " pick a number",
                                                         " a number out of"};
constexpr std::array<std::string_view, 3> kDiceWords{"die", "dice", "dices"};
constexpr std::array<std::string_view, 3> kNotRollStarts{" roll call", " roll over", " roll out"};
constexpr std::string_view kSided = "-sided";

// The cleaned text: lower case, with ? , . ! : ; ( ) ' and the right single
// quotation mark each made one blank.
std::string cleaned_text(std::string_view text) {
  // Hyphens and slashes are kept on purpose, because "5-10", "20-sided" and "yes/no" are still to
  // be read from the cleaned text.
  const std::string lower = unicode::to_lower(text);
  std::string out;
  out.reserve(lower.size());
  std::size_t pos = 0;
  while (pos < lower.size()) {
    const std::size_t at = pos;
    const char32_t c = unicode::decode_at(lower, pos);
    if (c == U'\u2019' ||
        (c < 0x80 && std::string_view("?,.!:;()'").find(static_cast<char>(c)) != std::string_view::npos))
      out.push_back(' ');
    else
      out.append(lower, at, pos - at);
  }
  return out;
}

// A count of dice notation: empty is 1, otherwise digits with an optional
// "+" (no "-").
std::optional<std::int64_t> notation_count(std::string_view text) {
  // The empty count is what makes "d20" mean one die.
  if (text.empty()) return 1;
  if (text.front() == '-') return std::nullopt;
  return whole_i64(text);
}

// The count and sides of "<count><sep><sides>", cut at the separator's first
// place: a count of 1 to 20 and at least 2 sides.
std::optional<RandomPick> notation(std::string_view word, char separator) {
  const std::size_t at = word.find(separator);
  if (at == std::string_view::npos) return std::nullopt;
  const auto count = notation_count(word.substr(0, at));
  const auto sides = whole_i64(word.substr(at + 1));
  if (!count || !sides || *count < 1 || *count > 20 || *sides < 2) return std::nullopt;
  // The lower bound is 1 for dice, so "2d6" becomes count 2 with bounds 1 and 6. The narrowing
  // cast cannot lose anything after the check for 1 to 20.
  return RandomPick{static_cast<std::uint32_t>(*count), 1, *sides, {}};
}

// "a-b" with two whole numbers, the first not empty and smaller.
std::optional<std::pair<std::int64_t, std::int64_t>> dash_range(std::string_view word) {
  const std::size_t at = word.find('-');
  // A hyphen in first place would be a minus sign with no first number before it, so "-5" is not a
  // range.
  if (at == std::string_view::npos || at == 0) return std::nullopt;
  const auto low = whole_i64(word.substr(0, at));
  const auto high = whole_i64(word.substr(at + 1));
  if (!low || !high || *low >= *high) return std::nullopt;
  return std::pair{*low, *high};
}

// A pick with options leaves both bounds at 0; the choice comes from the list instead.
RandomPick options_pick(std::vector<std::string> options) {
  return RandomPick{1, 0, 0, std::move(options)};
}

// Tries a slash list, then notation with "x" and "d", then a dash range. "yes/no" gives the
// options "Yes" and "No", while "yes/" has one piece left after empty ones are dropped and falls
// through to the later forms.
std::optional<RandomPick> one_token_form(std::string_view token) {
  if (token.find('/') != std::string_view::npos) {
    std::vector<std::string> pieces;
    for (std::string_view piece : recipe::split_at(token, '/')) {
      piece = unicode::trim(piece);
      if (!piece.empty()) pieces.push_back(capitalise_first(piece));
    }
    if (pieces.size() >= 2) return options_pick(std::move(pieces));
  }
  for (char separator : {'x', 'd'})
    if (auto pick = notation(token, separator)) return pick;
  if (const auto range = dash_range(token)) return RandomPick{1, range->first, range->second, {}};
  return std::nullopt;
}

bool is_sided_word(std::string_view word) {
  return word.ends_with(kSided) && unicode::char_count(word) >= kSided.size();
}

// The first readable size wins, whether joined as in "20-sided" or in two words as in "20 sided",
// where the number is the word before.
std::optional<std::int64_t> sides_of(const std::vector<std::string_view>& words) {
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string_view word = words[i];
    if (is_sided_word(word)) {
      if (const auto n = count_word_value(word.substr(0, word.size() - kSided.size()))) return n;
    } else if (i > 0 && (word == "sided" || word == "sides")) {
      if (const auto n = count_word_value(words[i - 1])) return n;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<RandomPick> random_pick_from_words(std::string_view text) {
  const std::string cleaned = cleaned_text(text);
  const std::string padded = recipe::padded(cleaned);
  // The token and the words are views into padded, which therefore has to stay alive and unchanged
  // until the end.
  const std::string_view token = unicode::trim(padded);
  const std::vector<std::string_view> words = recipe::white_words(padded);

  if (token.find(' ') == std::string_view::npos)
    if (auto pick = one_token_form(token)) return pick;

  if (recipe::contains_any(padded, kCoinPhrases)) return options_pick({"Heads", "Tails"});

  std::optional<std::size_t> dice_at;
  for (std::size_t i = 0; i < words.size() && !dice_at; ++i)
    if (recipe::equals_any(words[i], kDiceWords)) dice_at = i;
  std::optional<RandomPick> notation_word;
  for (std::string_view word : words) {
    if (word.find('d') == std::string_view::npos) continue;
    // A word that merely contains a "d" fails here and leaves notation_word empty, so the search
    // goes on to the next word.
    if ((notation_word = notation(word, 'd'))) break;
  }
  const bool roll_start =
      std::string_view(padded).starts_with(" roll ") && !recipe::starts_with_any(padded, kNotRollStarts);
  const bool number_phrase = recipe::contains_any(padded, kNumberPhrases);
  if (!dice_at && !notation_word && !roll_start && !number_phrase) return std::nullopt;
  if (notation_word) return notation_word;

  // Ranges are read only without a dice word; beside one, numbers are taken as sides or as a
  // count.
  if (!dice_at) {
    for (std::size_t i = 0; i < words.size(); ++i) {
      if (const auto range = dash_range(words[i])) return RandomPick{1, range->first, range->second, {}};
      // The test needs three more words, as in "between 5 and 10". A pair that is unreadable or
      // not rising is passed over and the scan continues.
      if ((words[i] == "from" || words[i] == "between") && i + 3 < words.size() &&
          (words[i + 2] == "to" || words[i + 2] == "and")) {
        const auto low = count_word_value(words[i + 1]);
        const auto high = count_word_value(words[i + 3]);
        if (low && high && *low < *high) return RandomPick{1, *low, *high, {}};
      }
    }
  }

  // Six sides stand in both when no size is named and when the named one is below 2.
  std::int64_t sides = sides_of(words).value_or(6);
  if (sides < 2) sides = 6;
  std::uint32_t count = 1;
  if (dice_at && words[*dice_at] != "die") {
    // Looks back at most three words for the count, passing over words that describe the dice. In
    // "roll 3 20-sided dice" it skips "20-sided" and finds 3. The first number met ends the search
    // even when it is outside 1 to 20, and the count then stays 1.
    for (std::size_t back = 1; back <= 3 && back <= *dice_at; ++back) {
      const std::string_view word = words[*dice_at - back];
      if (word == "sided" || word == "the" || word == "of" || is_sided_word(word)) continue;
      if (const auto n = count_word_value(word)) {
        if (*n >= 1 && *n <= 20) count = static_cast<std::uint32_t>(*n);
        break;
      }
    }
  }
  return RandomPick{count, 1, sides, {}};
}

}  // namespace quorvel::builder
