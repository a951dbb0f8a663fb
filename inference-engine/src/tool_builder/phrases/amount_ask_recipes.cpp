/*
 * Decides whether a short English text asks for an amount, as "add points" does and "add one" does
 * not. The first action word is found in the prepared text, and the words after it, less their
 * particles, are judged by rules whose order matters, since the first that fits answers.
 */
#include "quorvel/builder/phrases/amount_ask_recipes.hpp"

#include <array>
#include <string>
#include <vector>

#include "../recipes/recipe_kit.hpp"
#include "quorvel/builder/collections/word_collectors.hpp"
#include "quorvel/builder/recipes/title_texts.hpp"
#include "quorvel/core/unicode.hpp"

namespace quorvel::builder {

namespace {

constexpr std::array<std::string_view, 11> kAmountActionWords{"add",   "log",    "pay",    "adds",   "take",    "takes",
                                                              "enter", "remove", "deduct", "record", "subtract"};
constexpr std::array<std::string_view, 4> kOneMoreWords{"1", "one", "new", "another"};
constexpr std::array<std::string_view, 7> kAmountPhrases{" an amount",   " the amount", " how many", " how much",
                                                         " a number of", " a payment",  " a score"};
constexpr std::array<std::string_view, 6> kAmountWords{"to", "some", "more", "money", "points", "several"};
constexpr std::array<std::string_view, 4> kOwnerWords{"my", "their", "the", "our"};

}  // namespace

bool asks_for_amount(std::string_view text) {
  const std::string prepared = recipe::padded(recipe::without_chars(core::unicode::to_lower(text), ".,'"));
  const std::vector<std::string_view> words = recipe::white_words(prepared);
  // Stops at the first action word. Words before it play no part except in the phrase test, and a
  // text without one is refused.
  std::size_t action = 0;
  while (action < words.size() && !recipe::equals_any(words[action], kAmountActionWords)) ++action;
  if (action == words.size()) return false;
  const std::vector<std::string_view> rest =
      words_without_particles(std::span<const std::string_view>(words).subspan(action + 1));
  if (rest.empty() || recipe::equals_any(rest.front(), kOneMoreWords)) return false;
  // Comes before the test for "a" and "an", which would otherwise turn "pay an amount" down.
  if (recipe::contains_any(prepared, kAmountPhrases)) return true;
  const std::string_view first = rest.front();
  if (first == "a" || first == "an") return false;
  if (recipe::equals_any(first, kAmountWords) || looks_plural(first)) return true;
  // An owner word says nothing about number, so the word after it decides, as "points" does in
  // "add my points".
  if (recipe::equals_any(first, kOwnerWords) && rest.size() > 1) return looks_plural(rest[1]);
  return false;
}

}  // namespace quorvel::builder
