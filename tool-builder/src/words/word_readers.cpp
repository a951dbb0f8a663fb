/*
 * Small readers that look for listed words, amounts and phrases in a request, along with a few
 * look-ups in JSON values. Most word tests are plain substring searches, so a listed word matches
 * inside a longer one unless the list itself carries blanks. Case is folded only where a function
 * does so itself; elsewhere the caller must pass text in the same case as the list. The amount
 * readers work on text already split into words and take the first place that fits, going on past
 * places that do not.
 */
#include "quorvel/builder/words/word_readers.hpp"

#include "quorvel/builder/words/json_members.hpp"
#include "quorvel/builder/words/number_words.hpp"
#include "quorvel/builder/words/setting_mentions.hpp"
#include "float_text.hpp"
#include "word_kit.hpp"

namespace quorvel::builder {

namespace json = core::json;
namespace unicode = core::unicode;

// An apostrophe becomes a blank, so "what's" is searched as "what s"; the curly one is left alone.
bool any_word_in_text(Words words, std::string_view text) {
  return kit::contains_any(kit::blank_out(text, "'"), words);
}

// Commas and full stops become blanks, so a listed word that ends in a blank is also found before
// a punctuation mark.
bool any_word_in_plain_text(Words words, std::string_view text) {
  return kit::contains_any(kit::blank_out(text, ",."), words);
}

// The texts are searched apart, so a phrase cannot match across the seam between them.
bool any_word_in_either_text(Words words, std::string_view first, std::string_view second) {
  return kit::contains_any(first, words) || kit::contains_any(second, words);
}

bool text_starts_with_any(Words words, std::string_view text) {
  return kit::starts_with_any(text, words);
}

bool text_ends_with_or_has_word(Words words, std::string_view text) {
  // The added blank lets a word at the very end pass the same test as one inside. Only the end of
  // a word is checked: "art" is found in "chart one".
  const std::string spaced = std::string(text) + " ";
  for (std::string_view word : words)
    if (text.ends_with(word) || kit::contains(spaced, std::string(word) + " ")) return true;
  return false;
}

// Word order outranks text order: for words "a", "b" and texts "b", "a" the result is the second
// text. It is a view into `texts`.
std::optional<std::string_view> find_text_with_word(Words words, std::span<const std::string> texts) {
  for (std::string_view word : words)
    for (const std::string& text : texts)
      if (kit::contains(text, word)) return text;
  return std::nullopt;
}

// Only the values are lower-cased, so the four words must come in lower case to match.
bool any_text_has_one_of_four(std::span<const json::Value> values, std::string_view a, std::string_view b,
                              std::string_view c, std::string_view d) {
  const std::array<std::string_view, 4> four{a, b, c, d};
  for (const json::Value& value : values)
    if (value.is_string() && kit::contains_any(unicode::to_lower(value.get_ref<const std::string&>()), four))
      return true;
  return false;
}

const json::Value* find_table_of_phrase(std::span<const json::Value> values) {
  for (const json::Value& value : values) {
    if (!value.is_string()) continue;
    const std::string lower = unicode::to_lower(value.get_ref<const std::string&>());
    if (unicode::trim_start(lower).starts_with("a table of")) return &value;
  }
  return nullptr;
}

bool any_text_value_equal(std::span<const json::Value> values, std::string_view text) {
  for (const json::Value& value : values)
    if (value.is_string() && value.get_ref<const std::string&>() == text) return true;
  return false;
}

// The first phrase in the list that occurs wins, even if a later one stands earlier in the text. A
// phrase at the very end gives an empty text, which differs from no result.
std::optional<std::string> text_after_first_listed_phrase(Words phrases, std::string_view text) {
  for (std::string_view phrase : phrases)
    if (const std::size_t at = text.find(phrase); at != std::string_view::npos)
      return std::string(text.substr(at + phrase.size()));
  return std::nullopt;
}

std::optional<std::string> text_after_any_listed_phrase(Words phrases, std::string_view text) {
  return text_after_first_listed_phrase(phrases, text);
}

// Compares only the last word of each text, with both sides made singular and lower case, and
// gives the index of the first match.
std::optional<std::size_t> position_of_text_ending_in_word(std::span<const std::string> texts, std::string_view word) {
  const std::string wanted = singular_lower(word);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::vector<std::string_view> words = kit::white_words(texts[i]);
    if (!words.empty() && singular_lower(words.back()) == wanted) return i;
  }
  return std::nullopt;
}

std::string_view file_purpose_by_words(std::string_view text) {
  return text_mentions_any_phrase(normalised_words(text), kDescriptionWords) ? "description" : "rows";
}

// Looks for four words in a row, as in "between 5 and 10", and keeps the two numbers as written,
// without sorting them.
std::optional<std::pair<double, double>> find_between_range(Words words) {
  for (std::size_t i = 0; i + 3 < words.size(); ++i) {
    if (words[i] != "between" || words[i + 2] != "and") continue;
    const auto a = detail::read_decimal(words[i + 1], true);
    if (!a) continue;
    // The second number often ends a sentence, so trailing characters that are not digits are cut:
    // "10?" reads as 10.
    std::string_view last = words[i + 3];
    while (!last.empty() && !(last.back() >= '0' && last.back() <= '9')) last.remove_suffix(1);
    const auto b = detail::read_decimal(last, true);
    if (!b) continue;
    return std::pair{*a, *b};
  }
  return std::nullopt;
}

// Gives minutes whatever the unit: "90 seconds" is 1.5 and "2 hours" is 120. The bounds, above 0
// and at most 600, apply to the number as written, before conversion.
std::optional<double> duration_minutes_in_words(Words words) {
  for (std::size_t i = 0; i < words.size(); ++i) {
    std::string_view word = words[i];
    // "10-minute" holds number and unit in one word; cutting the suffix leaves "10" to parse.
    std::string_view number_part = word;
    while (number_part.ends_with("-minute")) number_part.remove_suffix(7);
    const auto n = parse_amount_or_word(number_part);
    if (!n || !(*n > 0) || *n > 600) continue;
    // These words are often not amounts, so they count only before a minute or hour word; "a
    // second look" is not taken as a time.
    const bool article = word == "a" || word == "an" || word == "one";
    if (article) {
      if (i + 1 >= words.size() || !(words[i + 1].starts_with("minute") || words[i + 1].starts_with("hour"))) continue;
    } else if (word.size() >= 7 && word.ends_with("-minute")) {
      return *n;
    }
    if (i + 1 >= words.size()) continue;
    const std::string_view next = words[i + 1];
    if (next.starts_with("minute") || next.starts_with("min")) return *n;
    if (next.starts_with("second")) return *n / 60;
    if (next.starts_with("hour")) return *n * 60;
  }
  return std::nullopt;
}

// Needs a bonus word among the four words before "second...", and the amount right before it. For
// i = 6 it checks words 2 to 5 and reads word 5.
std::optional<double> bonus_seconds_in_words(Words words) {
  for (std::size_t i = 2; i < words.size(); ++i) {
    if (words[i].size() < 6 || !words[i].starts_with("second")) continue;
    bool bonus = false;
    // The index is unsigned, so the start is held at 0 instead of wrapping below it.
    for (std::size_t j = i >= 4 ? i - 4 : 0; j < i; ++j) bonus = bonus || kit::equals_any(words[j], kBonusWords);
    if (!bonus) continue;
    if (const auto n = parse_amount_or_word(words[i - 1])) return n;
  }
  return std::nullopt;
}

// "city" gives "cities", "day" gives "days", and a word already ending in s is unchanged.
std::string plural_word(std::string_view word) {
  if (word.empty()) return "s";
  if (word.back() == 's') return std::string(word);
  if (word.back() == 'y') {
    if (word == "y") return "ies";
    if (word.ends_with("ay") || word.ends_with("ey")) return std::string(word) + "s";
    return std::string(word.substr(0, word.size() - 1)) + "ies";
  }
  return std::string(word) + "s";
}

// True for an empty list as well, so a caller that needs at least one change must check for that.
bool all_changes_add_column(std::span<const json::Value> changes) {
  for (const json::Value& change : changes)
    if (!kit::is_text(change, "change", "add_column")) return false;
  return true;
}

std::string change_words_trimmed(const json::Value& change) {
  return std::string(unicode::trim(kit::text_of(change, "words")));
}

// Returns copies of the items, so they stay valid after `object` is gone; a missing or non-array
// member gives an empty vector.
std::vector<json::Value> json_array_field(const json::Value& object, std::string_view key) {
  const json::Value& member = json_member(object, key);
  if (!member.is_array()) return {};
  return std::vector<json::Value>(member.begin(), member.end());
}

// Exact, case-sensitive match; the first of two equal names wins, and the pointer lives as long as
// the entries do.
const ServiceEntry* find_entry_named(std::span<const ServiceEntry> entries, std::string_view name) {
  for (const ServiceEntry& entry : entries)
    if (entry.name == name) return &entry;
  return nullptr;
}

}  // namespace quorvel::builder
