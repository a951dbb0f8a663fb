#pragma once
// Small tests the rule recipes run on request words, column names and the
// model's worked-out column answers. None of them fails.

#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "quorvel/builder/new_tools/builder_list.hpp"
#include "quorvel/core/json.hpp"

namespace quorvel::builder {

// True when one of the phrases stands in the text (a plain substring test,
// blanks included), the phrases tried in list order.
bool contains_any_phrase(std::span<const std::string_view> phrases, std::string_view text);
bool contains_any_phrase(std::initializer_list<std::string_view> phrases, std::string_view text);

// True when a column of exactly that name holds exactly "money", or when one
// of the name's "_" pieces is exactly "price", "cost" or "fee".
bool column_is_money(std::span<const ColumnSpec> columns, std::string_view name);

// The stem of a JSON text: its snake key, "ies" cut from the end as often as
// it repeats, then every trailing "s", then every trailing "y"; none for a
// value that is not a text or a stem shorter than 3 bytes.
std::optional<std::string> option_stem(const core::json::Value& value);

// Whether an element of a worked-out column answer's "then" array is a
// further operand: a text, not "none", unlike the answer's "a" and "b" (an
// "a" or "b" that is no text counts as the empty text), and either "a fixed
// number" or one of the offered number columns.
bool is_extra_then_operand(const core::json::Value& answer, std::span<const std::string> number_columns,
                           const core::json::Value& element);

// The text before and after a separator that stands in it, both views of it.
using TextSplit = std::optional<std::pair<std::string_view, std::string_view>>;
// Split at the first " to "; split_at_for and split_at_that keep an earlier
// split and otherwise split at the first " for " / " that " (the
// separator's rank decides, not where it stands).
TextSplit split_at_to(std::string_view text);
TextSplit split_at_for(TextSplit earlier, std::string_view text);
TextSplit split_at_that(TextSplit earlier, std::string_view text);

// For the first phrase of the list (in list order) that stands in the
// request words (lower-cased, one blank at each end), the typed request
// (trimmed) from where that phrase ends, trimmed. The place is carried over
// character by character, so a letter whose lower case has another byte
// length before it never makes the cut land inside a character.
std::optional<std::string> words_after_phrase(std::span<const std::string_view> phrases, std::string_view request_words,
                                              std::string_view typed);

// True when a "_" piece of a column's name (its snake key) equals the word,
// both lower-cased with every trailing "s" cut; a column whose key is "name"
// matches every word. Columns are JSON objects with a text "name".
bool column_name_has_word(std::span<const core::json::Value> columns, std::string_view word);

bool list_has_text(std::span<const std::string> texts, std::string_view text);
// The first text of some pair equals the text.
bool pair_list_has_text(std::span<const ColumnSpec> pairs, std::string_view text);
// A column of exactly that name holds "money".
bool has_money_column_named(std::span<const ColumnSpec> columns, std::string_view name);
// A step's "do" is exactly "multiply" or "divide".
bool has_multiply_or_divide_step(const core::json::Value& steps);

// The first text of the first entry whose second text's first word equals
// the word, both lower-cased with every trailing "s" cut.
std::optional<std::string> find_entry_by_first_word(std::span<const std::pair<std::string, std::string>> entries,
                                                    std::string_view word);

}  // namespace quorvel::builder
