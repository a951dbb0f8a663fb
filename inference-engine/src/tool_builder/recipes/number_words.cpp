/*
 * Reads numbers written as words or digits, for durations and for amounts, and reduces words to a
 * lower-case form without a final "s". Each reader has its own word table and falls back on none
 * when neither words nor digits fit.
 */
#include "quorvel/builder/recipes/number_words.hpp"

#include <array>
#include <utility>

#include "tool_builder/float_text.hpp"
#include "quorvel/core/unicode.hpp"

namespace quorvel::builder {

namespace {

using WordValue = std::pair<std::string_view, double>;

// The two tables differ on purpose of use: "forty-five" is only here, while "eleven", "dozen",
// "fifty" and "hundred" are only in the amounts.
constexpr std::array<WordValue, 20> kDurationNumberWords{{
    {"a", 1},       {"an", 1},      {"one", 1},    {"two", 2},    {"three", 3},       {"four", 4},    {"five", 5},
    {"six", 6},     {"seven", 7},   {"eight", 8},  {"nine", 9},   {"ten", 10},        {"twelve", 12}, {"fifteen", 15},
    {"twenty", 20}, {"thirty", 30}, {"forty", 40}, {"sixty", 60}, {"forty-five", 45}, {"ninety", 90},
}};

constexpr std::array<WordValue, 25> kAmountNumberWords{{
    {"a", 1},        {"an", 1},       {"one", 1},     {"two", 2},       {"three", 3},  {"four", 4},    {"five", 5},
    {"six", 6},      {"seven", 7},    {"eight", 8},   {"nine", 9},      {"ten", 10},   {"eleven", 11}, {"twelve", 12},
    {"dozen", 12},   {"fifteen", 15}, {"twenty", 20}, {"thirty", 30},   {"forty", 40}, {"fifty", 50},  {"sixty", 60},
    {"seventy", 70}, {"eighty", 80},  {"ninety", 90}, {"hundred", 100},
}};

// The comparison is exact, so callers must pass the word already in lower case.
template <std::size_t N>
std::optional<double> word_value(const std::array<WordValue, N>& table, std::string_view word) {
  for (const auto& [w, v] : table)
    if (w == word) return v;
  return std::nullopt;
}

}  // namespace

std::optional<double> number_word_value(std::string_view word) {
  if (word == "half") return 0.5;
  if (auto value = word_value(kDurationNumberWords, word)) return value;
  return detail::read_decimal(word, false);
}

// Digits are tried first, with leading "$" and all commas removed: "$1,200" is read as "1200". The
// word lookups use the untouched `word`, so "$five" does not match "five".
std::optional<double> parse_amount_or_word(std::string_view word) {
  std::string_view rest = word;
  while (!rest.empty() && rest.front() == '$') rest.remove_prefix(1);
  std::string digits;
  digits.reserve(rest.size());
  for (char c : rest)
    if (c != ',') digits.push_back(c);
  if (auto value = detail::read_decimal(digits, false)) return value;
  if (word == "thousand") return 1000.0;
  return word_value(kAmountNumberWords, word);
}

// Removes every closing "s", not just one, so "Glass" becomes "gla". Both sides of a comparison
// need the same treatment.
std::string singular_lower(std::string_view word) {
  std::string lower = core::unicode::to_lower(word);
  while (!lower.empty() && lower.back() == 's') lower.pop_back();
  return lower;
}

}  // namespace quorvel::builder
