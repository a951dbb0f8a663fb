/*
 * Turns free wording such as "2d6", "yes/no" or "roll two dice" into a RandomPick: either a count
 * with a low and a high number, or a list of texts to choose from. The text is lowercased, cleared
 * of punctuation and padded with spaces, then tried against forms in a fixed order, and the first
 * that fits wins. A text of one word gets the compact forms first; after that come coins, dice
 * notation, ranges and finally plain dice. The helpers return nullopt for what they can't read,
 * which lets the next form have its try.
 */
#include "quorvel/builder/recipes/random_pick_words.hpp"

#include <algorithm>
#include <charconv>

#include "quorvel/builder/recipes/title_texts.hpp"
#include "quorvel/builder/words/number_words.hpp"
#include "quorvel/builder/words/word_tests.hpp"
#include "words/word_kit.hpp"

namespace quorvel::builder {

using namespace kit;

namespace {

using Words = std::vector<std::string_view>;

// A signed 64-bit whole number: optional sign, digits only, no overflow.
std::optional<std::int64_t> signed_whole_number(std::string_view text, bool minus_allowed = true) {
  std::string_view digits = text;
  if (!digits.empty() && (digits.front() == '+' || (minus_allowed && digits.front() == '-'))) digits.remove_prefix(1);
  // Checked here so that a lone sign, or a second one as in "+-5", is refused before parsing.
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  std::int64_t value = 0;
  // from_chars reads a leading minus but not a plus, so the plus is stepped over by hand.
  const char* first = text.front() == '+' ? text.data() + 1 : text.data();
  const auto [end, error] = std::from_chars(first, text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The dice of "2d6" or "x" forms: count (empty means 1) and sides.
std::optional<RandomPick> notation(std::string_view word, char separator) {
  const std::size_t at = word.find(separator);
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view before = word.substr(0, at);
  const auto count = before.empty() ? std::optional<std::int64_t>(1) : signed_whole_number(before, false);
  const auto sides = signed_whole_number(word.substr(at + 1));
  // Takes 1 to 20 dice of at least 2 sides: "2d6" gives two picks of 1 to 6, and "d20" one of 1 to
  // 20. Ordinary words holding the separator fail here, as "dice" does with "ice" for its sides.
  if (!count || *count < 1 || *count > 20 || !sides || *sides < 2) return std::nullopt;
  return RandomPick{static_cast<std::uint32_t>(*count), 1, *sides, {}};
}

// Reads "1-20" as 1 to 20. The first dash splits the word, so the low end can't be negative, and
// "1-2-3" fails on "2-3". Unlike the worded ranges, "10-1" is refused, not turned round.
std::optional<std::pair<std::int64_t, std::int64_t>> dash_range(std::string_view word) {
  const std::size_t dash = word.find('-');
  if (dash == std::string_view::npos || dash == 0) return std::nullopt;
  const auto low = signed_whole_number(word.substr(0, dash));
  const auto high = signed_whole_number(word.substr(dash + 1));
  if (!low || !high || *low >= *high) return std::nullopt;
  return std::pair{*low, *high};
}

// "1-20", "from 1 to 10", "between 5 and 50" (either way round: "from 10
// to 1" is the same numbers) and "out of 10" (1 to 10).
std::optional<std::pair<std::int64_t, std::int64_t>> range_in_words(const Words& words) {
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (const auto range = dash_range(words[i])) return range;
    // The bound makes sure that three more words follow: a number, "to" or "and", and a number.
    // Equal ends, as in "from 5 to 5", are no range, and the scan goes on.
    if ((words[i] == "from" || words[i] == "between") && i + 3 < words.size()) {
      const auto first = count_word_value(words[i + 1]);
      const auto last = count_word_value(words[i + 3]);
      if (first && last && (words[i + 2] == "to" || words[i + 2] == "and") && *first != *last)
        return std::pair{std::min(*first, *last), std::max(*first, *last)};
    }
    if (words[i] == "out" && i + 2 < words.size() && words[i + 1] == "of") {
      const auto high = count_word_value(words[i + 2]);
      if (high && *high >= 2) return std::pair{std::int64_t{1}, *high};
    }
  }
  return std::nullopt;
}

// The six characters of "-sided" are what dice_sides cuts off to reach the number.
bool is_sided(std::string_view word) {
  return word.size() >= 6 && word.ends_with("-sided");
}

// Finds the sides in "20-sided" or in the word before "sided" or "sides", so "dice with 8 sides"
// gives 8. With no number, or one below 2, a die has 6 sides.
std::int64_t dice_sides(const Words& words) {
  std::optional<std::int64_t> sides;
  if (!words.empty() && is_sided(words.front())) {
    sides = count_word_value(words.front().substr(0, words.front().size() - 6));
  } else {
    // Starts at 1 because words[i - 1] is read; the first word was tested above.
    for (std::size_t i = 1; i < words.size() && !sides; ++i) {
      if (is_sided(words[i]))
        sides = count_word_value(words[i].substr(0, words[i].size() - 6));
      else if (words[i] == "sided" || words[i] == "sides")
        sides = count_word_value(words[i - 1]);
    }
  }
  return sides && *sides >= 2 ? *sides : 6;
}

// Looks back over at most three words before the dice word, nearest first. In "roll two 8-sided
// dice" it skips "8-sided" and finds 2. dice_at must be a valid index into words.
std::uint32_t dice_count(const Words& words, std::size_t dice_at) {
  std::optional<std::int64_t> candidate;
  for (std::size_t k = 1; k <= 3 && k <= dice_at && !candidate; ++k) {
    const std::string_view word = words[dice_at - k];
    if (word == "sided" || word == "the" || word == "of" || is_sided(word)) continue;
    candidate = count_word_value(word);
  }
  // "die" is singular and gives 1 whatever stands before it; so does a count outside 1 to 20.
  if (words[dice_at] != "die" && candidate && *candidate >= 1 && *candidate <= 20)
    return static_cast<std::uint32_t>(*candidate);
  return 1;
}

}  // namespace

std::optional<RandomPick> random_pick_from_words(std::string_view text) {
  const std::string cleaned = blank_out(core::unicode::to_lower(text), "?,.!:;()'", true);
  // The added spaces let phrases that begin or end with a space match at the edges of the text.
  // The views in token and words point into this string, so it has to outlive them.
  const std::string padded = " " + cleaned + " ";
  const std::string_view token = core::unicode::trim(padded);
  const Words words = white_words(padded);

  if (!token.empty() && token.find(' ') == std::string_view::npos) {
    if (token.find('/') != std::string_view::npos) {
      std::vector<std::string> pieces;
      std::size_t start = 0;
      while (true) {
        const std::size_t slash = token.find('/', start);
        const std::string_view piece =
            core::unicode::trim(token.substr(start, slash == std::string_view::npos ? slash : slash - start));
        if (!piece.empty()) pieces.push_back(capitalise_first(piece));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
      }
      // Empty pieces were dropped, so "yes/" leaves one choice and falls through, while "yes/no"
      // gives "Yes" and "No".
      if (pieces.size() >= 2) return RandomPick{1, 0, 0, std::move(pieces)};
    }
    // The "x" form counts only when it is the whole text; within a longer sentence just the "d"
    // form is looked for.
    for (const char separator : {'x', 'd'})
      if (auto pick = notation(token, separator)) return pick;
    if (const auto range = dash_range(token)) return RandomPick{1, range->first, range->second, {}};
  }

  if (contains_any_phrase(kCoinPhrases, padded)) return RandomPick{1, 0, 0, {"Heads", "Tails"}};

  std::optional<std::size_t> dice_at;
  for (std::size_t i = 0; i < words.size() && !dice_at; ++i)
    if (equals_any(words[i], kDiceWords)) dice_at = i;
  std::optional<RandomPick> notation_word;
  for (std::size_t i = 0; i < words.size() && !notation_word; ++i) notation_word = notation(words[i], 'd');
  // A text starting with "roll" asks for dice even without a dice word, except for the other
  // meanings listed here.
  const bool roll_start = padded.starts_with(" roll ") && !padded.starts_with(" roll call") &&
                          !padded.starts_with(" roll over") && !padded.starts_with(" roll out");
  const bool number_phrase = contains_any_phrase(kRandomNumberPhrases, padded);
  // A range alone is not enough in a longer text: "open from 1 to 10" stops here.
  if (!dice_at && !notation_word && !roll_start && !number_phrase) return std::nullopt;
  if (notation_word) return notation_word;
  // A dice word outranks a range, so numbers near it are left to dice_count and dice_sides.
  if (const auto range = range_in_words(words); range && !dice_at)
    return RandomPick{1, range->first, range->second, {}};
  const std::uint32_t count = dice_at ? dice_count(words, *dice_at) : 1;
  // With neither range nor dice details, as in "roll again", the result is one pick of 1 to 6.
  return RandomPick{count, 1, dice_sides(words), {}};
}

}  // namespace quorvel::builder
