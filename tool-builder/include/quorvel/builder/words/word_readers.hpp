#pragma once
// Readers over the request, the model's answers and part titles: does the
// text hold one of these words, what follows this phrase, a range such as
// "between 5 and 10", a timer's length, a quiz's bonus seconds, whether an
// attached file describes a tool or holds rows. None changes its inputs.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvel/builder/words/service_entry.hpp"
#include "quorvel/core/json.hpp"

namespace quorvel::builder {

inline constexpr std::array<std::string_view, 9> kDescriptionWords{"should", "must",    "the app", "the tool", "screen",
                                                                   "page",   "feature", "i want",  "we need"};
inline constexpr std::array<std::string_view, 6> kBonusWords{"add", "adds", "plus", "gets", "extra", "bonus"};

using Words = std::span<const std::string_view>;

// ---- word and phrase tests ----------------------------------------------------

// A word stands in the text with its apostrophes as spaces.
bool any_word_in_text(Words words, std::string_view text);
// A word stands in the text with its commas and full stops as spaces.
bool any_word_in_plain_text(Words words, std::string_view text);
bool any_word_in_either_text(Words words, std::string_view first, std::string_view second);
bool text_starts_with_any(Words words, std::string_view text);
// The text ends with a word, or "<text> " holds "<word> ".
bool text_ends_with_or_has_word(Words words, std::string_view text);
// For the first word held by any text, the first text that holds it.
std::optional<std::string_view> find_text_with_word(Words words, std::span<const std::string> texts);
bool any_text_has_one_of_four(std::span<const core::json::Value> values, std::string_view a, std::string_view b,
                              std::string_view c, std::string_view d);
// A text value that, lower-cased and left-trimmed, begins "a table of".
const core::json::Value* find_table_of_phrase(std::span<const core::json::Value> values);
bool any_text_value_equal(std::span<const core::json::Value> values, std::string_view text);
// What follows the first occurrence of the first listed phrase that occurs.
std::optional<std::string> text_after_first_listed_phrase(Words phrases, std::string_view text);
std::optional<std::string> text_after_any_listed_phrase(Words phrases, std::string_view text);
// The first text whose last word, singular_lower, equals the word's.
std::optional<std::size_t> position_of_text_ending_in_word(std::span<const std::string> texts, std::string_view word);
// "description" when a description word stands in the text as a word of its
// own or with an "s" ("a sunscreen" or "mustard" in a list is none), else
// "rows".
std::string_view file_purpose_by_words(std::string_view text);

// ---- number and duration readers ----------------------------------------------------

// (a, b) from the first "between <a> and <b>".
std::optional<std::pair<double, double>> find_between_range(Words words);
// Minutes from "20 minutes", "90 seconds", "2 hours", "a 10-minute break".
std::optional<double> duration_minutes_in_words(Words words);
// Seconds from "plus 10 seconds" and the like.
std::optional<double> bonus_seconds_in_words(Words words);

// ---- word forms, changes and JSON members ---------------------------------------------

std::string plural_word(std::string_view word);
bool all_changes_add_column(std::span<const core::json::Value> changes);
std::string change_words_trimmed(const core::json::Value& change);
std::vector<core::json::Value> json_array_field(const core::json::Value& object, std::string_view key);
const ServiceEntry* find_entry_named(std::span<const ServiceEntry> entries, std::string_view name);

}  // namespace quorvel::builder
